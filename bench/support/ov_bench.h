// Measurement rules shared by the benchmark programs: one definition of an anchor's 128-bit
// paths, printed in every run; results kept from being optimised away; each pair of
// implementations checked once per run to compute the same result.
#ifndef OV_BENCH_SUPPORT_H
#define OV_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace ov::bench {

// Keeps the bytes a benchmark wrote alive, so the work that made them is not dropped.
inline void keep(void* p) { benchmark::DoNotOptimize(p); benchmark::ClobberMemory(); }

// Compares two results once per run (by name) and records the outcome in the run's context
// ("same_<name>": "yes" or "NO (first difference at byte i)"). Returns whether they match.
bool checkSameOnce(const std::string& name, const void* a, const void* b, size_t bytes);

// Adds "<key>: <value>" to the context printed with the results.
void note(const std::string& key, const std::string& value);

}  // namespace ov::bench

// libyuv: its 128-bit paths are everything but the AVX-and-wider flags below. Debian's libyuv
// ignores its LIBYUV_DISABLE_* variables, so programs mask the flags through MaskCpuFlags.
#ifdef INCLUDE_LIBYUV_CPU_ID_H_
namespace ov::bench {
inline int libyuvWideFlags() {
  return libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C |
         libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL | libyuv::kCpuHasAVX512VNNI |
         libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 | libyuv::kCpuHasAVX512VBITALG |
         libyuv::kCpuHasAVX512VPOPCNTDQ | libyuv::kCpuHasGFNI;
}
// Selects libyuv's 128-bit paths only, or all of them.
inline void libyuvUse128Only(bool only128) {
  libyuv::MaskCpuFlags(only128 ? ~libyuvWideFlags() : -1);
}
// Notes the flags libyuv uses in either mode; leaves all paths on.
inline void libyuvNoteFlags() {
  for (bool only128 : {false, true}) {
    libyuvUse128Only(only128);
    std::string path;
    if (libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3)) path += " SSSE3";
    if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)) path += " AVX2";
    if (libyuv::TestCpuFlag(libyuv::kCpuHasAVX512BW)) path += " AVX512BW";
    note(only128 ? "libyuv_cpu_flags_128" : "libyuv_cpu_flags",
         std::to_string(libyuv::TestCpuFlag(-1)) + " (" + path + " )");
  }
  libyuvUse128Only(false);
}
// Runs a libyuv benchmark on its 128-bit paths only.
template <void (*Bench)(benchmark::State&)>
void libyuv128(benchmark::State& st) {
  libyuvUse128Only(true);
  Bench(st);
  libyuvUse128Only(false);
}
}  // namespace ov::bench
#endif

#endif
