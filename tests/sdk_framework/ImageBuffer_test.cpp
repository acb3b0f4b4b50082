/*
 * Exercises the aligned pixel allocator and the CImageRef views that sit on top of it. A view is
 * built from a pointer, a width, a height and an optional stride in bytes; a null pointer gives an
 * empty view that Allocate can fill and Release empties again. The tests check which strides and
 * sizes are accepted, then read rows and copy whole images or regions between views. Broken
 * preconditions are expected to abort, so they run as gtest death tests that match the assertion
 * text.
 */
#include "CImageRef.h"

#include <gtest/gtest.h>
#include <ov_test.h>

#include <cstdint>
#include <vector>

using namespace imgbase;

TEST(ImageBuffer, AlignedWithDistanceByteBelow) {
  // The sizes sit on both sides of the 16-byte alignment step, and zero still has to give a usable
  // pointer.
  for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
    uint8_t* p = allocImageBuffer(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15u, 0u) << size;
    // The byte read here lies below the returned pointer, so the distance must be at least 1 to
    // leave room for it.
    EXPECT_GE(p[-1], 1);
    EXPECT_LE(p[-1], 16);
    if (size) std::memset(p, 0x5a, size);  // the whole request is writable
    freeImageBuffer(p);
  }
  freeImageBuffer(nullptr);
}

TEST(ImageBuffer, SizeThatWouldWrapIsRefused) {
  EXPECT_EQ(allocImageBuffer(UINT32_MAX), nullptr);
  // This is the smallest size that wraps when 16 is added: 4294967280 + 16 is 0 in 32 bits.
  EXPECT_EQ(allocImageBuffer(UINT32_MAX - 15u), nullptr);
}

// Without a stride argument rows are packed, so 100 pixels of 3 bytes give 300 and 7 floats give
// 28. A stride may be negative, but its magnitude must cover a row, which is why 299 and -299 both
// fail by one byte.
TEST(CImageRef, StrideRules) {
  CImageRef<Pixel_BGR_888> packed(nullptr, 100, 2);
  EXPECT_EQ(packed.Stride(), 300);
  EXPECT_EQ(packed.BytesPerPixel(), 3);
  CImageRef<Pixel_BGR_888> negative(nullptr, 100, 2, -300);
  EXPECT_EQ(negative.Stride(), -300);
  CImageRef<float> f(nullptr, 7, 1);
  EXPECT_EQ(f.Stride(), 28);
  EXPECT_DEATH((CImageRef<Pixel_BGR_888>(nullptr, 100, 2, 299)),
               "Assert failed: t >= bytes_per_pixel \\* _w");
  EXPECT_DEATH((CImageRef<Pixel_BGR_888>(nullptr, 100, 2, -299)),
               "Assert failed: t >= bytes_per_pixel \\* _w");
}

TEST(CImageRef, AllocateReleaseLifecycle) {
  CImageRef<unsigned char> img(nullptr, 10, 3, 16);
  EXPECT_TRUE(img.IsNull());
  ASSERT_TRUE(img.Allocate());
  EXPECT_TRUE(img.IsOwned());
  unsigned char* first = img.Data();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) & 15u, 0u);
  // Three rows of stride 16 make 48 writable bytes, padding included.
  std::memset(first, 1, 48);
  EXPECT_FALSE(img.Allocate());  // already has data
  EXPECT_EQ(img.Data(), first);
  img.Release();
  EXPECT_TRUE(img.IsNull());
  EXPECT_FALSE(img.IsOwned());
  EXPECT_EQ(img.Stride(), 16);  // geometry stays for a second Allocate
  ASSERT_TRUE(img.Allocate());
  img.Release();
  img.Release();  // harmless

  unsigned char pixels[4] = {1, 2, 3, 4};
  CImageRef<unsigned char> wrap(pixels, 2, 2);
  EXPECT_FALSE(wrap.Allocate());
  wrap.Release();  // empties the reference, leaves the caller's pixels
  EXPECT_TRUE(wrap.IsNull());
  EXPECT_EQ(pixels[3], 4);
}

TEST(CImageRef, AllocateRefusesNegativeStrideAndOversizedBuffers) {
  CImageRef<unsigned char> neg(nullptr, 10, 3, -10);
  EXPECT_FALSE(neg.Allocate());
  EXPECT_TRUE(neg.IsNull());
  // The byte count is 2 to the power 34, whose low 32 bits are zero, so a 32-bit product would ask
  // for an empty buffer and appear to succeed.
  CImageRef<uint32_t> huge(nullptr, 0x10000, 0x10000);  // 16 GiB
  EXPECT_FALSE(huge.Allocate());
  EXPECT_TRUE(huge.IsNull());
  CImageRef<uint32_t> wide(nullptr, 0x40000000, 2);  // packed row of 4 GiB: no stride fits
  EXPECT_FALSE(wide.Allocate());
  EXPECT_TRUE(wide.IsNull());
}

