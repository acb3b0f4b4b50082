// One-thread SGEMM throughput against serial OpenBLAS and the measured 128-bit peak.
//
// OpenBLAS picks its kernels when it is loaded, from OPENBLAS_CORETYPE, so each OpenBLAS
// column runs in a child process of this program started with that variable set (Nehalem, the
// 128-bit non-fused kernels) or removed (the native core type). The children print one line
// per shape; the parent measures our product and the peak and prints the table with ratios.
//
// Usage: bench_kernels_sgemm [--min-time=S] [--repetitions=R] [--cpu=N]
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <kl/sgemm.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sgemm_peak_x86.h"

namespace {

struct Shape {
  const char* name;
  int M, N, K;
  bool transB = false;  // C = A * B^T with B stored N x K (the small-M path for M <= 8)
};

// Square sizes, then the GEMM forms of the face networks' layers: im2col convolutions as
// M = output channels, N = output pixels, K = kernel taps x input channels; fully connected
// layers as M = outputs, N = batch, K = inputs, and (the "_rows" forms) as the transposed-B
// product of the batch rows with the weight rows, M = batch, N = outputs, K = inputs.
const Shape kShapes[] = {
    {"square64", 64, 64, 64},
    {"square128", 128, 128, 128},
    {"square256", 256, 256, 256},
    {"square384", 384, 384, 384},
    {"square512", 512, 512, 512},
    {"square768", 768, 768, 768},
    {"square1024", 1024, 1024, 1024},
    {"pose_ip1", 96, 1, 212},
    {"pose_ip1_rows", 1, 96, 212, true},
    {"eye_conv1_1", 8, 1024, 72},
    {"eye_conv2_1", 16, 256, 144},
    {"eye_conv3_1", 32, 64, 288},
    {"eye_conv4_1", 64, 16, 576},
    {"eye_ip1", 128, 2, 1024},
    {"eye_ip1_rows", 2, 128, 1024, true},
    {"occ_conv1", 8, 2916, 25},
    {"occ_conv2_2", 16, 529, 144},
    {"occ_conv3_2", 48, 64, 432},
    {"occ_conv4_2", 80, 16, 720},
    {"occ_ip3", 212, 1, 80},
    {"occ_ip3_rows", 1, 212, 80, true},
    {"det_conv156", 4, 76800, 9},
    {"det_conv147", 10, 4800, 90},
    {"det_conv117", 16, 1200, 144},
    {"det_conv99", 32, 300, 288},
    {"det_conv81", 64, 20, 576},
    {"det_conv60", 8, 300, 72},
    {"det_wino2", 10, 1200, 10},
    {"det_wino4", 10, 300, 10},
    {"det_wino6", 10, 140, 10},
    {"spoof_conv1_1", 24, 12544, 27},
    {"spoof_conv1_2", 12, 12544, 216},
    {"spoof_conv1_3", 96, 3136, 108},
    {"spoof_a1_conv2b", 48, 784, 432},
    {"spoof_a2_conv1x1", 250, 784, 120},
    {"spoof_d2_conv2c", 164, 49, 1476},
    {"spoof_fc_ip1", 196, 1, 250},
    {"spoof_fc_ip1_rows", 1, 196, 250, true},
    {"verify_conv1", 8, 12544, 27},
    {"verify_resx1_conv1", 16, 12544, 8},
    {"verify_resx2_conv1", 83, 12544, 16},
    {"verify_resx2_conv3", 16, 3136, 83},
    {"verify_resx8_conv1", 410, 784, 64},
    {"verify_resx8_conv3", 64, 784, 410},
    {"verify_resx15_conv3", 160, 49, 889},
    {"verify_conv2", 239, 49, 320},
    {"verify_feature", 128, 1, 239},
    {"verify_feature_rows", 1, 128, 239, true},
};

struct Operands {
  explicit Operands(const Shape& s)
      : a(size_t(s.M) * s.K), b(size_t(s.K) * s.N), c(size_t(s.M) * s.N) {
    std::mt19937 g(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& x : a) x = u(g);
    for (float& x : b) x = u(g);
    for (float& x : c) x = u(g);
  }
  std::vector<float> a, b, c;
};

void setFlops(benchmark::State& st, const Shape& s) {
  st.counters["GFLOPS"] = benchmark::Counter(2.0 * s.M * s.N * s.K * 1e-9 * st.iterations(),
                                             benchmark::Counter::kIsRate);
}

void runOurs(benchmark::State& st, Shape s) {
  Operands op(s);
  std::vector<unsigned char> ws(sgemmWorkspaceSize(1, s.M, s.N, s.K));
  for (auto _ : st) {
    if (s.transB)
      sgemmTransB(1, s.M, s.N, s.K, 1.0f, s.K, op.a.data(), s.K, op.b.data(), ws.data(), 0.0f, s.N,
                  op.c.data());
    else
      sgemm(1, s.M, s.N, s.K, 1.0f, s.K, op.a.data(), s.N, op.b.data(), ws.data(), 0.0f, s.N,
            op.c.data());
    benchmark::ClobberMemory();
  }
  setFlops(st, s);
}

void runOpenblas(benchmark::State& st, Shape s) {
  Operands op(s);
  for (auto _ : st) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, s.transB ? CblasTrans : CblasNoTrans, s.M, s.N, s.K,
                1.0f, op.a.data(), s.K, op.b.data(), s.transB ? s.K : s.N, 0.0f, op.c.data(), s.N);
    benchmark::ClobberMemory();
  }
  setFlops(st, s);
}

