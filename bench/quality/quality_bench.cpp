// ovmobile_faceunlock_quality_detect on a 640x480 NV21 frame, one thread: the group of all
// eight filters and each filter alone; computeSharpness and computeBrightness against the same
// steps through OpenCV (crop, resize, cv::Laplacian with BORDER_REFLECT_101, cv::cvtColor,
// cv::mean / cv::meanStdDev) in the same run.
#include <ovfaceunlock.h>
#include <quality/QualityMeasures.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ov_bench.h"

namespace {

// The face boxes below are centred on a literal (320, 240), so a change of size here needs those
// changed too.
constexpr int W = 640, H = 480;

// A textured NV21 frame (luma and chroma from a fixed generator).
std::vector<uint8_t>& frame() {
  // Filled once, on first use, then shared. Pointers into it stay valid for the whole run because
  // the vector is never resized afterwards.
  static std::vector<uint8_t> f = [] {
    // NV21 takes 1.5 bytes per pixel: 307200 of luma followed by 153600 of interleaved chroma,
    // 460800 in all.
    std::vector<uint8_t> v(W * H * 3 / 2);
    uint32_t s = 1;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. The
        // high bits are the ones used below, as the low bits of such a generator repeat quickly.
        s = s * 1664525u + 1013904223u;
        // A diagonal ramp of 0 to 127 plus noise of 0 to 63 from the top six bits. The sum is at
        // most 190, so it never wraps a byte.
        v[y * W + x] = static_cast<uint8_t>(((x * 3 + y * 5) & 127) + (s >> 26));
      }
    for (size_t i = W * H; i < v.size(); ++i) {
      s = s * 1664525u + 1013904223u;
      // Chroma stays within 112 to 143, close to the neutral 128, so the colours are weak.
      v[i] = static_cast<uint8_t>(112 + (s >> 27));
    }
    return v;
  }();
  return f;
}

cv_image_t record() {
  cv_image_t r{};
  r.data = frame().data();
  r.pixel_format = CV_PIX_FMT_NV21;
  r.width = W;
  r.height = H;
  // Rows have no padding, so the stride equals the width.
  r.stride = W;
  return r;
}

// A face in the middle of the frame: box side st.range(0), 106 points, all visible.
struct BenchFace {
  // Points into the two vectors below, so a BenchFace has to stay alive for as long as its record
  // is in use, and a copy would still refer to the first object's arrays.
  cv_detected_face_t rec{};
  std::vector<cv_point3f_t> points = std::vector<cv_point3f_t>(106);
  std::vector<unsigned char> flags = std::vector<unsigned char>(106, 1);
  explicit BenchFace(int side) {
    // Two corners, not a corner and a size: side 200 gives 220, 140, 420, 340.
    rec.rect = {320 - side / 2, 240 - side / 2, 320 - side / 2 + side, 240 - side / 2 + side};
    rec.yaw = 3;
    rec.pitch = -4;
    // A grid of ten columns, 4 pixels apart, using integer division for the row. Point 57 lands at
    // (328, 240).
    for (int i = 0; i < 106; ++i) points[i] = {300.0f + i % 10 * 4, 220.0f + i / 10 * 4, 0};
    // These five replace grid positions, so they have to come after the loop. Points 74 and 77 sit
    // level and 20 pixels apart, evenly about x = 320, while 49, 87 and 93 lie on that line.
    points[49] = {320, 260, 0};
    points[74] = {310, 240, 0};
    points[77] = {330, 240, 0};
    points[87] = {320, 270, 0};
    points[93] = {320, 275, 0};
    rec.landmarks.points_array = points.data();
    rec.landmarks.occlusion = flags.data();
    rec.landmarks.points_count = 106;
  }
};

// Every filter passes on this face, so the group runs all eight.
const std::vector<QualityFilterConfig> kAll = {{1, -20, 20},    {2, -20, 20},  {4, 0, 0.5f},
                                               {8, 0.1f, 0.9f}, {16, 0, 0.5f}, {32, 0.05f, 0.95f},
                                               {64, 0.0f, 0},   {128, 0, 0.9f}};

void BM_Group8(benchmark::State& st) {
  BenchFace face(200);
  float scores[8];
  int result = 0;
  for (auto _ : st) {
    const int rc = ovmobile_faceunlock_quality_detect(
        kAll.data(), 8, frame().data(), CV_PIX_FMT_NV21, W, H, W, &face.rec, scores, &result);
    benchmark::DoNotOptimize(rc);
    ov::bench::keep(scores);
  }
  // Checks the verdict of the last iteration. A face that failed a filter might not give the time
  // of the full group, so the row is reported as an error.
  if (result != 1) st.SkipWithError("the face did not pass every filter");
}

