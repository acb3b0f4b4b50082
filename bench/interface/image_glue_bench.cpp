// cv_face_color_convert (NV21 to BGR) and cv_face_image_crop on 1280x720 frames, each against
// the kernel entry it ends in, on the same buffers in the same run.
#include <benchmark/benchmark.h>
#include <imageproc/image_kernels.h>
#include <ovfaceunlock.h>

#include <cstdint>
#include <vector>

namespace {

// Two pairs of benchmarks share one set of buffers: the colour conversion reads nv21 and writes
// bgr, and the crop reads bgr and writes crop. In each pair the glue version describes the buffers
// with cv_image_t records and the kernel version with ImageView, both built before the timed loop,
// so the gap between them is the cost of the glue. The conversions overwrite bgr, so in
// registration order the crops read converted pixels.
constexpr int W = 1280, H = 720;

struct Frames {
  std::vector<uint8_t> nv21 = std::vector<uint8_t>(W * H * 3 / 2);
  std::vector<uint8_t> bgr = std::vector<uint8_t>(W * H * 3);
  std::vector<uint8_t> crop = std::vector<uint8_t>(640 * 360 * 3);
  Frames() {
    uint32_t s = 1;
    // Only the top byte of the generator's state is kept. The state runs on into bgr, so the two
    // buffers get different noise, the same in each run.
    for (auto& b : nv21) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    for (auto& b : bgr) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  }
};
Frames& frames() {
  static Frames f;
  return f;
}

cv_image_t rec(uint8_t* d, cv_pixel_format f, int w, int h, int stride) {
  cv_image_t r{};
  r.data = d;
  r.pixel_format = f;
  r.width = w;
  r.height = h;
  r.stride = stride;
  return r;
}

void BM_Nv21ToBgr_Glue(benchmark::State& st) {
  Frames& f = frames();
  cv_image_t s = rec(f.nv21.data(), CV_PIX_FMT_NV21, W, H, W);
  cv_image_t d = rec(f.bgr.data(), CV_PIX_FMT_BGR888, W, H, 3 * W);
  for (auto _ : st) benchmark::DoNotOptimize(cv_face_color_convert(&s, &d));
}
void BM_Nv21ToBgr_Kernel(benchmark::State& st) {
  Frames& f = frames();
  // The interleaved chroma rows follow the luma with the same stride, so one single-channel view
  // of 720 * 3 / 2 = 1080 rows covers both planes.
  const ImageView s = imageViewMake(f.nv21.data(), W, H * 3 / 2, W, 1);
  const ImageView d = imageViewMake(f.bgr.data(), W, H, 3 * W, 3);
  for (auto _ : st) benchmark::DoNotOptimize(imageConvertNV21ToBGR(&s, &d));
}
void BM_CropBgr_Glue(benchmark::State& st) {
  Frames& f = frames();
  cv_image_t s = rec(f.bgr.data(), CV_PIX_FMT_BGR888, W, H, 3 * W);
  cv_image_t d = rec(f.crop.data(), CV_PIX_FMT_BGR888, 640, 360, 3 * 640);
  // Right minus left is 640 and bottom minus top is 360, exactly the size of d.
  const cv_rect_t r = {320, 180, 960, 540};
  for (auto _ : st) benchmark::DoNotOptimize(cv_face_image_crop(&s, &r, &d));
}
void BM_CropBgr_Kernel(benchmark::State& st) {
  Frames& f = frames();
  ImageView s = imageViewMake(f.bgr.data(), W, H, 3 * W, 3);
  ImageView d = imageViewMake(f.crop.data(), 640, 360, 3 * 640, 3);
  const int32_t corner[2] = {320, 180};
  for (auto _ : st) benchmark::DoNotOptimize(imageCrop3Channels(&s, corner, 1u, &d));
}

}  // namespace

BENCHMARK(BM_Nv21ToBgr_Glue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv21ToBgr_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropBgr_Glue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropBgr_Kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
