// ARM instruction-count harness of the project's kernels against NEON peers (libyuv built with
// NEON, the Arm Compute Library, XNNPACK), cross-built for armhf and run under qemu-arm with the
// counting plugin of the shared armcount tool. One process runs one case: one warm-up call, an
// empty marked region (marker overhead), then REPS marked calls. A marker is a getpid() system
// call carrying the plugin's magic arguments; the plugin snapshots its counters at each one.
//
// Usage: ov_armcount list | CASE | compare
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libyuv.h>

#include "cases.h"

namespace armcount {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed;
  for (auto& b : v) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  return v;
}

std::vector<float> randomFloats(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  uint32_t s = seed;
  for (auto& f : v) {
    s = s * 1664525u + 1013904223u;
    f = static_cast<float>(static_cast<int32_t>(s >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
  }
  return v;
}

bool isFloatWork(const std::string& work) {
  for (const char* prefix :
       {"SGEMM", "FC", "conv", "depthwise", "winograd", "pool", "scale", "batchnorm", "eltwise"})
    if (work.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace armcount

namespace {

using armcount::Case;

constexpr int kReps = 3;
constexpr long kMagic = 0x4F564D4BL;

// Flag 1 opens and flag 2 closes the region of the plugin's hot-block list.
void mark(int id, long flag = 0) { syscall(SYS_getpid, kMagic, static_cast<long>(id), flag); }

std::vector<Case> allCases() {
  std::vector<Case> cs;
  armcount::addGemmCases(cs);
  armcount::addConvCases(cs);
  armcount::addDepthwiseCases(cs);
  armcount::addResizeCases(cs);
  armcount::addColourCases(cs);
  armcount::addWarpCases(cs);
  armcount::addNetCases(cs);
  armcount::addRoadCases(cs);
  armcount::addPerChannelCases(cs);
  armcount::addChainCases(cs);
  return cs;
}

// Agreement of every peer with the project on the same work: bytes for images, the largest
// difference relative to the largest magnitude for floats.
void compare(const std::vector<Case>& cs) {
  for (const Case& p : cs) {
    if (p.who != "project" || !p.result) continue;
    auto pf = p.prepare();
    pf();
    const std::vector<uint8_t> po = p.result();
    for (const Case& c : cs) {
      if (c.who == "project" || c.work != p.work || !c.result) continue;
      auto cf = c.prepare();
      cf();
      const std::vector<uint8_t> co = c.result();
      if (co.size() != po.size()) {
        std::printf("compare %-28s %-40s sizes differ (%zu, %zu)\n", c.name.c_str(), c.work.c_str(),
                    po.size(), co.size());
        continue;
      }
      if (armcount::isFloatWork(p.work) &&
          static_cast<size_t>(p.outputs) * sizeof(float) == po.size()) {
        const float* a = reinterpret_cast<const float*>(po.data());
        const float* b = reinterpret_cast<const float*>(co.data());
        double maxd = 0, maxa = 0;
        for (long i = 0; i < p.outputs; ++i) {
          maxd = std::fmax(maxd, std::fabs(static_cast<double>(a[i]) - b[i]));
          maxa = std::fmax(maxa, std::fabs(static_cast<double>(a[i])));
        }
        std::printf("compare %-28s %-40s max |diff| %.3g (largest |value| %.3g)\n", c.name.c_str(),
                    c.work.c_str(), maxd, maxa);
      } else {
        long same = 0, maxd = 0;
        for (size_t i = 0; i < po.size(); ++i) {
          const long d = std::labs(static_cast<long>(po[i]) - static_cast<long>(co[i]));
          same += d == 0;
          maxd = std::max(maxd, d);
        }
        std::printf("compare %-28s %-40s equal bytes %.2f%%, max |diff| %ld\n", c.name.c_str(),
                    c.work.c_str(), po.empty() ? 100.0 : 100.0 * same / po.size(), maxd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s list | CASE | compare\n", argv[0]);
    return 2;
  }
  // qemu-arm shows the host's cpuinfo, so libyuv's own detection would find no NEON.
  libyuv::SetCpuFlags(libyuv::kCpuHasNEON | libyuv::kCpuHasARM | libyuv::kCpuInitialized);
  const std::string what = argv[1];
  const std::vector<Case> cs = allCases();
  if (what == "list") {
    for (const Case& c : cs)
      std::printf("%s\t%s\t%s\t%ld\n", c.name.c_str(), c.work.c_str(), c.who.c_str(), c.outputs);
    return 0;
  }
  if (what == "compare") {
    compare(cs);
    return 0;
  }
  for (const Case& c : cs) {
    if (c.name != what) continue;
    auto fn = c.prepare();
    fn();  // warm-up: lazy binding, first-call allocations, operator caches
    mark(1);
    mark(2);
    for (int r = 0; r < kReps; ++r) {
      mark(10 + 2 * r, r == kReps - 1 ? 1 : 0);
      fn();
      mark(11 + 2 * r, r == kReps - 1 ? 2 : 0);
    }
    if (std::getenv("ARMCOUNT_MAPS")) {  // executable mappings, to place hot blocks
      FILE* f = std::fopen("/proc/self/maps", "r");
      char line[512];
      while (f && std::fgets(line, sizeof line, f))
        if (std::strstr(line, " r-xp ")) std::printf("map %s", line);
      if (f) std::fclose(f);
    }
    return 0;
  }
  std::fprintf(stderr, "unknown case %s\n", what.c_str());
  return 2;
}
