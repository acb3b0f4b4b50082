// Face-crop warps (112x112 out of 640x480, bilinear), 640x480 -> 320x240 resizes and face boxes
// scaled to 48x48, ours against OpenCV in the same run, one thread each. OpenCV runs twice:
// with all its paths, and limited to 128 bits ("_OpenCV128": OPENCV_CPU_DISABLE, in a second
// copy of the program that runs first).
#include "ImageResize.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <ov_bench.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace imgbase;

namespace {

cv::Mat frame(int type) {
  // A newly created Mat has no gaps between rows, which lets the loop below fill it as one flat
  // run of bytes for one or three channels alike.
  cv::Mat m(480, 640, type);
  std::mt19937 gen(1);
  for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
    m.data[i] = static_cast<uint8_t>(gen() >> 24);
  // Reads and writes the same Mat, which GaussianBlur supports.
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);  // camera-like, not pure noise
  return m;
}

// Output-to-input similarity of a face crop: scale 1.6, 10 degrees, centred on the frame.
void faceMatrix(float* m) {
  // The angle is converted to radians, giving c of about 1.576 and d of about 0.278.
  const float s = 1.6f, a = 10.0f * 3.14159265f / 180.0f;
  const float c = s * std::cos(a), d = s * std::sin(a);
  m[0] = c;
  m[1] = -d;
  m[3] = d;
  m[4] = c;
  // The offsets are chosen so that the crop's centre (56, 56) maps to the frame's centre (320,
  // 240). Here 320 - 72.68 gives about 247.32, and the next line gives 240 - 103.80, about 136.20.
  m[2] = 320.0f - (c * 56.0f - d * 56.0f);
  m[5] = 240.0f - (d * 56.0f + c * 56.0f);
  m[6] = 0;
  // The last row of 0, 0, 1 makes the map affine, with no perspective division.
  m[7] = 0;
  m[8] = 1;
}

cv::Mat cvMatrix(const float* m) {
  // warpAffine takes a 2 x 3 matrix, so the last row is dropped. Nothing is lost only because
  // faceMatrix sets it to 0, 0, 1.
  return (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
}

void BM_WarpGrey_Ours(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC1);
  cv::Mat dst(112, 112, CV_8UC1);
  float m[9];
  faceMatrix(m);
  // No stride is passed to these views. The Mats behind them are allocated whole, so their rows
  // are packed.
  CImageRef<uint8_t> s(src.data, 640, 480), d(dst.data, 112, 112);
  for (auto _ : st) {
    warpImageGray8(s, d, m, nullptr);
    ov::bench::keep(dst.data);
  }
}
void BM_WarpGrey_OpenCV(benchmark::State& st) {
  // dst starts empty. OpenCV allocates it in the first iteration and reuses it later, as the size
  // and type do not change.
  cv::Mat src = frame(CV_8UC1), dst;
  float m[9];
  faceMatrix(m);
  cv::Mat M = cvMatrix(m);
  for (auto _ : st) {
    // The matrix maps output to input, which is what WARP_INVERSE_MAP declares. Without the flag
    // OpenCV would invert it first and warp the wrong way.
    cv::warpAffine(src, dst, M, cv::Size(112, 112), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(127));
    ov::bench::keep(dst.data);
  }
}
// Times a second grey warp of ours on the same frame and matrix as BM_WarpGrey_Ours, so the two
// rows can be compared directly.
void BM_WarpAffineBilinearGrey_Ours(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC1);
  cv::Mat dst(112, 112, CV_8UC1);
  float m[9];
  faceMatrix(m);
  CImageRef<uint8_t> s(src.data, 640, 480), d(dst.data, 112, 112);
  for (auto _ : st) {
    warpAffineBilinear(s, d, m, true);
    ov::bench::keep(dst.data);
  }
}
void BM_WarpBGR_Ours(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC3);
  cv::Mat dst(112, 112, CV_8UC3);
  float m[9];
  faceMatrix(m);
  // The cast relies on Pixel_BGR_888 being exactly three bytes, matching a CV_8UC3 pixel.
  CRGBImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(src.data), 640, 480);
  CRGBImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(dst.data), 112, 112);
  for (auto _ : st) {
    warpImageBGR888(s, d, m, nullptr);
    ov::bench::keep(dst.data);
  }
}
void BM_WarpBGR_OpenCV(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC3), dst;
  float m[9];
  faceMatrix(m);
  cv::Mat M = cvMatrix(m);
  for (auto _ : st) {
    // The border value has to name all three channels, because Scalar(127) would leave green and
    // red at 0.
    cv::warpAffine(src, dst, M, cv::Size(112, 112), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(127, 127, 127));
    ov::bench::keep(dst.data);
  }
}

