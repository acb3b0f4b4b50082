// Geometry kernels (through their entry points) against OpenCV and libyuv on one thread.
// Every anchor row runs twice: with all its CPU paths, and with its 256/512-bit paths off
// ("/opencv128": OPENCV_CPU_DISABLE, in a second copy of the program that runs first;
// "/libyuv128": MaskCpuFlags without AVX/AVX2/AVX-512). Rotations are checked once per run to
// give the anchors' bytes.
#include <benchmark/benchmark.h>
#include <imageproc/image_kernels.h>

#include <libyuv/cpu_id.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <ov_bench.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The generator is seeded afresh on each call, so two calls with the same length give the same
// bytes and every row of one size works on identical pixels. The top byte of each 32-bit draw is
// kept.
std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 g(7);
  for (auto& b : v) b = static_cast<uint8_t>(g() >> 24);
  return v;
}

// A noise buffer of w_ * rows bytes. The row count is separate from h because an NV21 frame needs
// more rows than its picture height: 1280x720 takes 1080 rows, 720 of luma and 360 of interleaved
// chroma. For packed colour the caller passes the row length in bytes as w_.
struct Plane {
  int w, h;
  std::vector<uint8_t> px;
  Plane(int w_, int h_, int rows) : w(w_), h(h_), px(noise(static_cast<size_t>(w_) * rows)) {}
};

// Anchor modes: 0 ours, 1 anchor full, 2 anchor with 128-bit paths only (OpenCV's rows of mode
// 2 are registered only in the copy started with OPENCV_CPU_DISABLE).
void setAnchorMode(int mode) {
  cv::setNumThreads(1);
  // The libyuv mask is state of the whole process, and any mode but 2 lifts it. That is why the
  // anchor rows end with setAnchorMode(1): a row that runs after a 128-bit one would otherwise
  // inherit its limit.
  ov::bench::libyuvUse128Only(mode == 2);
}

// Our rotation of the grey plane, once, for the result checks.
std::vector<uint8_t> oursRotated(const Plane& s, int angle) {
  std::vector<uint8_t> d(640 * 480);
  // A quarter turn swaps the sides, 640x480 to 480x640, while 180 degrees keeps them. The byte
  // count is 307200 either way, so one buffer size serves all angles.
  const int dw = angle == 180 ? 640 : 480, dh = angle == 180 ? 480 : 640;
  ImageView vs = imageViewMake(const_cast<uint8_t*>(s.px.data()), 640, 480, 640, 1);
  ImageView vd = imageViewMake(d.data(), dw, dh, dw, 1);
  imageRotateGray(&vs, &vd, static_cast<float>(angle));
  return d;
}

// ---- resize: grey and NV21 1280x720 -> 640x360 / 432x243, both families ----
// An NV21 image needs an even height: its 432-wide target is 432x242.

void ResizeGrey(benchmark::State& st, int family, int dw, int dh) {
  Plane s(1280, 720, 720);
  std::vector<uint8_t> d(static_cast<size_t>(dw) * dh);
  ImageView vs = imageViewMake(s.px.data(), 1280, 720, 1280, 1);
  ImageView vd = imageViewMake(d.data(), dw, dh, dw, 1);
  for (auto _ : st) {
    // Family 0 is set against OpenCV's INTER_LINEAR and libyuv's bilinear filter, family 1 against
    // INTER_AREA and the box filter. The anchor functions below make the same choice from the same
    // number.
    int32_t r = family == 0 ? imageResizePlane(&vs, &vd) : imageResizePlaneType1(&vs, &vd);
    benchmark::DoNotOptimize(r);
    // Tells the compiler that memory may be read here, so the pixel writes of each iteration
    // cannot be dropped as unused.
    benchmark::ClobberMemory();
  }
}