TEST(CImageRef, RowsAndNegativeStride) {
  // Bottom-up storage: row 0 is the last row in memory.
  std::vector<uint8_t> buf = {10, 11, 0, 20, 21, 0, 30, 31};
  // Data points at offset 6 and each row steps back 3 bytes, so rows 0, 1 and 2 start at offsets
  // 6, 3 and 0.
  CImageRef<uint8_t> img(buf.data() + 6, 2, 3, -3);
  EXPECT_EQ(img.Row(0)[1], 31);
  EXPECT_EQ(img.Row(2)[0], 10);
  EXPECT_DEATH(img.Row(3), "Assert failed: r < height && r>=0");
  EXPECT_DEATH(img.Row(-1), "Assert failed: r < height && r>=0");
}

TEST(CImageRef, CopyFromCopiesImageAreaOnly) {
  // The source has the smaller stride and ends at a guard page: copying the destination's
  // stride per row would read past it.
  ov::test::GuardedBuffer sbuf(2 * 4 + 4);
  for (int i = 0; i < 12; ++i) sbuf.data()[i] = static_cast<uint8_t>(i);
  CImageRef<uint8_t> src(sbuf.data(), 4, 3, 4);
  std::vector<uint8_t> dbuf(3 * 8, 0xEE);
  CImageRef<uint8_t> dst(dbuf.data(), 4, 3, 8);
  dst.CopyFrom(src);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dbuf[y * 8 + x], x < 4 ? y * 4 + x : 0xEE) << y << "," << x;
  dst.CopyFrom(dst);  // same data: nothing happens
  CImageRef<uint8_t> wider(dbuf.data(), 5, 2, 8);
  EXPECT_DEATH(wider.CopyFrom(src), "Assert failed: srcImg.Width\\(\\)==Width\\(\\)");
  CImageRef<uint8_t> taller(dbuf.data(), 4, 2, 8);
  EXPECT_DEATH(taller.CopyFrom(src), "Assert failed: srcImg.Height\\(\\)==Height\\(\\)");
}

TEST(CImageRef, CopyRegionTo) {
  std::vector<Pixel_BGR_888> pix(5 * 4);
  for (int i = 0; i < 20; ++i) pix[i] = {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200)};
  CImageRef<Pixel_BGR_888> src(pix.data(), 5, 4);
  CImageRef<Pixel_BGR_888> dst(nullptr, 3, 2);
  ASSERT_TRUE(dst.Allocate());
  // Right and bottom are exclusive: columns 1 to 3 of rows 2 and 3 are copied, so the first pixel
  // taken is number 2 * 5 + 1 = 11.
  src.CopyRegionTo(dst, 1, 2, 4, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(dst.Row(y)[x].b, (y + 2) * 5 + x + 1);
      EXPECT_EQ(dst.Row(y)[x].r, (y + 2) * 5 + x + 201);
    }
  src.CopyRegionTo(dst, 2, 0, 2, 2);  // zero width copies nothing
  struct Case {
    int l, t, r, b;
    const char* msg;
  };
  // Each case breaks one rule only. The first two stay inside the 5x4 source but exceed the 3x2
  // destination; the other three are exactly 3x2, so the size checks pass and the bounds check is
  // the one that fires.
  const Case cases[] = {
      {0, 0, 3, 3, "bottom - top <= dstImg.Height\\(\\)"},
      {0, 0, 4, 2, "right - left <= dstImg.Width\\(\\)"},
      {3, 0, 6, 2, "0 <= left <= right <= width"},   // past the right edge
      {-1, 0, 2, 2, "0 <= left <= right <= width"},  // before the left edge
      {0, 3, 3, 5, "0 <= left <= right <= width"},   // past the bottom
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(src.CopyRegionTo(dst, c.l, c.t, c.r, c.b), c.msg) << c.l << "," << c.t;
  }
  CImageRef<Pixel_BGR_888> empty(nullptr, 3, 2);
  EXPECT_DEATH(src.CopyRegionTo(empty, 0, 0, 1, 1), "!dstImg.IsNull\\(\\)");
  EXPECT_DEATH(empty.CopyRegionTo(dst, 0, 0, 1, 1), "!this->IsNull\\(\\)");
  dst.Release();
}

TEST(CImageRef, SubclassesShareTheBase) {
  Pixel_RGBA_8888 px[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  CRGBAImageRef<Pixel_RGBA_8888> a(px, 2, 1);
  CImageRef<Pixel_RGBA_8888>& base = a;
  EXPECT_EQ(base.Row(0)[1].a, 8);
  EXPECT_EQ(base.Query(), 1);
  // Equal sizes mean that the subclass adds no data of its own to the base.
  static_assert(sizeof(CRGBImageRef<Pixel_BGR_888>) == sizeof(CImageRef<Pixel_BGR_888>), "");
}