void BM_Filter(benchmark::State& st) {
  // The argument is an index into kAll, not a filter type: index 3 picks type 8. The label set at
  // the end shows the type in the output.
  const QualityFilterConfig& c = kAll[static_cast<size_t>(st.range(0))];
  BenchFace face(200);
  float score = 0;
  int result = 0;
  for (auto _ : st) {
    const int rc = ovmobile_faceunlock_quality_detect(&c, 1, frame().data(), CV_PIX_FMT_NV21, W, H,
                                                      W, &face.rec, &score, &result);
    benchmark::DoNotOptimize(rc);
    ov::bench::keep(&score);
  }
  st.SetLabel("type " + std::to_string(c.type));
}

// OpenCV's form, a corner and a size: side 150 gives (245, 165, 150, 150). Callers of our
// functions turn it into two corners by adding the width and height.
cv::Rect box(int side) { return cv::Rect(320 - side / 2, 240 - side / 2, side, side); }

// ---- sharpness: crop, scale to 100x100 (NV21), Laplacian, moments, mapping ----

void BM_Sharpness_Ours(benchmark::State& st) {
  const cv::Rect r = box(static_cast<int>(st.range(0)));
  const cv_image_t im = record();
  float score = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(
        ov_mobile::computeSharpness(&im, r.x, r.y, r.x + r.width, r.y + r.height, &score));
    ov::bench::keep(&score);
  }
}

// Maps the Laplacian's standard deviation to a score: two thirds of the scaled logarithm plus
// about 0.467, capped at 1. A sigma of 0 gives 0.467, 10 gives about 0.796, and the cap is reached
// near 47.8.
float mapSigma(double mean, double sigma) {
  (void)mean;
  const float t = static_cast<float>(std::log(1.0 + sigma) / 4.859812404361672);
  const float u = (t + t) / 3.0f;
  return std::fmin(1.0f, static_cast<float>(static_cast<double>(u) + 0.8 - 0.3333333333333333));
}

void BM_Sharpness_OpenCV(benchmark::State& st) {
  const cv::Rect r = box(static_cast<int>(st.range(0)));
  cv::Mat y(H, W, CV_8UC1, frame().data());
  // Half the size in both directions with two bytes per pixel, so a chroma row is 640 bytes, the
  // same as a luma row.
  cv::Mat vu(H / 2, W / 2, CV_8UC2, frame().data() + W * H);
  // Halved with integer division: the 150-pixel box at (245, 165) becomes 75 x 75 at (122, 82).
  const cv::Rect rc(r.x / 2, r.y / 2, r.width / 2, r.height / 2);
  cv::Mat cy, cvu, sy, svu, lap;
  float score = 0;
  for (auto _ : st) {
    // The NV21 crop (both planes), its scale to 100x100, the Laplacian of the luma.
    y(r).copyTo(cy);
    vu(rc).copyTo(cvu);
    // A 100-pixel box already has the target size. In that case sy only shares the buffer of cy
    // and nothing is scaled.
    if (r.width != 100 || r.height != 100) {
      cv::resize(cy, sy, cv::Size(100, 100), 0, 0, cv::INTER_LINEAR);
      // The scaled chroma does not enter the score. It is there so that this row does the work of
      // scaling a whole NV21 image.
      cv::resize(cvu, svu, cv::Size(50, 50), 0, 0, cv::INTER_LINEAR);
    } else {
      sy = cy;
    }
    // With an aperture of 1 this is the four neighbours minus four times the centre, saturated to
    // 8 bits. A centre of 100 among 110s gives 40, but 110 among 100s gives -40, which is stored
    // as 0.
    cv::Laplacian(sy, lap, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    score = mapSigma(mean[0], dev[0]);
    ov::bench::keep(&score);
  }
  // Our moments equal OpenCV's Laplacian on the same plane, checked once per run.
  const ov_mobile::PlaneMoments ours = ov_mobile::laplacianMoments(sy.data, 100, 100, sy.step);
  // Uses sy and lap as the last iteration left them. Comparing integer sums rather than a score
  // makes the check exact, with no rounding to allow for.
  ov_mobile::PlaneMoments theirs = {0, 0};
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      const uint64_t v = lap.at<uint8_t>(i, j);
      theirs.sum += v;
      theirs.sumSquares += v * v;
    }
  // The name carries the box width and the OpenCV mode, which keeps the checks of different rows
  // apart.
  ov::bench::checkSameOnce(
      std::string(ov::bench::opencv128Copy() ? "laplacian_opencv128_" : "laplacian_opencv_") +
          std::to_string(r.width),
      &ours, &theirs, sizeof ours);
}

