// Test images on guard-paged buffers and plain reference loops for the geometry kernels.
#ifndef TESTS_IMAGEPROC_GEOMETRY_UTIL_H
#define TESTS_IMAGEPROC_GEOMETRY_UTIL_H

#include <imageproc/image_kernels.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ov_test.h"

namespace geo_test {

// An 8-bit image of w x h pixels of px bytes at a stride; the buffer holds exactly
// (h - 1) x stride + w x px bytes and ends at a guard page, so reading or writing past the
// last pixel faults. Padding bytes keep 0xA5 until someone writes them.
struct Image {
  int w, h, px, stride;
  std::unique_ptr<ov::test::GuardedBuffer> buf;
  Image(int w_, int h_, int px_, int pad = 0) : w(w_), h(h_), px(px_), stride(w_ * px_ + pad) {
    size_t n = h > 0 ? static_cast<size_t>(h - 1) * stride + static_cast<size_t>(w) * px : 0;
    buf = std::make_unique<ov::test::GuardedBuffer>(n == 0 ? 1 : n);
  }
  uint8_t* data() { return buf->data(); }
  const uint8_t* data() const { return buf->data(); }
  uint8_t* row(int y) { return data() + static_cast<size_t>(y) * stride; }
  const uint8_t* row(int y) const { return data() + static_cast<size_t>(y) * stride; }
  uint8_t& at(int x, int y, int c = 0) { return row(y)[x * px + c]; }
  uint8_t at(int x, int y, int c = 0) const { return row(y)[x * px + c]; }
  void fill(ov::test::Rng& rng) {
    for (int y = 0; y < h; ++y) rng.fill_bytes(row(y), static_cast<size_t>(w) * px);
  }
  void fill(uint8_t v) {
    for (int y = 0; y < h; ++y) std::memset(row(y), v, static_cast<size_t>(w) * px);
  }
  // A view as the image-function tables build it (channels = px).
  ImageView view() { return imageViewMake(data(), w, h, stride, static_cast<uint32_t>(px)); }
  // Pixel bytes of every row packed, for comparisons.
  std::vector<uint8_t> packed() const {
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y) v.insert(v.end(), row(y), row(y) + static_cast<size_t>(w) * px);
    return v;
  }
  // True when every padding byte still holds the fill pattern.
  bool paddingUntouched() const {
    for (int y = 0; y + 1 < h; ++y)
      for (int i = w * px; i < stride; ++i)
        if (row(y)[i] != 0xA5) return false;
    return true;
  }
};

inline ::testing::AssertionResult SameImage(const std::vector<uint8_t>& expected,
                                            const Image& got) {
  const std::vector<uint8_t> g = got.packed();
  if (g.size() != expected.size()) return ::testing::AssertionFailure() << "size differs";
  return ov::test::BytesEqual(expected.data(), g.data(), g.size());
}

// ---- reference loops, straight from the formulas ----

inline int floorF(double f) { return static_cast<int>(std::floor(f)); }

inline int16_t refQuant(float w) {
  return static_cast<int16_t>(std::nearbyint(static_cast<double>(w * 2048.0f)));
}

// One output sample of the fixed-point two-tap interpolation: source pair (x0, x1 or -1 for a
// single tap) per axis, weights quantised.
struct Tap {
  int i0, i1;  // source indices (i1 unused when single)
  int16_t w0, w1;
  bool single;
};

// Bilinear mapping of one axis (first family): columns clamp, rows keep sy unclamped.
inline Tap bilinearTap(int d, int ssize, int dsize, bool column) {
  const float scale = static_cast<float>(dsize) / static_cast<float>(ssize);
  const float inv = 1.0f / scale;
  const double prod = (d + 0.5) * static_cast<double>(inv);
  const float f = static_cast<float>(prod - 0.5);
  int s = static_cast<int>(std::floor(f));
  float fr = f - static_cast<float>(s);
  Tap t{};
  if (column) {
    if (s < 0) {
      s = 0;
      fr = 0;
    }
    if (s + 1 >= ssize) {
      t.i0 = ssize - 1;
      t.i1 = ssize - 1;
      t.w0 = 2048;
      t.w1 = 0;
      t.single = true;
      return t;
    }
  }
  t.i0 = s;
  t.i1 = s + 1;
  t.w0 = refQuant(1.0f - fr);
  t.w1 = refQuant(fr);
  t.single = false;
  return t;
}

// Area mapping of one axis (second family, enlarging).
inline Tap areaTap(int d, int ssize, int dsize, bool column) {
  const double scale = static_cast<double>(dsize) / ssize, inv = 1.0 / scale;
  int s = floorF(d * inv);
  const float f = static_cast<float>((d + 1) - scale * (s + 1));
  float fr = f <= 0 ? 0.0f : f - std::floor(f);
  Tap t{};
  if (column) {
    if (s < 0) {
      s = 0;
      fr = 0;
    }
    if (s + 1 >= ssize) {
      t.i0 = t.i1 = ssize - 1;
      t.w0 = 2048;
      t.w1 = 0;
      t.single = true;
      return t;
    }
  }
  t.i0 = s;
  t.i1 = s + 1;
  t.w0 = refQuant(1.0f - fr);
  t.w1 = refQuant(fr);
  t.single = false;
  return t;
}