// Three- and four-channel frames, first family (no anchor row: neither anchor scales three
// channels the same way).
void ResizeColour(benchmark::State& st, int cn, int dw, int dh) {
  // The plane's width is in bytes here, 3840 for three channels, whereas the views below take the
  // width in pixels and carry the channels in the stride and the last argument.
  Plane s(1280 * cn, 720, 720);
  std::vector<uint8_t> d(static_cast<size_t>(dw) * dh * cn);
  ImageView vs = imageViewMake(s.px.data(), 1280, 720, 1280 * cn, cn);
  ImageView vd = imageViewMake(d.data(), dw, dh, dw * cn, cn);
  for (auto _ : st) {
    int32_t r = cn == 3 ? imageResize3Channels(&vs, &vd) : imageResize4Channels(&vs, &vd);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

// The two families take the image differently: family 0 gets luma and chroma as one view of 3/2
// height, the other gets a luma view and a two-channel chroma view over the same buffers. dh must
// be even, as the chroma plane has dh / 2 rows: 432x242 gives 363 rows in all, 242 + 121.
void ResizeNv21(benchmark::State& st, int family, int dw, int dh) {
  Plane s(1280, 720, 1080);
  std::vector<uint8_t> d(static_cast<size_t>(dw) * (dh * 3 / 2));
  ImageView vs = imageViewMake(s.px.data(), 1280, 1080, 1280, 1);
  ImageView vd = imageViewMake(d.data(), dw, dh * 3 / 2, dw, 1);
  ImageView ys = imageViewMake(s.px.data(), 1280, 720, 1280, 1);
  ImageView yd = imageViewMake(d.data(), dw, dh, dw, 1);
  // Chroma starts right after the luma, at byte 921600. Its 640 pixels of two bytes fill the same
  // 1280-byte stride as a luma row.
  ImageView cs = imageViewMake(s.px.data() + 1280 * 720, 640, 360, 1280, 2);
  ImageView cd = imageViewMake(d.data() + dw * dh, dw / 2, dh / 2, dw, 2);
  for (auto _ : st) {
    int32_t r;
    if (family == 0) {
      r = imageResizeNV(&vs, &vd);
    } else {
      // The bitwise OR runs both calls whatever the first returns, so luma and chroma are both in
      // the timing. A logical OR could skip the chroma.
      r = imageResizePlaneType1(&ys, &yd) | imageResizeNvChromaType1(&cs, &cd);
    }
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

void CvResizeGrey(benchmark::State& st, int mode, int family, int dw, int dh) {
  setAnchorMode(mode);
  Plane s(1280, 720, 720);
  // The destination already has the target size and type, so cv::resize writes into it and no
  // allocation falls inside the timed loop.
  cv::Mat src(720, 1280, CV_8UC1, s.px.data()), dst(dh, dw, CV_8UC1);
  const int interp = family == 0 ? cv::INTER_LINEAR : cv::INTER_AREA;
  for (auto _ : st) {
    cv::resize(src, dst, dst.size(), 0, 0, interp);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

void CvResizeNv21(benchmark::State& st, int mode, int family, int dw, int dh) {
  setAnchorMode(mode);
  Plane s(1280, 720, 1080);
  // The chroma is wrapped as 640x360 two-channel pixels, so each pair is scaled as a unit and its
  // two bytes are never blended with each other.
  cv::Mat y(720, 1280, CV_8UC1, s.px.data()), uv(360, 640, CV_8UC2, s.px.data() + 1280 * 720);
  cv::Mat dy(dh, dw, CV_8UC1), duv(dh / 2, dw / 2, CV_8UC2);
  const int interp = family == 0 ? cv::INTER_LINEAR : cv::INTER_AREA;
  for (auto _ : st) {
    cv::resize(y, dy, dy.size(), 0, 0, interp);
    cv::resize(uv, duv, duv.size(), 0, 0, interp);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

void YuvResizeGrey(benchmark::State& st, int mode, int family, int dw, int dh) {
  setAnchorMode(mode);
  Plane s(1280, 720, 720);
  std::vector<uint8_t> d(static_cast<size_t>(dw) * dh);
  // The filter is picked to match the family: bilinear for 0, box averaging for the other, as
  // INTER_AREA is on the OpenCV side.
  const libyuv::FilterMode f = family == 0 ? libyuv::kFilterBilinear : libyuv::kFilterBox;
  for (auto _ : st) {
    libyuv::ScalePlane(s.px.data(), 1280, 1280, 720, d.data(), dw, dw, dh, f);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

void YuvResizeNv21(benchmark::State& st, int mode, int family, int dw, int dh) {
  setAnchorMode(mode);
  Plane s(1280, 720, 1080);
  std::vector<uint8_t> d(static_cast<size_t>(dw) * (dh * 3 / 2));
  const libyuv::FilterMode f = family == 0 ? libyuv::kFilterBilinear : libyuv::kFilterBox;
  for (auto _ : st) {
    // The NV12 entry point also serves NV21 data: scaling treats both chroma bytes alike, so their
    // order does not matter. The chroma stride equals dw because dw / 2 pairs take dw bytes when
    // dw is even.
    libyuv::NV12Scale(s.px.data(), 1280, s.px.data() + 1280 * 720, 1280, 1280, 720, d.data(), dw,
                      d.data() + dw * dh, dw, dw, dh, f);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

// ---- rotation: grey and NV21 640x480 by 90, 180, 270 ----

void RotateGrey(benchmark::State& st, int angle) {
  Plane s(640, 480, 480);
  std::vector<uint8_t> d(640 * 480);
  const int dw = angle == 180 ? 640 : 480, dh = angle == 180 ? 480 : 640;
  ImageView vs = imageViewMake(s.px.data(), 640, 480, 640, 1);
  ImageView vd = imageViewMake(d.data(), dw, dh, dw, 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(imageRotateGray(&vs, &vd, static_cast<float>(angle)));
    benchmark::ClobberMemory();
  }
}

void RotateNv21(benchmark::State& st, int angle) {
  Plane s(640, 480, 720);
  // Large enough for every angle: a quarter turn writes 480 x 960 bytes and a half turn 640 x 720,
  // both 460800.
  std::vector<uint8_t> d(640 * 720);
  const int dw = angle == 180 ? 640 : 480, dh = angle == 180 ? 480 : 640;
  ImageView vs = imageViewMake(s.px.data(), 640, 720, 640, 1);
  ImageView vd = imageViewMake(d.data(), dw, dh * 3 / 2, dw, 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(imageRotateNV21(&vs, &vd, static_cast<float>(angle)));
    benchmark::ClobberMemory();
  }
}

// Any angle other than 90 or 180 is taken as 270 clockwise, which OpenCV expresses as 90
// counterclockwise. yuvMode has the same fallback, so the two anchors turn the same way.
int cvCode(int angle) {
  return angle == 90 ? cv::ROTATE_90_CLOCKWISE
                     : (angle == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
}
libyuv::RotationMode yuvMode(int angle) {
  return angle == 90 ? libyuv::kRotate90 : (angle == 180 ? libyuv::kRotate180 : libyuv::kRotate270);
}

void CvRotateGrey(benchmark::State& st, int mode, int angle) {
  setAnchorMode(mode);
  Plane s(640, 480, 480);
  // The output starts empty: cv::rotate allocates it in the first iteration and reuses it
  // afterwards, since the size stays the same.
  cv::Mat src(480, 640, CV_8UC1, s.px.data()), dst;
  for (auto _ : st) {
    cv::rotate(src, dst, cvCode(angle));
    ov::bench::keep(dst.data);
  }
  // Runs after the timed loop, on the output of the last iteration. A Mat that cv::rotate
  // allocated itself has no gaps between rows, so its 307200 bytes can be compared in one run with
  // our tightly packed result.
  ov::bench::checkSameOnce(
      "rotate_grey_" + std::to_string(angle) + "_opencv" + (mode == 2 ? "128" : ""), dst.data,
      oursRotated(s, angle).data(), 640 * 480);
  setAnchorMode(1);
}

void CvRotateNv21(benchmark::State& st, int mode, int angle) {
  setAnchorMode(mode);
  Plane s(640, 480, 720);
  cv::Mat y(480, 640, CV_8UC1, s.px.data()), uv(240, 320, CV_8UC2, s.px.data() + 640 * 480);
  cv::Mat dy, duv;
  for (auto _ : st) {
    cv::rotate(y, dy, cvCode(angle));
    // Turning two-channel pixels moves each chroma pair whole, so the result is still interleaved:
    // 320x240 pairs become 240x320 for a quarter turn.
    cv::rotate(uv, duv, cvCode(angle));
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

void YuvRotateGrey(benchmark::State& st, int mode, int angle) {
  setAnchorMode(mode);
  Plane s(640, 480, 480);
  std::vector<uint8_t> d(640 * 480);
  const int dw = angle == 180 ? 640 : 480;
  for (auto _ : st) {
    libyuv::RotatePlane(s.px.data(), 640, d.data(), dw, 640, 480, yuvMode(angle));
    ov::bench::keep(d.data());
  }
  ov::bench::checkSameOnce(
      "rotate_grey_" + std::to_string(angle) + "_libyuv" + (mode == 2 ? "128" : ""), d.data(),
      oursRotated(s, angle).data(), 640 * 480);
  setAnchorMode(1);
}

// libyuv has no NV-to-NV turn: luma through RotatePlane, chroma through SplitRotateUV.
void YuvRotateNv21(benchmark::State& st, int mode, int angle) {
  setAnchorMode(mode);
  Plane s(640, 480, 720);
  std::vector<uint8_t> d(640 * 720);
  const int dw = angle == 180 ? 640 : 480, dh = angle == 180 ? 480 : 640;
  for (auto _ : st) {
    libyuv::RotatePlane(s.px.data(), 640, d.data(), dw, 640, 480, yuvMode(angle));
    // The chroma comes out as two separate planes behind the luma. For 90 degrees they start at
    // bytes 307200 and 384000, each 240x320, and end at 460800, the size of the buffer. The layout
    // thus differs from the interleaved output of RotateNv21.
    libyuv::SplitRotateUV(s.px.data() + 640 * 480, 640, d.data() + dw * dh, dw / 2,
                          d.data() + dw * dh + (dw / 2) * (dh / 2), dw / 2, 320, 240,
                          yuvMode(angle));
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

// ---- 7-tap Gaussian and Laplacian on 640x480 grey ----

void Gaussian7(benchmark::State& st) {
  Plane s(640, 480, 480);
  std::vector<uint8_t> d(640 * 480);
  ImageView vs = imageViewMake(s.px.data(), 640, 480, 640, 1);
  ImageView vd = imageViewMake(d.data(), 640, 480, 640, 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(imageGaussianBlur(&vs, &vd, 7, 0.0f));
    benchmark::ClobberMemory();
  }
}

void CvGaussian7(benchmark::State& st, int mode) {
  setAnchorMode(mode);
  Plane s(640, 480, 480);
  cv::Mat src(480, 640, CV_8UC1, s.px.data()), dst(480, 640, CV_8UC1);
  for (auto _ : st) {
    // With both sigmas zero OpenCV derives the kernel from the size of 7. BORDER_REFLECT_101
    // mirrors the rows and columns around the edge pixel without repeating it.
    cv::GaussianBlur(src, dst, cv::Size(7, 7), 0, 0, cv::BORDER_REFLECT_101);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

void Laplacian(benchmark::State& st, int aperture) {
  Plane s(640, 480, 480);
  std::vector<uint8_t> d(640 * 480);
  ImageView vs = imageViewMake(s.px.data(), 640, 480, 640, 1);
  ImageView vd = imageViewMake(d.data(), 640, 480, 640, 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(imageLaplacian(&vs, &vd, aperture));
    benchmark::ClobberMemory();
  }
}

void CvLaplacian(benchmark::State& st, int mode, int aperture) {
  setAnchorMode(mode);
  Plane s(640, 480, 480);
  cv::Mat src(480, 640, CV_8UC1, s.px.data()), dst(480, 640, CV_8UC1);
  // All eight neighbours count here. cv::Laplacian with aperture 3 uses other weights (2 at the
  // corners, 0 at the sides), so this kernel goes through filter2D. The weights sum to 0, so flat
  // areas give 0, and the 8-bit output clips negatives: a pixel of 10 among 12s gives 96 - 80 =
  // 16, a 12 among 10s gives -16, stored as 0.
  const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, -8, 1, 1, 1, 1);
  for (auto _ : st) {
    if (aperture == 1)
      cv::Laplacian(src, dst, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
    else
      cv::filter2D(src, dst, CV_8U, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    benchmark::ClobberMemory();
  }
  setAnchorMode(1);
}

// Registers a row in the copy it belongs to: OpenCV's 128-bit rows in the copy started with
// OPENCV_CPU_DISABLE, every other row in the first copy.
template <typename... Args>
void reg(const std::string& name, Args... args) {
  // The row's name decides where it goes, so an OpenCV row of mode 2 must contain "/opencv128".
  // The comparison works both ways: the restricted copy registers nothing else, and "/libyuv128"
  // rows stay in the first copy.
  const bool cv128 = name.find("/opencv128") != std::string::npos;
  if (cv128 == ov::bench::opencv128Copy()) benchmark::RegisterBenchmark(name.c_str(), args...);
}

void registerAll() {
  // The first target is an exact halving. The second shrinks both sides by about 2.96, so its
  // sample positions fall between source pixels.
  const int sizes[2][2] = {{640, 360}, {432, 243}};
  const char* fam[2] = {"bilinear", "area"};
  for (int f = 0; f < 2; ++f)
    for (const auto& sz : sizes) {
      const std::string tag =
          std::string(fam[f]) + "/" + std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
      reg("resize_grey/" + tag + "/ours", ResizeGrey, f, sz[0], sz[1]);
      reg("resize_grey/" + tag + "/opencv", CvResizeGrey, 1, f, sz[0], sz[1]);
      reg("resize_grey/" + tag + "/opencv128", CvResizeGrey, 2, f, sz[0], sz[1]);
      reg("resize_grey/" + tag + "/libyuv", YuvResizeGrey, 1, f, sz[0], sz[1]);
      reg("resize_grey/" + tag + "/libyuv128", YuvResizeGrey, 2, f, sz[0], sz[1]);
      // Clearing the lowest bit makes the height even: 243 becomes 242 and 360 stays. The NV21 tag
      // is built from this height, so the row name shows the size really used.
      const int nh = sz[1] & ~1;
      const std::string ntag =
          std::string(fam[f]) + "/" + std::to_string(sz[0]) + "x" + std::to_string(nh);
      reg("resize_nv21/" + ntag + "/ours", ResizeNv21, f, sz[0], nh);
      reg("resize_nv21/" + ntag + "/opencv", CvResizeNv21, 1, f, sz[0], nh);
      reg("resize_nv21/" + ntag + "/opencv128", CvResizeNv21, 2, f, sz[0], nh);
      reg("resize_nv21/" + ntag + "/libyuv", YuvResizeNv21, 1, f, sz[0], nh);
      reg("resize_nv21/" + ntag + "/libyuv128", YuvResizeNv21, 2, f, sz[0], nh);
    }
  for (int cn : {3, 4})
    for (const auto& sz : sizes) {
      const std::string tag =
          std::to_string(cn) + "ch/" + std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
      reg("resize_colour/bilinear/" + tag + "/ours", ResizeColour, cn, sz[0], sz[1]);
    }
  for (int a : {90, 180, 270}) {
    const std::string t = std::to_string(a);
    reg("rotate_grey/" + t + "/ours", RotateGrey, a);
    reg("rotate_grey/" + t + "/opencv", CvRotateGrey, 1, a);
    reg("rotate_grey/" + t + "/opencv128", CvRotateGrey, 2, a);
    reg("rotate_grey/" + t + "/libyuv", YuvRotateGrey, 1, a);
    reg("rotate_grey/" + t + "/libyuv128", YuvRotateGrey, 2, a);
    reg("rotate_nv21/" + t + "/ours", RotateNv21, a);
    reg("rotate_nv21/" + t + "/opencv", CvRotateNv21, 1, a);
    reg("rotate_nv21/" + t + "/opencv128", CvRotateNv21, 2, a);
    reg("rotate_nv21/" + t + "/libyuv", YuvRotateNv21, 1, a);
    reg("rotate_nv21/" + t + "/libyuv128", YuvRotateNv21, 2, a);
  }
  reg("gaussian7/ours", Gaussian7);
  reg("gaussian7/opencv", CvGaussian7, 1);
  reg("gaussian7/opencv128", CvGaussian7, 2);
  for (int ap : {1, 3}) {
    const std::string t = "laplacian" + std::to_string(ap);
    reg(t + "/ours", Laplacian, ap);
    reg(t + "/opencv", CvLaplacian, 1, ap);
    reg(t + "/opencv128", CvLaplacian, 2, ap);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before benchmark::Initialize, which removes the flags it recognises from argv, so the
  // second copy can be given the full command line.
  ov::bench::opencvRun128Copy(argv);
  ov::bench::opencvNoteDispatch();
  ov::bench::libyuvNoteFlags();
  // The rows of our own kernels do not set a mode themselves, so the one-thread, all-paths state
  // is put in place before anything runs.
  setAnchorMode(1);
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