// The ratio is exactly 2, so with pixel centres aligned, output column x samples at 2x + 0.5,
// halfway between two input columns. The same holds for rows, which makes this a special case and
// not a measure of arbitrary ratios.
void BM_ResizeGrey_Ours(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC1);
  cv::Mat dst(240, 320, CV_8UC1);
  CImageRef<uint8_t> s(src.data, 640, 480), d(dst.data, 320, 240);
  for (auto _ : st) {
    resizeGray8(s, d);
    ov::bench::keep(dst.data);
  }
}
void BM_ResizeGrey_OpenCV(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC1), dst;
  for (auto _ : st) {
    // The two zero scale factors tell OpenCV to derive them from the target size.
    cv::resize(src, dst, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    ov::bench::keep(dst.data);
  }
  // The same bytes as ours, checked once per run.
  cv::Mat ours(240, 320, CV_8UC1);
  {
    // Our version is computed after the timed loop and into its own buffer, so it costs this row
    // nothing and leaves OpenCV's last result in dst intact.
    CImageRef<uint8_t> is(src.data, 640, 480), id(ours.data, 320, 240);
    resizeGray8(is, id);
  }
  // The copy limited to 128 bits uses a name of its own, so both of OpenCV's modes are checked
  // against ours.
  ov::bench::checkSameOnce(
      ov::bench::opencv128Copy() ? "resize_grey_opencv128" : "resize_grey_opencv", dst.data,
      ours.data, 320 * 240);
}
void BM_ResizeBGR_Ours(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC3);
  cv::Mat dst(240, 320, CV_8UC3);
  CImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(src.data), 640, 480);
  CImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(dst.data), 320, 240);
  for (auto _ : st) {
    resizeBGR888(s, d);
    ov::bench::keep(dst.data);
  }
}
void BM_ResizeBGR_OpenCV(benchmark::State& st) {
  cv::Mat src = frame(CV_8UC3), dst;
  for (auto _ : st) {
    cv::resize(src, dst, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    ov::bench::keep(dst.data);
  }
  // The same bytes as ours, checked once per run.
  cv::Mat ours(240, 320, CV_8UC3);
  {
    CImageRef<Pixel_BGR_888> is(reinterpret_cast<Pixel_BGR_888*>(src.data), 640, 480);
    CImageRef<Pixel_BGR_888> id(reinterpret_cast<Pixel_BGR_888*>(ours.data), 320, 240);
    resizeBGR888(is, id);
  }
  // Three bytes per pixel make 230400 bytes to compare.
  ov::bench::checkSameOnce(
      ov::bench::opencv128Copy() ? "resize_bgr_opencv128" : "resize_bgr_opencv", dst.data,
      ours.data, 320 * 240 * 3);
}
// The detector's refinement input: a square BGR face box (side st.range(0)) scaled to 48x48,
// by bilinear (range(1) == 0) or area (range(1) == 1) resize.
cv::Mat faceBox(int type, int side) {
  // A crop is only a view whose rows keep the 640-pixel step of the frame. The clone packs them,
  // which the views in BM_ResizeBGRCrop_Ours need because they are given only a width and a
  // height.
  return frame(type)(cv::Rect(320 - side / 2, 240 - side / 2, side, side)).clone();
}
void BM_ResizeBGRCrop_Ours(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  cv::Mat src = faceBox(CV_8UC3, side);
  cv::Mat dst(48, 48, CV_8UC3);
  CImageRef<Pixel_BGR_888> s(reinterpret_cast<Pixel_BGR_888*>(src.data), side, side);
  CImageRef<Pixel_BGR_888> d(reinterpret_cast<Pixel_BGR_888*>(dst.data), 48, 48);
  // Area averages the whole footprint of an output pixel, about 3.1 input pixels a side when 150
  // goes to 48, while bilinear reads just a 2 x 2 neighbourhood.
  const bool area = st.range(1) != 0;
  for (auto _ : st) {
    if (area)
      resizeAreaBGR888(s, d);
    else
      resizeBGR888(s, d);
    ov::bench::keep(dst.data);
  }
}
void BM_ResizeBGRCrop_OpenCV(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  cv::Mat src = faceBox(CV_8UC3, side), dst;
  // Has to agree with the choice made in BM_ResizeBGRCrop_Ours, where a nonzero second argument
  // also means area, or the paired rows would time different work.
  const int mode = st.range(1) != 0 ? cv::INTER_AREA : cv::INTER_LINEAR;
  for (auto _ : st) {
    cv::resize(src, dst, cv::Size(48, 48), 0, 0, mode);
    ov::bench::keep(dst.data);
  }
}
// Grey by the area resize: the 640x480 frame halved (range(0) == 0), or a face box of side
// range(0) scaled to 48x48.
cv::Mat areaGreySource(int side) { return side == 0 ? frame(CV_8UC1) : faceBox(CV_8UC1, side); }
// Goes with areaGreySource: both treat side 0 as the whole frame, so they must be called with the
// same side.
cv::Size areaGreyTarget(int side) { return side == 0 ? cv::Size(320, 240) : cv::Size(48, 48); }
void BM_ResizeAreaGrey_Ours(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  cv::Mat src = areaGreySource(side);
  const cv::Size to = areaGreyTarget(side);
  cv::Mat dst(to, CV_8UC1);
  // The sizes come from the Mats, since the source is 640 x 480 or a square box depending on the
  // argument.
  CImageRef<uint8_t> s(src.data, src.cols, src.rows), d(dst.data, to.width, to.height);
  for (auto _ : st) {
    resizeAreaGray8(s, d);
    ov::bench::keep(dst.data);
  }
}
void BM_ResizeAreaGrey_OpenCV(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  cv::Mat src = areaGreySource(side), dst;
  const cv::Size to = areaGreyTarget(side);
  for (auto _ : st) {
    cv::resize(src, dst, to, 0, 0, cv::INTER_AREA);
    ov::bench::keep(dst.data);
  }
  // The comparison below is written for the halved frame. With a face box dst holds only 48 x 48 =
  // 2304 bytes, far fewer than the 76800 compared.
  if (side != 0) return;
  // The same bytes as ours, checked once per run.
  cv::Mat ours(240, 320, CV_8UC1);
  {
    CImageRef<uint8_t> is(src.data, 640, 480), id(ours.data, 320, 240);
    resizeAreaGray8(is, id);
  }
  ov::bench::checkSameOnce(
      ov::bench::opencv128Copy() ? "resize_area_grey_opencv128" : "resize_area_grey_opencv",
      dst.data, ours.data, 320 * 240);
}

}  // namespace

