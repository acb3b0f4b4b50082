// The detection road through the C interface: one cv_face_detect call on a 640x480 and a
// 1280x720 NV21 frame with packs that route to the compiled-in detector, aligner and pose
// networks (size option 4, one candidate kept, the handle's threshold just above 0), written
// by the pack writer at set-up. No peer runs this work: the count is the project's, for the
// share of the call outside the networks (run with --where).
#include <ovfaceunlock.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "compiled_packs.h"
#include "cv_common_image_funcs_reg.h"
#include "nrxwrapper/layer_registry.h"

namespace armcount {
namespace {

// The chain's built-in route to the compiled-in detector and aligner, written where the
// handle opens them by path.
void writePack(const std::string& name, const std::string& path) {
  std::string tar, err;
  if (!unlockdemo::CompiledPack(name, tar, err)) {
    std::fprintf(stderr, "pack %s: %s\n", name.c_str(), err.c_str());
    std::abort();
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(tar.data(), 1, tar.size(), f) != tar.size() ||
      std::fclose(f) != 0)
    std::abort();
}

struct Road {
  DetectorHandle* h = nullptr;
  std::vector<unsigned char> frame;
  int W, H;
  Road(int w, int hgt) : W(w), H(hgt) {
    // What the shared library's load-time initialiser does.
    static const bool ready = [] {
      hpc::nrxwrapper::registerAllLayerTypes();
      ovsdk::init_image_funcs();
      return true;
    }();
    (void)ready;
    const std::string det = "/tmp/ov_armcount_det.tar", align = "/tmp/ov_armcount_align.tar";
    writePack("detect", det);
    writePack("align", align);
    if (cv_face_create_detector(&h, det.c_str(), align.c_str(), 4) != CV_OK) std::abort();
    cv_face_detect_set_threshold(h, 1e-20f);
    frame.resize(size_t(W) * H * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uint8_t((i % size_t(W) + 3 * (i / size_t(W))) % 251);
  }
};

}  // namespace

void addRoadCases(std::vector<Case>& cs) {
  for (int w : {640, 1280}) {
    const int h = w == 640 ? 480 : 720;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    cs.push_back({"net_cvdetect" + std::to_string(w), "net cv_face_detect " + size + " NV21",
                  "project", long(w) * h,
                  [w, h] {
                    auto road = std::make_shared<Road>(w, h);
                    return std::function<void()>([road] {
                      cv_detected_face_t* faces = nullptr;
                      int n = 0;
                      // The generated aligner's points are all alike: the call ends at the
                      // pose step (-1), after every costly stage.
                      cv_face_detect(road->h, road->frame.data(), CV_PIX_FMT_NV21, road->W, road->H,
                                     road->W, 1, &faces, &n);
                      cv_face_release_detector_result(faces, n);
                    });
                  },
                  nullptr});
  }
}

}  // namespace armcount