// ---- the Laplacian moments alone, on one 100x100 plane ----

void BM_LaplacianMoments_Ours(benchmark::State& st) {
  // Starts at row 190, column 270, so the 100 x 100 block is centred on (320, 240). It is read in
  // place with the frame's stride.
  const uint8_t* p = frame().data() + 190 * W + 270;
  for (auto _ : st) {
    ov_mobile::PlaneMoments m = ov_mobile::laplacianMoments(p, 100, 100, W);
    benchmark::DoNotOptimize(m);
  }
}

void BM_LaplacianMoments_OpenCV(benchmark::State& st) {
  // A header over the same block as in our row; no pixels are copied.
  cv::Mat plane(100, 100, CV_8UC1, frame().data() + 190 * W + 270, W);
  cv::Mat lap;
  for (auto _ : st) {
    cv::Laplacian(plane, lap, CV_8U, 1, 1, 0, cv::BORDER_REFLECT_101);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    benchmark::DoNotOptimize(dev[0]);
  }
}

// ---- brightness: whole frame in place, or a box through BGR and back ----

void BM_Brightness_Ours(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  // A side of 0 stands for the whole frame.
  const cv::Rect r = side == 0 ? cv::Rect(0, 0, W, H) : box(side);
  const cv_image_t im = record();
  float score = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(
        ov_mobile::computeBrightness(&im, r.x, r.y, r.x + r.width, r.y + r.height, &score));
    ov::bench::keep(&score);
  }
}

void BM_Brightness_OpenCV(benchmark::State& st) {
  const int side = static_cast<int>(st.range(0));
  // One channel and 720 rows, luma above chroma, which is the layout cvtColor expects for NV21.
  cv::Mat nv21(H * 3 / 2, W, CV_8UC1, frame().data());
  cv::Mat bgr, crop, yuv;
  double score = 0;
  for (auto _ : st) {
    if (side == 0) {
      score = cv::mean(nv21.rowRange(0, H))[0] / 255.0;
    } else {
      // OpenCV has no NV21 encoder: I420 is the same work (a luma plane and 2x2 chroma).
      cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
      // The I420 conversion needs an even width and height, so a new box side has to be even.
      bgr(box(side)).copyTo(crop);
      cv::cvtColor(crop, yuv, cv::COLOR_BGR2YUV_I420);
      // I420 output has 1.5 times as many rows as the picture: 300 for side 200. Only the first
      // 200 are luma, and the mean must leave out the rest.
      score = cv::mean(yuv.rowRange(0, side))[0] / 255.0;
    }
    ov::bench::keep(&score);
  }
}

void registerAll() {
  // The 128-bit limit concerns OpenCV alone, so our rows are registered only in the ordinary copy.
  const bool cv128 = ov::bench::opencv128Copy();
  if (!cv128) {
    benchmark::RegisterBenchmark("BM_Group8", BM_Group8)->Unit(benchmark::kMicrosecond);
    // Both ends are included, giving one row for each of the eight entries of kAll.
    benchmark::RegisterBenchmark("BM_Filter", BM_Filter)
        ->DenseRange(0, 7)
        ->Unit(benchmark::kMicrosecond);
    // Sides 200 and 150 are scaled down to 100, while 100 takes the path without a resize.
    benchmark::RegisterBenchmark("BM_Sharpness_Ours", BM_Sharpness_Ours)
        ->Arg(200)
        ->Arg(150)
        ->Arg(100)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_LaplacianMoments_Ours", BM_LaplacianMoments_Ours)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Brightness_Ours", BM_Brightness_Ours)
        ->Arg(0)
        ->Arg(200)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark(cv128 ? "BM_Sharpness_OpenCV128" : "BM_Sharpness_OpenCV",
                               BM_Sharpness_OpenCV)
      ->Arg(200)
      ->Arg(150)
      ->Arg(100)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(
      cv128 ? "BM_LaplacianMoments_OpenCV128" : "BM_LaplacianMoments_OpenCV",
      BM_LaplacianMoments_OpenCV)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(cv128 ? "BM_Brightness_OpenCV128" : "BM_Brightness_OpenCV",
                               BM_Brightness_OpenCV)
      ->Arg(0)
      ->Arg(200)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before benchmark::Initialize, which removes the flags it recognises from argv, so the
  // call still sees the full command line.
  ov::bench::opencvRun128Copy(argv);
  cv::setNumThreads(1);
  ov::bench::opencvNoteDispatch();
  // Rows must exist before RunSpecifiedBenchmarks, which runs only what is registered by then.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
