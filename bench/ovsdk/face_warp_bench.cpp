// The aligner's face-patch warp (112x112, the aligner's patch size, out of a 640x480 grey frame)
// against OpenCV's warpPerspective (bilinear, constant border 127) in the same run, one thread
// each, for a face similarity and a mild perspective. OpenCV runs twice: with all its paths, and
// limited to 128 bits ("_OpenCV128", a second copy of the program that runs first).
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <ov_bench.h>

#include <cmath>
#include <random>

#include "ovsdk/Common/FacePatchWarp.h"

namespace {

cv::Mat frame() {
  cv::Mat m(480, 640, CV_8UC1);
  std::mt19937 gen(1);
  for (size_t i = 0; i < m.total(); ++i) m.data[i] = static_cast<uint8_t>(gen() >> 24);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
  return m;
}

// Patch-to-frame maps: 0 a face similarity (scale 1.6, 10 degrees), 1 the same with a mild
// perspective term.
void patchMatrix(int kind, float* m) {
  const float s = 1.6f, a = 10.0f * 3.14159265f / 180.0f;
  const float c = s * std::cos(a), d = s * std::sin(a);
  const float k[9] = {c,
                      -d,
                      320.0f - (c * 56.0f - d * 56.0f),
                      d,
                      c,
                      240.0f - (d * 56.0f + c * 56.0f),
                      kind ? 0.0004f : 0.0f,
                      kind ? -0.0003f : 0.0f,
                      1.0f};
  for (int i = 0; i < 9; ++i) m[i] = k[i];
}

void BM_FaceWarp_Ours(benchmark::State& st) {
  cv::Mat src = frame(), dst(112, 112, CV_8UC1);
  float m[9];
  patchMatrix(int(st.range(0)), m);
  imgbase::CImageRef<uint8_t> s(src.data, 640, 480), d(dst.data, 112, 112);
  for (auto _ : st) {
    ovsdk::warpPerspectiveBilinear(s, d, m, nullptr);
    ov::bench::keep(dst.data);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 112 * 112);
}

void BM_FaceWarp_OpenCV(benchmark::State& st) {
  cv::Mat src = frame(), dst(112, 112, CV_8UC1);
  float m[9];
  patchMatrix(int(st.range(0)), m);
  const cv::Mat M =
      (cv::Mat_<double>(3, 3) << m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  for (auto _ : st) {
    cv::warpPerspective(src, dst, M, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, cv::Scalar(127));
    ov::bench::keep(dst.data);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 112 * 112);
}

void registerAll() {
  const bool cv128 = ov::bench::opencv128Copy();
  if (!cv128) benchmark::RegisterBenchmark("BM_FaceWarp_Ours", BM_FaceWarp_Ours)->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark(cv128 ? "BM_FaceWarp_OpenCV128" : "BM_FaceWarp_OpenCV",
                               BM_FaceWarp_OpenCV)
      ->Arg(0)
      ->Arg(1);
}

}  // namespace

int main(int argc, char** argv) {
  ov::bench::opencvRun128Copy(argv);
  cv::setNumThreads(1);
  ov::bench::opencvNoteDispatch();
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
