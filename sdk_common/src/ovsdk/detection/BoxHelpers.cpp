#include "ovsdk/detection/BoxHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ov/checked.h"

namespace ovsdk::detection {

void applyBoxDeltas(float* box, const float* offsets) {
  const float W = box[2] - box[0] + 1.0f;
  const float H = box[3] - box[1] + 1.0f;
  const float cx =
      static_cast<float>(static_cast<double>(box[0]) + 0.5 * (static_cast<double>(W) - 1.0));
  const float cy =
      static_cast<float>(static_cast<double>(box[1]) + 0.5 * (static_cast<double>(H) - 1.0));
  const float cx2 = cx + offsets[0] * W;
  const float cy2 = cy + offsets[1] * H;
  const float W2 = static_cast<float>(std::exp(static_cast<double>(offsets[2])) * W);
  const float H2 = static_cast<float>(std::exp(static_cast<double>(offsets[3])) * H);
  box[0] = static_cast<float>(cx2 - 0.5 * (static_cast<double>(W2) - 1.0));
  box[2] = static_cast<float>(cx2 + 0.5 * (static_cast<double>(W2) - 1.0));
  box[1] = static_cast<float>(cy2 - 0.5 * (static_cast<double>(H2) - 1.0));
  box[3] = static_cast<float>(cy2 + 0.5 * (static_cast<double>(H2) - 1.0));
}

void applyBoxDeltas(CandidateBox& b, float dx, float dy, float dw, float dh) {
  float box[4] = {b.left, b.top, b.right, b.bottom};
  const float offsets[4] = {dx, dy, dw, dh};
  applyBoxDeltas(box, offsets);
  b.left = box[0];
  b.top = box[1];
  b.right = box[2];
  b.bottom = box[3];
}

namespace {

float intersection(const CandidateBox& a, const CandidateBox& b) {
  float iw = std::min(a.right, b.right) - std::max(a.left, b.left) + 1.0f;
  float ih = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1.0f;
  if (!(iw > 0.0f)) iw = 0.0f;
  if (!(ih > 0.0f)) ih = 0.0f;
  return iw * ih;
}

float area(const CandidateBox& a) { return (a.right - a.left + 1.0f) * (a.bottom - a.top + 1.0f); }

}  // namespace

float boxIoU(const CandidateBox& a, const CandidateBox& b) {
  const float I = intersection(a, b);
  const float u = area(a) + area(b) - I;
  return u > 0.0f ? I / u : 0.0f;
}

float boxOverlapMax(const CandidateBox& a, const CandidateBox& b) {
  const float I = intersection(a, b);
  const float aa = area(a);
  const float ab = area(b);
  if (!(aa > 0.0f) || !(ab > 0.0f)) return 0.0f;
  return std::max(I / aa, I / ab);
}

void equalizeHistogram(uint8_t* pixels, int32_t n) {
  if (pixels == nullptr || n <= 0) return;
  const int64_t counted = static_cast<int64_t>(n / 2) * 2;
  // Four partial histograms, so that runs of equal bytes do not serialise on one counter.
  uint32_t part[4][256] = {};
  uint64_t hist[256] = {};
  int64_t i = 0;
  while (i < counted) {
    // Blocks of 2^32 bytes: a partial counter takes at most a quarter of one before the fold.
    const int64_t end = std::min<int64_t>(counted, i + (int64_t(1) << 32));
    for (; i + 4 <= end; i += 4) {
      ++part[0][pixels[i]];
      ++part[1][pixels[i + 1]];
      ++part[2][pixels[i + 2]];
      ++part[3][pixels[i + 3]];
    }
    for (; i < end; ++i) ++part[0][pixels[i]];
    for (int v = 0; v < 256; ++v) {
      hist[v] += uint64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
      part[0][v] = part[1][v] = part[2][v] = part[3][v] = 0;
    }
  }
  uint8_t table[256] = {};
  uint64_t c = hist[0];
  uint64_t c0 = 0;
  bool started = false;
  for (int v = 1; v < 256; ++v) {
    c += hist[v];
    if (!started && c != 0) {
      started = true;
      c0 = c;
    }
    if (started) table[v] = static_cast<uint8_t>(((c - c0) * 255u) / static_cast<uint64_t>(n));
  }
  for (int64_t k = 0; k < counted; ++k) pixels[k] = table[pixels[k]];
}

namespace {

// (v - mean) / stdv for each byte value v: the same single-precision steps as per pixel, so a
// lookup gives every pixel's value bit for bit, without a division per pixel.
struct ByteTable {
  float v[256];
  ByteTable(float mean, float stdv) {
    for (int i = 0; i < 256; ++i) v[i] = (static_cast<float>(i) - mean) / stdv;
  }
};

}  // namespace

float* imageToBlob(const cv_image_t& image, const float* mean, const float* stdv, float* out) {
  const int format = image.pixel_format;
  if (format != CV_PIX_FMT_GRAY8 && format != CV_PIX_FMT_BGR888 && format != CV_PIX_FMT_NV21) {
    std::fputs("The imagetype of model is not supported.\n", stdout);
    std::fflush(stdout);
    return nullptr;
  }
  if (image.data == nullptr || out == nullptr || image.width <= 0 || image.height <= 0)
    return nullptr;
  // Three planes of floats must be addressable (32-bit size_t on the target).
  if (!ov::CheckedSize(image.width).mul(image.height).mul(3 * sizeof(float)).fits_i32()) {
    return nullptr;
  }
  const size_t w = static_cast<size_t>(image.width);
  const size_t h = static_cast<size_t>(image.height);
  const size_t plane = w * h;
  const uint8_t* src = image.data;
  if (format == CV_PIX_FMT_GRAY8) {
    const ByteTable t(mean[0], stdv[0]);
    for (size_t i = 0; i < plane; ++i) out[i] = t.v[src[i]];
    return out + plane;
  }
  if (format == CV_PIX_FMT_BGR888) {
    for (int c = 0; c < 3; ++c) {
      const ByteTable t(mean[c], stdv[c]);
      float* dst = out + static_cast<size_t>(c) * plane;
      for (size_t i = 0; i < plane; ++i) dst[i] = t.v[src[3 * i + static_cast<size_t>(c)]];
    }
    return out + 3 * plane;
  }
  // NV21: luma plane, then interleaved V, U pairs at half resolution; each chroma sample
  // covers a 2 x 2 block. Planes Y, U, V.
  if (w % 2 != 0 || h % 2 != 0) return nullptr;
  const ByteTable ty(mean[0], stdv[0]), tu(mean[1], stdv[1]), tv(mean[2], stdv[2]);
  for (size_t i = 0; i < plane; ++i) out[i] = ty.v[src[i]];
  const uint8_t* vu = src + plane;
  float* u_plane = out + plane;
  float* v_plane = out + 2 * plane;
  for (size_t y = 0; y < h; y += 2) {
    const uint8_t* row = vu + (y / 2) * w;
    float* u_row = u_plane + y * w;
    float* v_row = v_plane + y * w;
    for (size_t x = 0; x < w; x += 2) {
      const float v = tv.v[row[x]];
      const float u = tu.v[row[x + 1]];
      u_row[x] = u;
      u_row[x + 1] = u;
      v_row[x] = v;
      v_row[x + 1] = v;
    }
    std::memcpy(u_row + w, u_row, w * sizeof(float));
    std::memcpy(v_row + w, v_row, w * sizeof(float));
  }
  return out + 3 * plane;
}

}  // namespace ovsdk::detection