template <typename TapFn>
std::vector<uint8_t> refTwoTap(const Image& s, int dw, int dh, TapFn tap) {
  const int cn = s.px;
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * cn);
  auto clampRow = [&](int y) { return y < 0 ? 0 : (y > s.h - 1 ? s.h - 1 : y); };
  for (int dy = 0; dy < dh; ++dy) {
    const Tap ty = tap(dy, s.h, dh, false);
    const int r0 = clampRow(ty.i0), r1 = clampRow(ty.i1);
    for (int dx = 0; dx < dw; ++dx) {
      const Tap tx = tap(dx, s.w, dw, true);
      for (int c = 0; c < cn; ++c) {
        auto hor = [&](int r) -> int32_t {
          if (tx.single) return s.at(tx.i0, r, c) * 2048;
          return tx.w0 * s.at(tx.i0, r, c) + tx.w1 * s.at(tx.i1, r, c);
        };
        const int32_t d0 = hor(r0), d1 = hor(r1);
        int v = ((((d0 >> 4) * ty.w0) >> 16) + (((d1 >> 4) * ty.w1) >> 16) + 2) >> 2;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out[(static_cast<size_t>(dy) * dw + dx) * cn + c] = static_cast<uint8_t>(v);
      }
    }
  }
  return out;
}

inline std::vector<uint8_t> refBilinear(const Image& s, int dw, int dh) {
  return refTwoTap(s, dw, dh, bilinearTap);
}

// Area weights of one axis: (destination, source, weight) triples in order.
struct AreaW {
  int d, s;
  float w;
};
inline std::vector<AreaW> refAreaTable(int ssize, int dsize) {
  std::vector<AreaW> t;
  const double scale = static_cast<double>(ssize) / dsize;
  for (int d = 0; d < dsize; ++d) {
    const double a = d * scale, b = a + scale, w = std::min(scale, ssize - a);
    int s1 = static_cast<int>(std::ceil(a)), s2 = static_cast<int>(std::floor(b));
    if (s2 > ssize - 1) s2 = ssize - 1;
    if (s1 > s2) s1 = s2;
    if (s1 - a > 0.001) t.push_back({d, s1 - 1, static_cast<float>((s1 - a) / w)});
    for (int s = s1; s < s2; ++s) t.push_back({d, s, static_cast<float>(1.0 / w)});
    if (b - s2 > 0.001)
      t.push_back({d, s2, static_cast<float>(std::min(std::min(b - s2, 1.0), w) / w)});
  }
  return t;
}

inline uint8_t truncByte(float v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// The second family, every path written per output sample.
inline std::vector<uint8_t> refArea(const Image& s, int dw, int dh) {
  const int cn = s.px;
  if (!(s.w >= dw && s.h >= dh)) return refTwoTap(s, dw, dh, areaTap);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * cn);
  if (s.w % dw == 0 && s.h % dh == 0) {
    const int ix = s.w / dw, iy = s.h / dh;
    const float inv = 1.0f / static_cast<float>(ix * iy);
    for (int dy = 0; dy < dh; ++dy)
      for (int dx = 0; dx < dw; ++dx)
        for (int c = 0; c < cn; ++c) {
          float sum = 0;
          for (int y = 0; y < iy; ++y)
            for (int x = 0; x < ix; ++x)
              sum += static_cast<float>(s.at(dx * ix + x, dy * iy + y, c));
          out[(static_cast<size_t>(dy) * dw + dx) * cn + c] = truncByte(sum * inv);
        }
    return out;
  }
  const auto xt = refAreaTable(s.w, dw), yt = refAreaTable(s.h, dh);
  for (int dy = 0; dy < dh; ++dy)
    for (int dx = 0; dx < dw; ++dx)
      for (int c = 0; c < cn; ++c) {
        float sum = 0;
        bool first = true;
        for (const AreaW& ry : yt) {
          if (ry.d != dy) continue;
          float row = 0;
          for (const AreaW& rx : xt)
            if (rx.d == dx) row += static_cast<float>(s.at(rx.s, ry.s, c)) * rx.w;
          sum = first ? row * ry.w : sum + row * ry.w;
          first = false;
        }
        out[(static_cast<size_t>(dy) * dw + dx) * cn + c] = truncByte(sum);
      }
  return out;
}

// Rotation by the destination-to-source mapping.
inline std::vector<uint8_t> refRotate(const Image& s, int angle) {
  const int H = s.h, W = s.w, px = s.px;
  const int dw = angle == 180 ? W : H, dh = angle == 180 ? H : W;
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * px);
  for (int r = 0; r < dh; ++r)
    for (int c = 0; c < dw; ++c) {
      int y, x;
      if (angle == 90) {
        y = H - 1 - c;
        x = r;
      } else if (angle == 180) {
        y = H - 1 - r;
        x = W - 1 - c;
      } else {
        y = c;
        x = W - 1 - r;
      }
      for (int k = 0; k < px; ++k) out[(static_cast<size_t>(r) * dw + c) * px + k] = s.at(x, y, k);
    }
  return out;
}

}  // namespace geo_test

#endif
