// The face mask (112x112 and 640x480 frames) against cv::fillPoly of the same polygon, and the
// standardised planar blob of a 112x112 BGR patch against cv::dnn::blobFromImage plus
// cv::meanStdDev. One thread; OpenCV also limited to 128 bits ("_OpenCV128", a second copy of
// the program that runs first).
#include <benchmark/benchmark.h>
#include <cv_common.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <ov_bench.h>

#include <cmath>
#include <random>
#include <vector>

#include "live/blob.h"
#include "live/face_mask.h"
#include "live/scan_line.h"

namespace {

// A 106-point face filling about two thirds of the frame's height.
std::vector<cv_point3f_t> face(int w, int h) {
  const float cx = w * 0.5f, cy = h * 0.45f, r = h * 0.33f;
  std::vector<cv_point3f_t> p(106, cv_point3f_t{cx, cy, 0});
  for (int i = 0; i <= 32; ++i) {
    const double a = M_PI * i / 32.0;
    p[size_t(i)] = {cx - r * float(std::cos(a)), cy + r * float(std::sin(a)), 0};
  }
  p[43] = {cx, cy - 0.1f * r, 0};
  p[49] = {cx, cy + 0.3f * r, 0};
  p[74] = {cx - 0.6f * r, cy - 0.2f * r, 0};
  p[77] = {cx + 0.6f * r, cy - 0.2f * r, 0};
  return p;
}

int widthOf(int64_t arg) { return arg == 112 ? 112 : 640; }
int heightOf(int64_t arg) { return arg == 112 ? 112 : 480; }

void BM_FaceMask_Ours(benchmark::State& st) {
  const int w = widthOf(st.range(0)), h = heightOf(st.range(0));
  std::vector<cv_point3f_t> pts = face(w, h);
  cv_landmarks_t lm{};
  lm.points_array = pts.data();
  lm.points_count = 106;
  cv_image_t* mask = nullptr;
  cv_image_allocate(w, h, CV_PIX_FMT_GRAY8, &mask);
  for (auto _ : st) {
    live::buildFaceMask(&lm, mask);
    ov::bench::keep(mask->data);
  }
  cv_image_release(mask);
}

// The fill alone, from the same 51 vertices.
void BM_FaceMaskFill_Ours(benchmark::State& st) {
  const int w = widthOf(st.range(0)), h = heightOf(st.range(0));
  std::vector<cv_point3f_t> pts = face(w, h);
  cv_landmarks_t lm{};
  lm.points_array = pts.data();
  lm.points_count = 106;
  const std::vector<live::Point2f> poly = live::faceMaskPolygon(&lm);
  cv_image_t* mask = nullptr;
  cv_image_allocate(w, h, CV_PIX_FMT_GRAY8, &mask);
  for (auto _ : st) {
    live::ScanLine s(h, w);
    for (const live::Point2f& v : poly) s.AddVertex(v);
    s.Fill(mask);
    ov::bench::keep(mask->data);
  }
  cv_image_release(mask);
}

void BM_FaceMask_OpenCV(benchmark::State& st) {
  const int w = widthOf(st.range(0)), h = heightOf(st.range(0));
  std::vector<cv_point3f_t> pts = face(w, h);
  cv_landmarks_t lm{};
  lm.points_array = pts.data();
  lm.points_count = 106;
  std::vector<cv::Point> poly;
  for (const live::Point2f& v : live::faceMaskPolygon(&lm)) poly.emplace_back(int(v.x), int(v.y));
  const std::vector<std::vector<cv::Point>> polys{poly};
  cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
  for (auto _ : st) {
    cv::fillPoly(mask, polys, cv::Scalar(255));
    ov::bench::keep(mask.data);
  }
}

cv::Mat patch() {
  cv::Mat m(112, 112, CV_8UC3);
  std::mt19937 gen(1);
  for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
    m.data[i] = static_cast<uint8_t>(gen() >> 24);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
  return m;
}

void BM_PlanarBlobStd_Ours(benchmark::State& st) {
  cv::Mat m = patch();
  cv_image_t img{m.data, CV_PIX_FMT_BGR888, 112, 112, 336, {0, 0}};
  std::vector<float> blob;
  for (auto _ : st) {
    live::imageToPlanarBlob(&img, &blob, true);
    ov::bench::keep(blob.data());
  }
}

void BM_PlanarBlobStd_OpenCV(benchmark::State& st) {
  cv::Mat m = patch();
  cv::Mat blob;
  cv::Scalar mean, sd;
  for (auto _ : st) {
    cv::dnn::blobFromImage(m, blob);
    cv::meanStdDev(m, mean, sd);
    ov::bench::keep(blob.data);
    benchmark::DoNotOptimize(sd);
  }
}

void registerAll() {
  const bool cv128 = ov::bench::opencv128Copy();
  for (int64_t size : {112, 640}) {
    if (!cv128) {
      benchmark::RegisterBenchmark("BM_FaceMask_Ours", BM_FaceMask_Ours)->Arg(size);
      benchmark::RegisterBenchmark("BM_FaceMaskFill_Ours", BM_FaceMaskFill_Ours)->Arg(size);
    }
    benchmark::RegisterBenchmark(cv128 ? "BM_FaceMask_OpenCV128" : "BM_FaceMask_OpenCV",
                                 BM_FaceMask_OpenCV)
        ->Arg(size);
  }
  if (!cv128) benchmark::RegisterBenchmark("BM_PlanarBlobStd_Ours", BM_PlanarBlobStd_Ours);
  benchmark::RegisterBenchmark(cv128 ? "BM_PlanarBlobStd_OpenCV128" : "BM_PlanarBlobStd_OpenCV",
                               BM_PlanarBlobStd_OpenCV);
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
