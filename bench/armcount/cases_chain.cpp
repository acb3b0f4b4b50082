// The unlock chain by stage on a 640x480 NV21 frame through the C interface, with packs that
// route to the six compiled-in networks (tools/unlock/demo): each stage's export call, the
// forwards of the networks that stage runs alone on their default inputs, and the whole chain.
// The share of a stage outside its forwards is its glue and image steps. No peer runs this
// work. The networks' weights are generated: cv_face_detect stops at its pose step (-1) after
// detection and both alignment passes, and the later stages work on the stand-in face.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cases.h"
#include "chain_stages.h"

namespace armcount {
namespace {

using unlockdemo::Chain;
using unlockdemo::Stage;
using unlockdemo::StageForwardsRun;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "chain case: %s\n", what.c_str());
  std::exit(1);
}

std::shared_ptr<Chain> openChain() {
  auto c = std::make_shared<Chain>();
  std::string err;
  if (!c->Open("/tmp", err)) fail(err);
  return c;
}

int expectedCode(Stage s) { return s == Stage::Detect ? -1 : 0; }

}  // namespace

void addChainCases(std::vector<Case>& cs) {
  const std::string frame = " 640x480 NV21";
  for (int i = 0; i < unlockdemo::kStageCount; ++i) {
    const Stage s = Stage(i);
    const std::string n = unlockdemo::StageName(s);
    cs.push_back({"chain_" + n, "chain " + n + frame, "project", 1,
                  [s] {
                    std::shared_ptr<Chain> c = openChain();
                    return std::function<void()>([c, s] {
                      const int rc = c->Run(s);
                      if (rc != expectedCode(s)) fail(std::to_string(rc) + " from a stage");
                    });
                  },
                  nullptr});
    bool any = false;
    for (int k : unlockdemo::StageForwards(s)) any |= k > 0;
    if (!any) continue;
    cs.push_back({"chain_fwd_" + n, "chain " + n + " forwards", "project", 1,
                  [s] {
                    auto f = std::make_shared<StageForwardsRun>();
                    std::string err;
                    if (!f->Open(s, err)) fail(err);
                    return std::function<void()>([f] {
                      if (f->Run() != 0) fail("forward failed");
                    });
                  },
                  nullptr});
  }
  cs.push_back({"chain_all", "chain (every stage)" + frame, "project", 1,
                [] {
                  std::shared_ptr<Chain> c = openChain();
                  return std::function<void()>([c] {
                    for (int i = 0; i < unlockdemo::kStageCount; ++i)
                      if (c->Run(Stage(i)) != expectedCode(Stage(i))) fail("a stage failed");
                  });
                },
                nullptr});
}

}  // namespace armcount
