#include "ovsdk/Common/AlignerBase.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "Standardize.h"
#include "ov/float_to_int.h"
#include "ovsdk/Common/FacePatchWarp.h"
#include "ovsdk/Common/ProjectiveMap.h"

namespace ovsdk {
namespace {

// Toward zero, saturated at the int32 range; NaN gives 0.
int32_t truncSaturate(float v) {
  int32_t out = 0;
  ov::clampToInt(v, INT32_MIN, INT32_MAX, &out);
  return out;
}

// Toward zero; false when the value does not truncate into the int range (the limit by which
// the detector writes its boxes).
bool truncCorner(float v, float& out) {
  int32_t t;
  if (!ov::truncToInt(v, &t)) return false;
  out = static_cast<float>(t);
  return true;
}

// Byte count of n floats, within 1 GiB.
bool floatBufferFits(int64_t n) { return n >= 0 && n <= (int64_t(1) << 28); }

}  // namespace

PatchTransform::PatchTransform() {
  std::memcpy(forward, kIdentity3x3, sizeof forward);
  std::memcpy(inverse, kIdentity3x3, sizeof inverse);
}

bool invertMatrix3x3(const float* m, float* out) {
  float c[9];
  c[0] = m[4] * m[8] - m[5] * m[7];
  c[1] = m[2] * m[7] - m[1] * m[8];
  c[2] = m[1] * m[5] - m[2] * m[4];
  c[3] = m[5] * m[6] - m[3] * m[8];
  c[4] = m[0] * m[8] - m[2] * m[6];
  c[5] = m[2] * m[3] - m[0] * m[5];
  c[6] = m[3] * m[7] - m[4] * m[6];
  c[7] = m[1] * m[6] - m[0] * m[7];
  c[8] = m[0] * m[4] - m[1] * m[3];
  const float det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
  if (!std::isfinite(det) || det == 0.0f) return false;
  float r[9];
  for (int i = 0; i < 9; ++i) {
    r[i] = c[i] / det;
    if (!std::isfinite(r[i])) return false;
  }
  std::memcpy(out, r, sizeof r);
  return true;
}

void applyPatchTransform(const PatchTransform& t, const std::vector<Point3f>& src,
                         std::vector<Point3f>& dst, bool forward) {
  const float* m = forward ? t.forward : t.inverse;
  std::vector<Point3f> out(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    mapPoint(m, src[i].x, src[i].y, out[i].x, out[i].y);
    out[i].z = src[i].z;
  }
  dst.swap(out);
}

void fitFaceBox(FaceBoxRecord& rec, int width, int height) {
  float minx = static_cast<float>(width - 1), miny = static_cast<float>(height - 1);
  float maxx = 0.0f, maxy = 0.0f;
  for (const Point3f& p : rec.points) {
    if (p.x < minx) minx = p.x;
    if (p.x > maxx) maxx = p.x;
    if (p.y < miny) miny = p.y;
    if (p.y > maxy) maxy = p.y;
  }
  float w = maxx - minx, h = maxy - miny;
  if (w > h) {
    miny -= (w - h) / 2;
    maxy += (w - h) / 2;
    h = w;
  } else if (h > w) {
    minx -= (h - w) / 2;
    maxx += (h - w) / 2;
    w = h;
  }
  if (rec.points.size() < 22) {
    minx -= w / 4;
    maxx += w / 4;
    miny -= h / 4;
    maxy += h / 4;
  }
  rec.left = truncSaturate(minx);
  rec.top = truncSaturate(miny);
  rec.right = truncSaturate(maxx);
  rec.bottom = truncSaturate(maxy);
}

void AlignerBase::FitFaceBoxes(FaceBoxRecord* records, int count, int width, int height) {
  if (records == nullptr) return;
  for (int i = 0; i < count; ++i) fitFaceBox(records[i], width, height);
}

void standardizePatch(const uint8_t* patch, int W, int H, float* out) {
  // The standardisation divides exactly on a head before the first 16-byte boundary and by a
  // reciprocal estimate after it, so its bits follow the address. Patches are standardised on
  // a 16-byte boundary, in place or in scratch, so a face gives the same input wherever its
  // slot of a batch lies and whatever alignment the allocator gave the batch.
  if (W < 1 || H < 1) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if ((reinterpret_cast<uintptr_t>(out) & 15u) == 0) {
    imgbase::convertU8ToFloat(patch, out, W, H);
    imgbase::standardizeVector(out, W * H);
    return;
  }
  std::vector<float> room(n + 3);
  float* scratch = room.data();
  while ((reinterpret_cast<uintptr_t>(scratch) & 15u) != 0) ++scratch;
  imgbase::convertU8ToFloat(patch, scratch, W, H);
  imgbase::standardizeVector(scratch, W * H);
  std::memcpy(out, scratch, n * sizeof(float));
}

bool ExtractFacePatches(std::vector<float>& buffer, const imgbase::CImageRef<uint8_t>& image,
                        const std::vector<cv_rect_t>& rects, int W, int H, float crop_ratio,
                        std::vector<PatchTransform>* transforms, int rotation) {
  buffer.clear();
  const int64_t plane = int64_t(W) * H;
  if (W < 1 || H < 1 || !floatBufferFits(plane) || !floatBufferFits(plane * int64_t(rects.size())))
    return false;
  if (transforms != nullptr && transforms->size() < rects.size()) return false;
  buffer.assign(static_cast<size_t>(plane) * rects.size(), 0.0f);
  std::vector<uint8_t> bytes(static_cast<size_t>(plane));
  imgbase::CImageRef<uint8_t> patch(bytes.data(), W, H, W);
  for (size_t i = 0; i < rects.size(); ++i) {
    const cv_rect_t& r = rects[i];
    const float dx = crop_ratio * static_cast<float>(int64_t(r.right) - r.left);
    const float dy = crop_ratio * static_cast<float>(int64_t(r.bottom) - r.top);
    float x0, y0, x1, y1;
    float M[9];
    std::memcpy(M, kIdentity3x3, sizeof M);
    bool ok = truncCorner(static_cast<float>(r.left) - dx, x0) &&
              truncCorner(static_cast<float>(r.top) - dy, y0) &&
              truncCorner(static_cast<float>(r.right) + dx, x1) &&
              truncCorner(static_cast<float>(r.bottom) + dy, y1);
    if (ok) {
      x1 -= 1.0f;
      y1 -= 1.0f;
      const cv_pointf_t corners[3] = {{x0, y0}, {x0, y1}, {x1, y0}};
      ok = warpRectToPatch(image, patch, corners, rotation, M);
    }
    // Coinciding corners give a map without an inverse: such a face is not cut either.
    float inv[9];
    ok = ok && invertMatrix3x3(M, inv);
    if (!ok) std::memset(bytes.data(), kDefaultWarpBorder, bytes.size());
    if (transforms != nullptr) {
      PatchTransform& t = (*transforms)[i];
      t = PatchTransform();
      if (ok) {
        std::memcpy(t.forward, M, sizeof M);
        std::memcpy(t.inverse, inv, sizeof inv);
      }
      t.cut = ok;
    }
    standardizePatch(bytes.data(), W, H, buffer.data() + i * static_cast<size_t>(plane));
  }
  return true;
}

void clearAlignmentResult(AlignmentResult& r) {
  r.points.clear();
  r.occlusion.clear();
  r.patch_points.clear();
  r.matrix.clear();
  r.score = 0.0f;
}

}  // namespace ovsdk