// Collects the best GFLOP/s of the repetitions per benchmark name (the machine is shared, so
// the best run is the one least disturbed), while the console reporter prints as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(bool quiet) : quiet_(quiet) {}
  bool ReportContext(const Context& c) override {
    return quiet_ ? true : ConsoleReporter::ReportContext(c);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("GFLOPS");
      if (it == r.counters.end()) continue;
      double& best = values[r.run_name.function_name];
      if (it->second.value > best) best = it->second.value;
    }
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> values;

 private:
  bool quiet_;
};

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

// Runs this program as an OpenBLAS child with OPENBLAS_CORETYPE set to core (empty: removed,
// together with OPENBLAS_L2_SIZE, so that OpenBLAS detects the core itself).
std::map<std::string, double> openblasChild(const std::string& core, const std::string& minTime,
                                            const std::string& reps, int cpu,
                                            std::string* coreName) {
  std::map<std::string, double> out;
  if (core.empty()) {
    unsetenv("OPENBLAS_CORETYPE");
    unsetenv("OPENBLAS_L2_SIZE");
  } else {
    setenv("OPENBLAS_CORETYPE", core.c_str(), 1);
  }
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  const std::string cmd = "'" + selfPath() + "' --openblas-child --min-time=" + minTime +
                          " --repetitions=" + reps + " --cpu=" + std::to_string(cpu);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof(line), p)) {
    char name[256];
    double v;
    if (std::strncmp(line, "CORE ", 5) == 0) {
      *coreName = std::string(line + 5);
      while (!coreName->empty() && (coreName->back() == '\n')) coreName->pop_back();
    } else if (std::sscanf(line, "RESULT %255s %lf", name, &v) == 2) {
      out[name] = v;
    }
  }
  pclose(p);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  std::string minTime = "0.2";
  std::string reps = "5";
  int cpu = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--openblas-child") == 0)
      child = true;
    else if (std::strncmp(argv[i], "--min-time=", 11) == 0)
      minTime = argv[i] + 11;
    else if (std::strncmp(argv[i], "--cpu=", 6) == 0)
      cpu = std::atoi(argv[i] + 6);
    else if (std::strncmp(argv[i], "--repetitions=", 14) == 0)
      reps = argv[i] + 14;
  }
  pinTo(cpu);
  const std::string mt = "--benchmark_min_time=" + minTime;
  const std::string rp = "--benchmark_repetitions=" + reps;
  std::vector<char*> bargs = {argv[0], const_cast<char*>(mt.c_str()),
                              const_cast<char*>(rp.c_str())};
  int bargc = static_cast<int>(bargs.size());
  benchmark::Initialize(&bargc, bargs.data());

  if (child) {
    for (const Shape& s : kShapes)
      benchmark::RegisterBenchmark((std::string("openblas/") + s.name).c_str(), runOpenblas, s)
          ->Unit(benchmark::kMicrosecond);
    Collector rep(true);
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("CORE %s\n", openblas_get_corename());
    for (const auto& kv : rep.values) std::printf("RESULT %s %.6f\n", kv.first.c_str(), kv.second);
    return 0;
  }

  std::string nehalemCore, nativeCore;
  auto nehalem = openblasChild("Nehalem", minTime, reps, cpu, &nehalemCore);
  auto native = openblasChild("", minTime, reps, cpu, &nativeCore);

  benchmark::RegisterBenchmark("peak128", runPeak);
  for (const Shape& s : kShapes)
    benchmark::RegisterBenchmark((std::string("ours/") + s.name).c_str(), runOurs, s)
        ->Unit(benchmark::kMicrosecond);
  Collector rep(false);
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();

  const double peak = rep.values["peak128"];
  std::printf("\nOpenBLAS cores: forced \"%s\", native \"%s\"; 128-bit mul+add peak %.1f GFLOP/s\n",
              nehalemCore.c_str(), nativeCore.c_str(), peak);
  std::printf("%-22s %5s %6s %5s %8s %8s %8s %9s %9s %8s\n", "shape", "M", "N", "K", "ours",
              "nehalem", "native", "/nehalem", "/native", "/peak");
  for (const Shape& s : kShapes) {
    const std::string n = s.name;
    const double o = rep.values["ours/" + n];
    const double a = nehalem["openblas/" + n];
    const double b = native["openblas/" + n];
    std::printf("%-22s %5d %6d %5d %8.2f %8.2f %8.2f %9.2f %9.2f %8.2f\n", s.name, s.M, s.N, s.K, o,
                a, b, a > 0 ? o / a : 0.0, b > 0 ? o / b : 0.0, peak > 0 ? o / peak : 0.0);
  }
  return 0;
}
