// The unlock chain on a 640x480 NV21 frame with packs that route to the six compiled-in
// networks, one thread: each stage's export call, and beside it the forwards of the networks
// that stage runs, alone on their default inputs (the anchor: the share of a stage outside its
// forwards is its glue and image steps, 1 - forwards / stage), and each network's forward.
//
// The compiled-in networks carry generated weights, not trained ones: cv_face_detect stops at
// its pose step (-1; the generated points are all alike) after detection and both alignment
// passes, and the later stages work on a stand-in face (a fixed box with the library's mean
// face shape on it). The figures are the chain's cost, not a recognition result.
//
// BM_ChainByStage times every stage and its forwards inside the same iterations in the thread's
// CPU time, so that the shares hold on a busy machine; its counters give each stage's mean time
// (ms), its forwards' time and its glue share, and the chain's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain_stages.h"
#include "ov_bench.h"

namespace {

using unlockdemo::Chain;
using unlockdemo::kNetCount;
using unlockdemo::kStageCount;
using unlockdemo::Net;
using unlockdemo::NetForward;
using unlockdemo::Stage;
using unlockdemo::StageForwardsRun;

struct Setup {
  Chain chain;
  std::unique_ptr<StageForwardsRun> forwards[kStageCount];
  std::unique_ptr<NetForward> nets[kNetCount];
  std::string err;
  bool ready = false;
  Setup() {
    const char* tmp = std::getenv("TMPDIR");
    if (!chain.Open(tmp != nullptr ? tmp : "/tmp", err)) return;
    for (int s = 0; s < kStageCount; ++s) {
      forwards[s] = std::make_unique<StageForwardsRun>();
      if (!forwards[s]->Open(Stage(s), err)) return;
    }
    for (int n = 0; n < kNetCount; ++n) {
      nets[n] = std::make_unique<NetForward>();
      if (!nets[n]->Open(Net(n), err)) return;
    }
    ready = true;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The code each stage gives on this route: detect stops at the pose step, the rest succeed.
int expectedCode(Stage s) { return s == Stage::Detect ? -1 : 0; }

void BM_Stage(benchmark::State& st, Stage s) {
  Setup& u = setup();
  if (!u.ready) return st.SkipWithError(u.err.c_str());
  for (auto _ : st) {
    const int rc = u.chain.Run(s);
    if (rc != expectedCode(s)) return st.SkipWithError(("code " + std::to_string(rc)).c_str());
  }
}

void BM_StageForwards(benchmark::State& st, Stage s) {
  Setup& u = setup();
  if (!u.ready) return st.SkipWithError(u.err.c_str());
  for (auto _ : st)
    if (u.forwards[int(s)]->Run() != 0) return st.SkipWithError("forward failed");
}

void BM_Net(benchmark::State& st, Net n) {
  Setup& u = setup();
  if (!u.ready) return st.SkipWithError(u.err.c_str());
  for (auto _ : st)
    if (u.nets[int(n)]->Run() != 0) return st.SkipWithError("forward failed");
}

void BM_Chain(benchmark::State& st) {
  Setup& u = setup();
  if (!u.ready) return st.SkipWithError(u.err.c_str());
  for (auto _ : st)
    for (int s = 0; s < kStageCount; ++s)
      if (u.chain.Run(Stage(s)) != expectedCode(Stage(s))) return st.SkipWithError("stage failed");
}

// The thread's CPU time (ms): on a shared machine, time the thread spent waiting for a core
// does not count.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_ChainByStage(benchmark::State& st) {
  Setup& u = setup();
  if (!u.ready) return st.SkipWithError(u.err.c_str());
  double stage[kStageCount] = {}, fwd[kStageCount] = {};
  for (auto _ : st) {
    for (int s = 0; s < kStageCount; ++s) {
      const double t0 = cpuMs();
      u.chain.Run(Stage(s));
      const double t1 = cpuMs();
      u.forwards[s]->Run();
      const double t2 = cpuMs();
      stage[s] += t1 - t0;
      fwd[s] += t2 - t1;
    }
  }
  double all = 0, all_fwd = 0;
  for (int s = 0; s < kStageCount; ++s) {
    const std::string n = unlockdemo::StageName(Stage(s));
    st.counters[n + "_ms"] = benchmark::Counter(stage[s], benchmark::Counter::kAvgIterations);
    st.counters[n + "_fwd_ms"] = benchmark::Counter(fwd[s], benchmark::Counter::kAvgIterations);
    st.counters[n + "_glue"] = stage[s] > 0 ? 1.0 - fwd[s] / stage[s] : 0.0;
    all += stage[s];
    all_fwd += fwd[s];
  }
  st.counters["chain_ms"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
  st.counters["chain_fwd_ms"] = benchmark::Counter(all_fwd, benchmark::Counter::kAvgIterations);
  st.counters["chain_glue"] = all > 0 ? 1.0 - all_fwd / all : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup& u = setup();
  ov::bench::note("weights", "generated (compiled-in networks), not trained");
  ov::bench::note("face", "stand-in: fixed box with the mean face shape; cv_face_detect gives -1");
  if (u.ready) {
    // One pass, so that the context shows what every stage answered on this route.
    Chain& c = u.chain;
    char line[256];
    for (int s = 0; s < kStageCount; ++s) {
      std::snprintf(line, sizeof line, "%d", c.Run(Stage(s)));
      ov::bench::note(std::string("code_") + unlockdemo::StageName(Stage(s)), line);
    }
    std::snprintf(line, sizeof line, "pass %d, scores %.3g %.3g %.3g %.3g %.3g %.3g",
                  c.quality_pass, c.quality_scores[0], c.quality_scores[1], c.quality_scores[2],
                  c.quality_scores[3], c.quality_scores[4], c.quality_scores[5]);
    ov::bench::note("quality", line);
    std::snprintf(line, sizeof line, "antispoof %.6g, eyes %.6g %.6g, match %.6g",
                  c.antispoof_score, c.eye_result[0], c.eye_result[1], c.match_score);
    ov::bench::note("scores", line);
  } else {
    std::fprintf(stderr, "chain not set up: %s\n", u.err.c_str());
  }
  for (int s = 0; s < kStageCount; ++s) {
    const Stage stage = Stage(s);
    const std::string n = unlockdemo::StageName(stage);
    benchmark::RegisterBenchmark(("BM_Stage/" + n).c_str(), BM_Stage, stage)
        ->Unit(benchmark::kMillisecond);
    if (s != int(Stage::Quality) && s != int(Stage::Compare))
      benchmark::RegisterBenchmark(("BM_StageForwards/" + n).c_str(), BM_StageForwards, stage)
          ->Unit(benchmark::kMillisecond);
  }
  for (int n = 0; n < kNetCount; ++n)
    benchmark::RegisterBenchmark((std::string("BM_Net/") + unlockdemo::NetName(Net(n))).c_str(),
                                 BM_Net, Net(n))
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Chain", BM_Chain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ChainByStage", BM_ChainByStage)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
