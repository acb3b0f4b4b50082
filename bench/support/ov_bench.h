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
inline void keep(void* p) {
  benchmark::DoNotOptimize(p);
  benchmark::ClobberMemory();
}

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

// OpenCV: its 128-bit paths are SSE to SSE4.2; OPENCV_CPU_DISABLE switches the wider ones off.
// OpenCV reads the variable once, as it loads, so the rows limited to 128 bits ("opencv128")
// run in a second copy of the program started with it set. (setUseOptimized(false) is no
// substitute: it drops SSE4.1 as well.)
#ifdef OPENCV_CORE_UTILITY_H
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
namespace ov::bench {
// True in the copy that runs the 128-bit OpenCV rows.
inline bool opencv128Copy() { return std::getenv("OV_BENCH_OPENCV128") != nullptr; }
// In the first copy: runs the 128-bit copy (same arguments) to its end first.
inline void opencvRun128Copy(char** argv) {
  if (opencv128Copy()) return;
  const std::pair<int, const char*> wide[] = {{CV_CPU_FP16, "FP16"},
                                              {CV_CPU_AVX, "AVX"},
                                              {CV_CPU_AVX2, "AVX2"},
                                              {CV_CPU_FMA3, "FMA3"},
                                              {CV_CPU_AVX_512F, "AVX512F"},
                                              {CV_CPU_AVX512_SKX, "AVX512-SKX"},
                                              {CV_CPU_AVX512_CLX, "AVX512-CLX"},
                                              {CV_CPU_AVX512_ICL, "AVX512-ICL"}};
  std::string off;
  for (const auto& [id, name] : wide)
    if (cv::checkHardwareSupport(id)) off += (off.empty() ? "" : ",") + std::string(name);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("OPENCV_CPU_DISABLE", off.c_str(), 1);
    setenv("OV_BENCH_OPENCV128", "1", 1);
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}
// Prints and notes the dispatch OpenCV reports ("?" marks a feature switched off).
inline void opencvNoteDispatch() {
  const char* off = std::getenv("OPENCV_CPU_DISABLE");
  note("opencv_dispatch", cv::getCPUFeaturesLine());
  note("opencv_cpu_disable", off != nullptr ? off : "(none)");
  std::printf("OpenCV %s dispatch: %s (OPENCV_CPU_DISABLE=%s)\n", CV_VERSION,
              cv::getCPUFeaturesLine().c_str(), off != nullptr ? off : "");
  std::fflush(stdout);
}
}  // namespace ov::bench
#endif

#endif
