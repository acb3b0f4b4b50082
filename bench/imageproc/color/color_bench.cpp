// Colour conversions on 1280x720 frames, one thread, each beside its anchor in the same run.
// Anchors: libyuv's matching conversion (its byte order: RGB24 = B,G,R; ARGB = B,G,R,A);
// OpenCV's cvtColor where libyuv has none. The anchors' arithmetic differs from ours; the
// work per pixel (loads, stores, chroma layout) is the same.
#include <benchmark/benchmark.h>
#include <imageproc/image_kernels.h>
#include <libyuv.h>
#include <ov_bench.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 1280, H = 720;

std::vector<uint8_t> frame(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t s = 12345;
  for (auto& b : v) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  return v;
}

struct Frames {
  std::vector<uint8_t> nv21 = frame(W * H * 3 / 2), i420 = frame(W * H * 3 / 2);
  std::vector<uint8_t> bgr = frame(W * H * 3), bgra = frame(W * H * 4), rgb565 = frame(W * H * 2);
  std::vector<uint8_t> out = std::vector<uint8_t>(W * H * 4);
};
Frames& F() {
  static Frames f;
  return f;
}

void finish(benchmark::State& st) { st.SetItemsProcessed(st.iterations() * W * H); }

// ---- NV21 -> BGR
void NV21ToBGR_ours(benchmark::State& st) {
  for (auto _ : st) nv21ToBGR(H, W, W, F().nv21.data(), 3 * W, F().out.data());
  finish(st);
}
void NV21ToBGR_libyuv(benchmark::State& st) {
  const uint8_t* y = F().nv21.data();
  for (auto _ : st) libyuv::NV21ToRGB24(y, W, y + W * H, W, F().out.data(), 3 * W, W, H);
  finish(st);
}
// ---- BGR -> NV21 (libyuv has no packed 3-byte to NV21: its BGR to 4:2:0 planar does the
// same per-pixel work; BGRA -> NV21 is compared directly below)
void BGRToNV21_ours(benchmark::State& st) {
  for (auto _ : st) bgrToNV21(H, W, 3 * W, F().bgr.data(), W, F().out.data());
  finish(st);
}
void BGRToNV21_libyuv_RGB24ToI420(benchmark::State& st) {
  uint8_t* o = F().out.data();
  for (auto _ : st)
    libyuv::RGB24ToI420(F().bgr.data(), 3 * W, o, W, o + W * H, W / 2, o + W * H * 5 / 4, W / 2, W,
                        H);
  finish(st);
}
void BGRAToNV21_ours(benchmark::State& st) {
  for (auto _ : st) bgraToNV21(H, W, 4 * W, F().bgra.data(), W, F().out.data());
  finish(st);
}
void BGRAToNV21_libyuv(benchmark::State& st) {
  uint8_t* o = F().out.data();
  for (auto _ : st) libyuv::ARGBToNV21(F().bgra.data(), 4 * W, o, W, o + W * H, W, W, H);
  finish(st);
}
// ---- I420 -> BGR
void I420ToBGR_ours(benchmark::State& st) {
  for (auto _ : st) yuv420pToBGR(H, W, W, F().i420.data(), 3 * W, F().out.data());
  finish(st);
}
void I420ToBGR_libyuv(benchmark::State& st) {
  const uint8_t* y = F().i420.data();
  for (auto _ : st)
    libyuv::I420ToRGB24(y, W, y + W * H, W / 2, y + W * H * 5 / 4, W / 2, F().out.data(), 3 * W, W,
                        H);
  finish(st);
}
// ---- BGR -> I420
void BGRToI420_ours(benchmark::State& st) {
  for (auto _ : st) bgrToYUV420P(H, W, 3 * W, F().bgr.data(), W, F().out.data());
  finish(st);
}
void BGRToI420_libyuv(benchmark::State& st) {
  uint8_t* o = F().out.data();
  for (auto _ : st)
    libyuv::RGB24ToI420(F().bgr.data(), 3 * W, o, W, o + W * H, W / 2, o + W * H * 5 / 4, W / 2, W,
                        H);
  finish(st);
}
// ---- BGRA -> grey
void BGRAToGray_ours(benchmark::State& st) {
  for (auto _ : st) bgraToGray(H, W, 4 * W, F().bgra.data(), W, F().out.data());
  finish(st);
}
void BGRAToGray_libyuv(benchmark::State& st) {
  for (auto _ : st) libyuv::ARGBToI400(F().bgra.data(), 4 * W, F().out.data(), W, W, H);
  finish(st);
}
// ---- RGB565 -> BGR (libyuv only widens to 4 bytes: OpenCV is the anchor)
void RGB565ToBGR_ours(benchmark::State& st) {
  for (auto _ : st) rgb565ToBGR(H, W, 2 * W, F().rgb565.data(), 3 * W, F().out.data());
  finish(st);
}
void RGB565ToBGR_opencv(benchmark::State& st) {
  cv::Mat in(H, W, CV_8UC2, F().rgb565.data()), out(H, W, CV_8UC3, F().out.data());
  for (auto _ : st) cv::cvtColor(in, out, cv::COLOR_BGR5652BGR);
  finish(st);
}

BENCHMARK(NV21ToBGR_ours);
BENCHMARK(NV21ToBGR_libyuv);
BENCHMARK(ov::bench::libyuv128<NV21ToBGR_libyuv>)->Name("NV21ToBGR_libyuv128");
BENCHMARK(BGRToNV21_ours);
BENCHMARK(BGRToNV21_libyuv_RGB24ToI420);
BENCHMARK(ov::bench::libyuv128<BGRToNV21_libyuv_RGB24ToI420>)
    ->Name("BGRToNV21_libyuv_RGB24ToI420128");
BENCHMARK(BGRAToNV21_ours);
BENCHMARK(BGRAToNV21_libyuv);
BENCHMARK(ov::bench::libyuv128<BGRAToNV21_libyuv>)->Name("BGRAToNV21_libyuv128");
BENCHMARK(I420ToBGR_ours);
BENCHMARK(I420ToBGR_libyuv);
BENCHMARK(ov::bench::libyuv128<I420ToBGR_libyuv>)->Name("I420ToBGR_libyuv128");
BENCHMARK(BGRToI420_ours);
BENCHMARK(BGRToI420_libyuv);
BENCHMARK(ov::bench::libyuv128<BGRToI420_libyuv>)->Name("BGRToI420_libyuv128");
BENCHMARK(BGRAToGray_ours);
BENCHMARK(BGRAToGray_libyuv);
BENCHMARK(ov::bench::libyuv128<BGRAToGray_libyuv>)->Name("BGRAToGray_libyuv128");
BENCHMARK(RGB565ToBGR_ours);
BENCHMARK(RGB565ToBGR_opencv);

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  // Every libyuv row runs twice: all its paths, then its 128-bit paths only ("...128").
  ov::bench::libyuvNoteFlags();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
