// Per-pixel map from one typed image into another of the same size.
#ifndef IMGBASE_MAPREDUCE_H
#define IMGBASE_MAPREDUCE_H

#include "CImageRef.h"

#include <cstdint>

namespace imgbase {

template <typename S, typename D, typename F>
void mapPixels(const CImageRef<S>& src, CImageRef<D>& dst, F functor) {
  IMGFW_ASSERT(src.Width() == dst.Width() && src.Height() == dst.Height(),
               "src.Width()==dst.Width() && src.Height()==dst.Height()");
  const S* s = src.Row(0);
  D* d = dst.Row(0);
  const int w = src.Width(), h = src.Height();
  if (w < 1) return;
  const uint32_t sp =
      static_cast<uint32_t>(src.Stride()) / static_cast<uint32_t>(src.BytesPerPixel());
  const uint32_t dp =
      static_cast<uint32_t>(dst.Stride()) / static_cast<uint32_t>(dst.BytesPerPixel());
  // Nearly contiguous rows run as one loop over the padding too, but only when the pitch is a
  // whole number of pixels, and never past the last row's own pixels.
  if (sp == dp && sp <= static_cast<uint32_t>(w) + 10 &&
      static_cast<int64_t>(sp) * src.BytesPerPixel() == src.Stride() &&
      static_cast<int64_t>(dp) * dst.BytesPerPixel() == dst.Stride()) {
    const size_t n = static_cast<size_t>(sp) * static_cast<size_t>(h - 1) + static_cast<size_t>(w);
    for (size_t i = 0; i < n; ++i) d[i] = functor(s[i]);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const S* sr = src.Row(y);
    D* dr = dst.Row(y);
    for (int x = 0; x < w; ++x) dr[x] = functor(sr[x]);
  }
}

// Grey functor of the colour-to-grey conversions: 768-entry table, low 8 bits of the sum
// shifted right by 14. Reads the first three bytes of the pixel only.
struct GreyTableFunctor {
  const uint32_t* T;
  template <typename P>
  uint8_t operator()(const P& p) const {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&p);
    return static_cast<uint8_t>((T[c[2]] + T[256 + c[1]] + T[512 + c[0]]) >> 14);
  }
};

}  // namespace imgbase

#endif