namespace {

// Registers the rows of this copy: OpenCV's in both (the second copy's named _OpenCV128), ours
// only in the first.
void registerAll() {
  const bool cv128 = ov::bench::opencv128Copy();
  // Each of our rows is registered next to its OpenCV counterpart, so the pairs are adjacent in
  // the output.
  if (!cv128) benchmark::RegisterBenchmark("BM_WarpGrey_Ours", BM_WarpGrey_Ours);
  benchmark::RegisterBenchmark(cv128 ? "BM_WarpGrey_OpenCV128" : "BM_WarpGrey_OpenCV",
                               BM_WarpGrey_OpenCV);
  if (!cv128)
    benchmark::RegisterBenchmark("BM_WarpAffineBilinearGrey_Ours", BM_WarpAffineBilinearGrey_Ours);
  if (!cv128) benchmark::RegisterBenchmark("BM_WarpBGR_Ours", BM_WarpBGR_Ours);
  benchmark::RegisterBenchmark(cv128 ? "BM_WarpBGR_OpenCV128" : "BM_WarpBGR_OpenCV",
                               BM_WarpBGR_OpenCV);
  if (!cv128) benchmark::RegisterBenchmark("BM_ResizeGrey_Ours", BM_ResizeGrey_Ours);
  benchmark::RegisterBenchmark(cv128 ? "BM_ResizeGrey_OpenCV128" : "BM_ResizeGrey_OpenCV",
                               BM_ResizeGrey_OpenCV);
  if (!cv128) benchmark::RegisterBenchmark("BM_ResizeBGR_Ours", BM_ResizeBGR_Ours);
  benchmark::RegisterBenchmark(cv128 ? "BM_ResizeBGR_OpenCV128" : "BM_ResizeBGR_OpenCV",
                               BM_ResizeBGR_OpenCV);
  // Face boxes of 150 and 64 pixels, bilinear; the 150-pixel box by area.
  const std::vector<std::vector<int64_t>> crops = {{150, 64}, {0}};
  // The product of {150, 64} and {0} gives (150, 0) and (64, 0), and Args adds (150, 1): three
  // rows in total. The OpenCV registration below has to list the same arguments for the rows to
  // pair up.
  if (!cv128)
    benchmark::RegisterBenchmark("BM_ResizeBGRCrop_Ours", BM_ResizeBGRCrop_Ours)
        ->ArgsProduct(crops)
        ->Args({150, 1});
  benchmark::RegisterBenchmark(cv128 ? "BM_ResizeBGRCrop_OpenCV128" : "BM_ResizeBGRCrop_OpenCV",
                               BM_ResizeBGRCrop_OpenCV)
      ->ArgsProduct(crops)
      ->Args({150, 1});
  // The argument 0 is the halved frame, the one case whose bytes are also compared, and 150 is a
  // face box.
  if (!cv128)
    benchmark::RegisterBenchmark("BM_ResizeAreaGrey_Ours", BM_ResizeAreaGrey_Ours)
        ->Arg(0)
        ->Arg(150);
  benchmark::RegisterBenchmark(cv128 ? "BM_ResizeAreaGrey_OpenCV128" : "BM_ResizeAreaGrey_OpenCV",
                               BM_ResizeAreaGrey_OpenCV)
      ->Arg(0)
      ->Arg(150);
}

}  // namespace

int main(int argc, char** argv) {
  // Called first, while argv is still complete: benchmark::Initialize later strips the flags it
  // recognises.
  ov::bench::opencvRun128Copy(argv);
  // Keeps OpenCV from spreading a warp or resize over several threads, which would make its times
  // incomparable with ours.
  cv::setNumThreads(1);
  ov::bench::opencvNoteDispatch();
  // Must come before RunSpecifiedBenchmarks, as these rows are registered at run time and not by
  // static BENCHMARK macros.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
