#include "ovsdk/AlignerOcclusion.h"

#include <android/log.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "AffineTransform2D.h"
#include "CaffeModel.h"
#include "ModelLoader.h"
#include "cv_common_model.h"
#include "ov/json.h"
#include "ovsdk/Common/FacePatchWarp.h"
#include "ovsdk/Common/ProjectiveMap.h"
#include "ovsdk/Common/Exception.h"

namespace ovsdk {
namespace {

constexpr int32_t kUnsupported = -8;  // CV_ERR_UNSUPPORTED

// The check messages of a pack whose network does not fit the settings; the construction or
// the pass then fails instead of ending the process.
void logCheck(int line, const char* expr) {
  __android_log_print(ANDROID_LOG_INFO, "imagefw_android", "WARNING [%s:%d]: Assert failed: %s\n",
                      "sdk_common/src/ovsdk/AlignerOcclusion", line, expr);
}

bool paramCallback(const std::string&, std::istream& in, void* user) {
  return parseAlignerParam(static_cast<AlignerOcclusion*>(user), in);
}

bool allResults(AlignmentResult** results, int n) {
  if (results == nullptr) return false;
  for (int i = 0; i < n; ++i)
    if (results[i] == nullptr) return false;
  return true;
}

void clearAll(AlignmentResult** results, int n) {
  for (int i = 0; i < n; ++i) clearAlignmentResult(*results[i]);
}

bool finitePoints(const std::vector<Point3f>& pts) {
  for (const Point3f& p : pts)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// The blob holds at least n values (and data for them).
bool holds(const protector::ShadowBlob& b, int64_t n) {
  return n <= 0 || (b.data != nullptr && int64_t(b.count) >= n);
}

int channels(const protector::ShadowBlob& b) { return b.shape.size() >= 2 ? b.shape[1] : 0; }

}  // namespace

bool parseAlignerParam(AlignerOcclusion* a, std::istream& in) {
  if (a == nullptr) return false;
  ov::Json j;
  if (!cv_common_parse_settings(in, &j)) return false;
  const std::vector<ov::Json> pose = j["mean_pose"].array_items();
  a->mean_pose.resize(pose.size());
  for (size_t i = 0; i < pose.size(); ++i) {
    a->mean_pose[i].x = static_cast<float>(pose[i][size_t(0)].number_value());
    a->mean_pose[i].y = static_cast<float>(pose[i][size_t(1)].number_value());
  }
  a->crop_ratio = static_cast<float>(j["crop_ratio"].number_value());
  if (j["has_score"].is_bool()) a->has_score = j["has_score"].bool_value();
  if (j["has_occlusion"].is_bool()) a->has_occlusion = j["has_occlusion"].bool_value();
  if (j["has_roi"].is_bool() && j["has_roi"].bool_value()) a->roi_count = 3;
  if (j["roi_scale"].is_number()) a->roi_scale = static_cast<float>(j["roi_scale"].number_value());
  if (j["top_layer"].is_string()) a->top_layer = j["top_layer"].string_value();
  return true;
}

AlignerOcclusion::AlignerOcclusion(protector::ModelPack* pack, bool stop)
    : stop_at_top_layer(stop ? 1 : 0) {
  try {
    if (!protector::LoadCustomModelByName(pack, "param", paramCallback, this))
      throw core::CV_Common_Exception(kUnsupported);
    // ROI points are given on a grid of this side: it divides.
    if (!(roi_scale > 0.0f)) throw core::CV_Common_Exception(kUnsupported);
    protector::Model* m = protector::LoadModelByName(pack, "align", false);
    net = dynamic_cast<protector::CaffeModel*>(m);
    if (net == nullptr) {
      delete m;
      throw core::CV_Common_Exception(kUnsupported);
    }
    const std::vector<int> in = net->GetInputShape(0);
    input_channels = in[1];
    input_height = in[2];
    input_width = in[3];
    if (input_channels != 1) throw core::CV_Common_Exception(kUnsupported);
    landmark_count = point_count = net->GetOutputShape(0)[1] / 2;
    for (int k = 0; k < roi_count; ++k) {
      const unsigned b = unsigned(has_score) + unsigned(has_occlusion) + 1u + 2u * unsigned(k);
      const std::vector<int> box = net->GetOutputShape(b), pts = net->GetOutputShape(b + 1);
      if (box[1] != 5) {
        logCheck(__LINE__, "roi_param_dim[1] == 5");
        throw core::CV_Common_Exception(kUnsupported);
      }
      if (pts[0] != box[0]) {
        logCheck(__LINE__, "roi_point_dim[0] == roi_param_dim[0]");
        throw core::CV_Common_Exception(kUnsupported);
      }
      point_count += pts[1] / 2;
    }
  } catch (...) {
    delete net;
    net = nullptr;
    throw;
  }
}

AlignerOcclusion::~AlignerOcclusion() { delete net; }

AlignOutputLayout AlignerOcclusion::Layout() const {
  AlignOutputLayout l;
  l.landmark_count = landmark_count;
  l.use_3d_landmarks = use_3d_landmarks;
  l.has_score = has_score;
  l.has_occlusion = has_occlusion;
  l.roi_count = roi_count;
  l.roi_scale = roi_scale;
  l.point_count = point_count;
  return l;
}

bool decodeAlignOutputs(const std::vector<protector::ShadowBlob>& outs, int N,
                        const AlignOutputLayout& l, bool end_layer, AlignmentResult** results) {
  auto fail = [&](int line, const char* expr) {
    if (expr) logCheck(line, expr);
    clearAll(results, N);
    return false;
  };
  if (N < 1) return true;
  const size_t blob_count =
      1u + size_t(l.has_score) + size_t(l.has_occlusion) + 2u * size_t(l.roi_count);
  if (outs.size() != blob_count) return fail(__LINE__, "output_blobs.size() == blob_count");
  if (outs[0].shape.empty() || outs[0].num() != N)
    return fail(__LINE__, "output_blobs[0].num() == target_count");
  const int64_t L = l.landmark_count < 0 ? 0 : l.landmark_count;
  const int per = l.use_3d_landmarks ? 3 : 2;
  if (!holds(outs[0], N * L * per)) return fail(__LINE__, nullptr);
  const size_t so = 1u, oo = 1u + size_t(l.has_score), b0 = oo + size_t(l.has_occlusion);
  if (l.has_score && !holds(outs[so], 2 * int64_t(N))) return fail(__LINE__, nullptr);
  if (l.has_occlusion && !holds(outs[oo], 2 * N * L)) return fail(__LINE__, nullptr);
  std::vector<int64_t> nk;
  int64_t P = L;
  if (!end_layer) {
    for (int k = 0; k < l.roi_count; ++k) {
      const protector::ShadowBlob &box = outs[b0 + 2 * k], &pts = outs[b0 + 2 * k + 1];
      const int64_t n = channels(pts) / 2;
      if (n < 0 || !holds(box, 5 * int64_t(N)) || !holds(pts, 2 * N * n))
        return fail(__LINE__, nullptr);
      nk.push_back(n);
      P += n;
    }
    // The point lists were sized from the network's shapes at construction.
    if (P != l.point_count) return fail(__LINE__, nullptr);
  }
  for (int i = 0; i < N; ++i) {
    AlignmentResult& r = *results[i];
    r.points.assign(size_t(P), Point3f());
    const float* o0 = outs[0].data;
    for (int64_t j = 0; j < L; ++j) {
      const float* v = o0 + per * (i * L + j);
      r.points[size_t(j)].x = v[0];
      r.points[size_t(j)].y = v[1];
      if (per == 3) r.points[size_t(j)].z = v[2];
    }
    r.score = l.has_score ? outs[so].data[2 * i] : 1.0f;
    if (l.has_occlusion) {
      r.occlusion.assign(size_t(P), 1);
      const float* o = outs[oo].data;
      for (int64_t j = 0; j < L; ++j) {
        const float p0 = o[2 * (i * L + j)], p1 = o[2 * (i * L + j) + 1];
        r.occlusion[size_t(j)] = p0 > p1 ? 0 : 1;
      }
    }
    int64_t at = L;
    for (size_t k = 0; k < nk.size(); ++k) {
      const float* box = outs[b0 + 2 * k].data + 5 * i;
      const float* uv = outs[b0 + 2 * k + 1].data + 2 * i * nk[k];
      const float x1 = box[1], y1 = box[2], x2 = box[3], y2 = box[4];
      for (int64_t p = 0; p < nk[k]; ++p) {
        const float u = uv[2 * p], v = uv[2 * p + 1];
        Point3f& q = r.points[size_t(at + p)];
        q.x =
            k == 2 ? x1 + (x2 - x1) * (1.0f - u / l.roi_scale) : x1 + (x2 - x1) * (u / l.roi_scale);
        q.y = y1 + (v / l.roi_scale) * (y2 - y1);
      }
      at += nk[k];
    }
    if (!finitePoints(r.points) || !std::isfinite(r.score)) clearAlignmentResult(r);
  }
  return true;
}

void mapResultsToImage(const std::vector<PatchTransform>& transforms, AlignmentResult** results) {
  for (size_t i = 0; i < transforms.size(); ++i) {
    AlignmentResult& r = *results[i];
    const PatchTransform& t = transforms[i];
    // A face without a patch has no points in the image: its patch points are not its own.
    if (!t.cut) {
      clearAlignmentResult(r);
      continue;
    }
    std::vector<Point3f> mapped(r.points);
    for (Point3f& p : mapped) mapPoint(t.forward, p.x, p.y, p.x, p.y);
    if (!finitePoints(mapped)) {
      clearAlignmentResult(r);
      continue;
    }
    r.patch_points.swap(r.points);
    r.points.swap(mapped);
    r.matrix.assign(t.inverse, t.inverse + 9);
  }
}

float realignRatio(const PatchTransform& cur, const PatchTransform& cand, int W, int H) {
  float a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
  mapPoint(cur.forward, 0.0f, 0.0f, a0x, a0y);
  mapPoint(cur.forward, float(W), float(H), a1x, a1y);
  mapPoint(cand.forward, 0.0f, 0.0f, b0x, b0y);
  mapPoint(cand.forward, float(W), float(H), b1x, b1y);
  const float d1 = std::sqrt((a0x - b0x) * (a0x - b0x) + (a0y - b0y) * (a0y - b0y));
  const float d2 = std::sqrt((a1x - b1x) * (a1x - b1x) + (a1y - b1y) * (a1y - b1y));
  const float ex = a0x - a1x, ey = a0y - a1y;
  const double d3 = std::sqrt(static_cast<double>(ex * ex + ey * ey));
  return (d1 + d2) / static_cast<float>(d3 + 0.001);
}

void AlignerOcclusion::MapToImage(const std::vector<PatchTransform>& transforms,
                                  AlignmentResult** results) {
  mapResultsToImage(transforms, results);
}

bool AlignerOcclusion::RunNet(float* patches, int N, AlignmentResult** results) {
  protector::ShadowBlob input(patches, N, input_channels, input_height, input_width,
                              protector::BLOB_RESHAPE_SHAPE, true);
  const char* end = stop_at_top_layer && !top_layer.empty() ? top_layer.c_str() : nullptr;
  const std::vector<protector::ShadowBlob> outs = net->Run({input}, nullptr, end);
  return decodeAlignOutputs(outs, N, Layout(), end != nullptr, results);
}

void AlignerOcclusion::AlignByRect(const cv_image_t* image, const std::vector<cv_rect_t>& rects,
                                   AlignmentResult** results, int rotation) {
  const int n = static_cast<int>(rects.size());
  if (n < 1 || rects.size() > size_t(INT32_MAX) || !allResults(results, n)) return;
  if (!isGreySource(image)) return clearAll(results, n);
  const imgbase::CImageRef<uint8_t> img(image->data, image->width, image->height, image->stride);
  std::vector<PatchTransform> transforms(rects.size());
  std::vector<float> buffer;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
    return clearAll(results, n);
  if (!ExtractFacePatches(buffer, img, rects, input_width, input_height, crop_ratio, &transforms,
                          rotation))
    return clearAll(results, n);
  if (!RunNet(buffer.data(), n, results)) return;
  MapToImage(transforms, results);
}

void AlignerOcclusion::AlignByPose(const cv_image_t* image, AlignmentResult** results, int count) {
  if (count < 1 || !allResults(results, count)) return;
  std::vector<std::vector<Point3f>> earlier(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    earlier[size_t(i)].swap(results[i]->points);
    results[i]->points.clear();
  }
  if (!isGreySource(image)) return clearAll(results, count);
  const imgbase::CImageRef<uint8_t> img(image->data, image->width, image->height, image->stride);
  const int W = input_width, H = input_height;
  const int64_t plane = int64_t(W) * H;
  if (W < 1 || H < 1 || plane * count > (int64_t(1) << 28)) return clearAll(results, count);

  std::vector<PatchTransform> transforms(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::vector<float>& m = results[i]->matrix;
    float inv[9];
    if (m.size() == 9 && invertMatrix3x3(m.data(), inv)) {
      std::memcpy(transforms[size_t(i)].inverse, m.data(), sizeof inv);
      std::memcpy(transforms[size_t(i)].forward, inv, sizeof inv);
    }
  }
  const float t = GetRealignThreshold();
  std::vector<float> buffer(static_cast<size_t>(plane * count));
  std::vector<uint8_t> bytes(static_cast<size_t>(plane));
  imgbase::CImageRef<uint8_t> patch(bytes.data(), W, H, W);
  for (int i = 0; i < count; ++i) {
    const std::vector<Point3f>& pts = earlier[size_t(i)];
    const size_t k = std::min(pts.size(), mean_pose.size());
    // Fewer than two pairs, or a fit without a finite inverse, cannot move the crop.
    if (k >= 2 && k <= size_t(1) << 24) {
      std::vector<float> src(2 * k), dst(2 * k);
      for (size_t j = 0; j < k; ++j) {
        src[2 * j] = pts[j].x;
        src[2 * j + 1] = pts[j].y;
        dst[2 * j] = mean_pose[j].x;
        dst[2 * j + 1] = mean_pose[j].y;
      }
      PatchTransform cand;
      imgbase::estimateSimilarity2D(src.data(), dst.data(), int(k), cand.inverse, cand.forward);
      bool ok = true;
      for (int e = 0; e < 9; ++e)
        ok = ok && std::isfinite(cand.inverse[e]) && std::isfinite(cand.forward[e]);
      const float s = cand.inverse[0] * cand.inverse[0] + cand.inverse[1] * cand.inverse[1];
      if (ok && s > 0.0f && std::isfinite(s) && t < realignRatio(transforms[size_t(i)], cand, W, H))
        transforms[size_t(i)] = cand;
    }
    warpPerspectiveBilinear(img, patch, transforms[size_t(i)].forward, nullptr);
    standardizePatch(bytes.data(), W, H, buffer.data() + size_t(i) * size_t(plane));
  }
  if (!RunNet(buffer.data(), count, results)) return;
  MapToImage(transforms, results);
}

}  // namespace ovsdk
