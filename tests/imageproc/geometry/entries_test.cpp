/*
 * Exercises the entry points that take image views and return a status: crop, blur, resize, rotate
 * and Laplacian. Successful calls are checked against source bytes, a direct kernel call or a
 * reference loop. Refusals mostly use views over a single static byte, which is enough because a
 * refused call must not touch pixels. Arguments with two faults at once pin the order in which
 * null data, empty views, bad geometry and unsupported modes are reported.
 */
#include <imageproc/image_kernels.h>

#include <climits>
#include <cmath>
#include <vector>

#include "geometry_test_util.h"

using geo_test::Image;

namespace {

// A view that is never dereferenced: the entry must refuse it before any kernel runs.
ImageView fakeView(int w, int h, int stride, uint32_t channels = 1) {
  static uint8_t byte;
  ImageView v = imageViewMake(nullptr, w, h, stride, channels);
  // Both pointers are set so that the null check passes and the sizes and stride decide the
  // status.
  v.buffer = v.data = &byte;
  return v;
}

// Only dims is cleared; pointers, sizes and stride stay as they were, so the empty status can't
// come from another field. The view is taken by value, which leaves the caller's copy usable.
ImageView emptyView(ImageView v) {
  v.dims = 0;
  return v;
}

}  // namespace

TEST(CropEntries, ChecksInOrderAndRuns) {
  Image src(6, 5, 3, 2), dst(3, 2, 3, 1);
  ov::test::Rng rng(1);
  src.fill(rng);
  ImageView s = src.view(), d = dst.view();
  // Column 2, row 3. The 3x2 region ends on the last source row (3 + 2 = 5), and column 2 starts
  // at byte 6 of a three-byte row.
  const int32_t corner[2] = {2, 3};
  ASSERT_EQ(imageCrop3Channels(&s, corner, 1, &d), IMAGE_KERNEL_OK);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dst.row(y)[i], src.row(3 + y)[6 + i]);
  // The same destination is overwritten at gain 2, so the first byte is the source byte doubled
  // and capped at 255.
  ASSERT_EQ(imageCrop3Channels(&s, corner, 2, &d), IMAGE_KERNEL_OK);
  EXPECT_EQ(dst.row(0)[0], std::min(255, 2 * src.row(3)[6]));
  EXPECT_TRUE(dst.paddingUntouched());

  // The first row also has a negative offset and must still report the empty view, so that check
  // comes first. A region may start at the far edge only when it has no width there: x 4 plus
  // width 0 fits in 4, while x 4 plus width 1 makes 5. Starting at x 3 with width 2, or at y 3
  // with height 2, overruns in the same way.
  struct {
    ImageView s, d;
    int32_t x, y;
    int32_t want;
  } rows[] = {
      {emptyView(fakeView(4, 4, 4)), fakeView(9, 9, 9), -1, 0, IMAGE_KERNEL_EMPTY_VIEW},
      {fakeView(4, 4, 4), emptyView(fakeView(1, 1, 1)), 0, 0, IMAGE_KERNEL_EMPTY_VIEW},
      {fakeView(4, 4, 4), fakeView(0, 2, 0), 4, 0, IMAGE_KERNEL_OK},  // empty region at the edge
      {fakeView(4, 4, 4), fakeView(1, 2, 1), 4, 0, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 4, 4), fakeView(1, 1, 1), 0, -1, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 4, 4), fakeView(2, 1, 2), 3, 0, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 4, 4), fakeView(1, 2, 1), 0, 3, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 4, 3), fakeView(1, 1, 1), 0, 0, IMAGE_KERNEL_BAD_ARGUMENT},  // short stride
      {fakeView(4, 4, 4), fakeView(2, 1, 1), 0, 0, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 4, 4), fakeView(-1, 1, 1), 0, 0, IMAGE_KERNEL_BAD_ARGUMENT},
      {fakeView(4, 1 << 20, 4096), fakeView(1, 1, 1), 0, 0,
       IMAGE_KERNEL_BAD_ARGUMENT},  // 2^32 bytes
  };
  for (auto& r : rows) {
    const int32_t p[2] = {r.x, r.y};
    EXPECT_EQ(imageCropPlane(&r.s, p, 1, &r.d), r.want) << r.x << "," << r.y;
  }
  // Sizes and stride are valid here, which leaves the null data as the reason for the refusal.
  ImageView nulls = imageViewMake(nullptr, 4, 4, 4, 1), one = fakeView(1, 1, 1);
  const int32_t origin[2] = {0, 0};
  EXPECT_EQ(imageCropPlane(&nulls, origin, 1, &one), IMAGE_KERNEL_NULL_POINTER);
}

TEST(GaussianEntries, DefaultsRefusalsAndKernelCall) {
  ov::test::Rng rng(3);
  Image src(12, 10, 1, 3), dst(12, 10, 1, 1), want(12, 10, 1);
  src.fill(rng);
  ImageView s = src.view(), d = dst.view();
  // Size 0 selects a default, and the direct kernel call below pins it at 7 for bytes. Source and
  // destination paddings differ, so swapped strides would show in the result.
  ASSERT_EQ(imageGaussianBlur(&s, &d, 0, 1.5f), IMAGE_KERNEL_OK);
  gaussianBlurPlane(10, 12, src.stride, src.data(), 7, 1.5f, want.stride, want.data());
  EXPECT_EQ(dst.packed(), want.packed());
  // An explicit size is accepted with a negative sigma, and it may be even. Both values reach the
  // kernel unchanged.
  ASSERT_EQ(imageGaussianBlur(&s, &d, 4, -1.0f), IMAGE_KERNEL_OK);
  gaussianBlurPlane(10, 12, src.stride, src.data(), 4, -1.0f, want.stride, want.data());
  EXPECT_EQ(dst.packed(), want.packed());
  EXPECT_TRUE(dst.paddingUntouched());

  // Floats: the entry takes byte strides and the default size 9.
  std::vector<float> f(12 * 10);
  rng.fill_floats(f.data(), f.size());
  std::vector<float> out(f.size()), ref(f.size());
  // The stride of 48 is 12 floats of 4 bytes. The kernel called directly below counts its strides
  // in floats and gets 12.
  ImageView fs = imageViewMake(f.data(), 12, 10, 48, 1),
            fd = imageViewMake(out.data(), 12, 10, 48, 1);
  ASSERT_EQ(imageGaussianBlurF32(&fs, &fd, 0, 2.0f), IMAGE_KERNEL_OK);
  gaussianBlurPlaneF32(10, 12, 12, f.data(), 9, 2.0f, 12, ref.data());
  EXPECT_EQ(out, ref);

  ImageView nodata = imageViewMake(nullptr, 12, 10, 12, 1);
  ImageView e = emptyView(fakeView(12, 10, 12)), ok = fakeView(12, 10, 12);
  ImageView small = fakeView(3, 10, 3), small2 = fakeView(3, 10, 3), zero = fakeView(0, 10, 0),
            zero2 = fakeView(0, 10, 0), other = fakeView(12, 9, 12),
            shortStride = fakeView(12, 10, 11);
  // The source has null data and the destination is empty, so this pins null as the first status
  // reported.
  EXPECT_EQ(imageGaussianBlur(&nodata, &e, 3, 0), IMAGE_KERNEL_NULL_POINTER);
  EXPECT_EQ(imageGaussianBlur(&ok, &e, 3, 0), IMAGE_KERNEL_EMPTY_VIEW);
  // Size 0 passed above with sigma 1.5, and size 4 passed with sigma -1. In this call and the next
  // neither value is positive, and the request is refused.
  EXPECT_EQ(imageGaussianBlur(&ok, &ok, 0, 0), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageGaussianBlurF32(&ok, &ok, -3, -1), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageGaussianBlur(&ok, &other, 3, 0), IMAGE_KERNEL_BAD_ARGUMENT);
  // Size 7 reaches three samples to each side. In a row of 3, column -3 mirrors to 3, one past the
  // last column.
  EXPECT_EQ(imageGaussianBlur(&small, &small2, 7, 0),
            IMAGE_KERNEL_BAD_ARGUMENT);  // mirror leaves the row
  EXPECT_EQ(imageGaussianBlur(&zero, &zero2, 1, 0), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageGaussianBlur(&ok, &ok, 3, std::nanf("")), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageGaussianBlur(&shortStride, &ok, 3, 0), IMAGE_KERNEL_BAD_ARGUMENT);
}

TEST(ResizeEntries, RefusalsAndBothFamilies) {
  using Entry = int32_t (*)(const ImageView*, ImageView*);
  // Position ties the tables together: px holds the bytes per pixel of the entry at the same
  // index, entries 1 to 4 are compared with the bilinear reference and 5 to 8 with the area one.
  // Entry 0 is checked only for status and padding. Adding an entry means updating px, the loop
  // bound and the i < 5 split.
  const Entry entries[] = {
      imageResizePlaneNearest,  imageResizePlane,          imageResizeNvChroma,
      imageResize3Channels,     imageResize4Channels,      imageResizePlaneType1,
      imageResizeNvChromaType1, imageResize3ChannelsType1, imageResize4ChannelsType1};
  const int px[] = {1, 1, 2, 3, 4, 1, 2, 3, 4};
  ov::test::Rng rng(8);
  for (int i = 0; i < 9; ++i) {
    // Neither 13 / 6 nor 9 / 5 is whole, so the area reference goes through its fractional weights
    // instead of averaging whole blocks.
    Image src(13, 9, px[i], 1), dst(6, 5, px[i], 2);
    src.fill(rng);
    ImageView s = src.view(), d = dst.view();
    ASSERT_EQ(entries[i](&s, &d), IMAGE_KERNEL_OK) << i;
    if (i > 0) {
      EXPECT_EQ(dst.packed(),
                i < 5 ? geo_test::refBilinear(src, 6, 5) : geo_test::refArea(src, 6, 5))
          << i;
    }
    EXPECT_TRUE(dst.paddingUntouched());

    const int p = px[i];
    ImageView nodata = imageViewMake(nullptr, 4, 4, 4 * p, p),
              e = emptyView(fakeView(4, 4, 4 * p, p)), good = fakeView(4, 4, 4 * p, p);
    // The first row pairs a null source with an empty destination, and null must win. In the last
    // row even four bytes per pixel give a stride of 536870911 * 4 = 2147483644, which still fits
    // in int32_t, so that refusal has to come from the work tables.
    struct {
      ImageView s, d;
      int32_t want;
    } rows[] = {
        {nodata, e, IMAGE_KERNEL_NULL_POINTER},
        {good, nodata, IMAGE_KERNEL_NULL_POINTER},
        {e, good, IMAGE_KERNEL_EMPTY_VIEW},
        {good, fakeView(0, 4, 0, p), IMAGE_KERNEL_BAD_ARGUMENT},
        {fakeView(4, -2, 4 * p, p), good, IMAGE_KERNEL_BAD_ARGUMENT},
        {good, fakeView(4, 4, 4 * p - 1, p), IMAGE_KERNEL_BAD_ARGUMENT},
        // Destinations whose bytes or work tables do not fit in 32 bits.
        {good, fakeView(1 << 20, 1 << 12, (1 << 20) * p, p), IMAGE_KERNEL_BAD_ARGUMENT},
        {good, fakeView(INT32_MAX / 4 - 1, 1, INT32_MAX / 4 * p, p), IMAGE_KERNEL_BAD_ARGUMENT},
    };
    for (auto& r : rows) EXPECT_EQ(entries[i](&r.s, &r.d), r.want) << "entry " << i;
  }
}

TEST(ResizeEntries, WholeNvBuffer) {
  ov::test::Rng rng(12);
  Image src(10, 9, 1, 2), dst(6, 6, 1, 4);  // luma 10x6 -> 6x4
  src.fill(rng);
  ImageView s = src.view(), d = dst.view();
  ASSERT_EQ(imageResizeNV(&s, &d), IMAGE_KERNEL_OK);
  Image wantY(6, 4, 1), wantC(3, 2, 2);
  // Two thirds of the view's rows are luma: 9 rows give 6, and 6 give 4. Chroma starts right after
  // them, at source row 6, and is resized as pairs, from 5x3 to 3x2.
  resizeBilinearPlane(6, 10, src.stride, src.data(), 4, 6, wantY.stride, wantY.data());
  resizeBilinearNvChroma(3, 5, src.stride, src.row(6), 2, 3, wantC.stride, wantC.data());
  for (int y = 0; y < 4; ++y) EXPECT_EQ(0, std::memcmp(dst.row(y), wantY.row(y), 6));
  // Three chroma pairs take 6 bytes, the same row length as the luma.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(dst.row(4 + y), wantC.row(y), 6));
  EXPECT_TRUE(dst.paddingUntouched());

  ImageView good = fakeView(6, 6, 6);
  ImageView luma5 = fakeView(10, 8, 10);  // 2*8/3 = 5: odd
  EXPECT_EQ(imageResizeNV(&luma5, &good), IMAGE_KERNEL_BAD_ARGUMENT);
  // Nine rows give an even luma height of 6, so the odd width, which can't be split into chroma
  // pairs, is what gets refused.
  ImageView oddW = fakeView(9, 9, 9);
  EXPECT_EQ(imageResizeNV(&oddW, &good), IMAGE_KERNEL_BAD_ARGUMENT);
  ImageView e = emptyView(good);
  EXPECT_EQ(imageResizeNV(&good, &e), IMAGE_KERNEL_EMPTY_VIEW);
  EXPECT_EQ(imageResizeNV(&good, nullptr), IMAGE_KERNEL_NULL_POINTER);
  ImageView tiny = fakeView(2, 1, 2);  // no luma rows at all
  EXPECT_EQ(imageResizeNV(&tiny, &good), IMAGE_KERNEL_BAD_ARGUMENT);
}

TEST(RotateEntries, AngleAndSizeChecks) {
  ov::test::Rng rng(6);
  Image src(64, 48, 1), dst(48, 64, 1, 3);
  src.fill(rng);
  ImageView s = src.view(), d = dst.view();
  ASSERT_EQ(imageRotateGray(&s, &d, 90.0f), IMAGE_KERNEL_OK);
  EXPECT_EQ(dst.packed(), geo_test::refRotate(src, 90));
  EXPECT_TRUE(dst.paddingUntouched());
  // Angles are neither wrapped nor rounded: -90 isn't taken as 270, and 89.99999f, a different
  // float from 90.0f, is refused.
  for (float bad : {0.0f, 360.0f, -90.0f, 90.5f, 89.99999f, std::nanf("")})
    EXPECT_EQ(imageRotateGray(&s, &d, bad), IMAGE_KERNEL_BAD_ARGUMENT) << bad;
  // A half turn keeps width and height, so the swapped 48x64 destination is wrong for it. The next
  // call is the reverse: 270 needs swapped sides and gets the source's own shape.
  EXPECT_EQ(imageRotateGray(&s, &d, 180.0f), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageRotateGray(&s, &s, 270.0f), IMAGE_KERNEL_BAD_ARGUMENT);
  ImageView nodata = imageViewMake(nullptr, 64, 48, 64, 1), e = emptyView(d);
  EXPECT_EQ(imageRotateGray(&nodata, &e, 90.0f), IMAGE_KERNEL_NULL_POINTER);
  EXPECT_EQ(imageRotateGray(&s, &e, 90.0f), IMAGE_KERNEL_EMPTY_VIEW);
  ImageView shortStride = fakeView(48, 64, 47);
  EXPECT_EQ(imageRotateGray(&s, &shortStride, 90.0f), IMAGE_KERNEL_BAD_ARGUMENT);
  // The sides swap correctly for a quarter turn, so it is the zero size that is refused, and as a
  // bad argument rather than an empty view.
  ImageView z1 = fakeView(0, 5, 0), z2 = fakeView(5, 0, 5);
  EXPECT_EQ(imageRotateGray(&z1, &z2, 90.0f), IMAGE_KERNEL_BAD_ARGUMENT);

  Image s3(5, 7, 3, 1), d3(5, 7, 3, 2), s4(5, 7, 4), d4(7, 5, 4, 4);
  s3.fill(rng);
  s4.fill(rng);
  ImageView v3 = s3.view(), w3 = d3.view(), v4 = s4.view(), w4 = d4.view();
  ASSERT_EQ(imageRotate3Channels(&v3, &w3, 180.0f), IMAGE_KERNEL_OK);
  EXPECT_EQ(d3.packed(), geo_test::refRotate(s3, 180));
  ASSERT_EQ(imageRotate4Channels(&v4, &w4, 270.0f), IMAGE_KERNEL_OK);
  EXPECT_EQ(d4.packed(), geo_test::refRotate(s4, 270));
  // The float entry takes byte strides and hands word strides to its kernel.
  Image f(5, 7, 4, 8), g(7, 5, 4, 4);
  // Each four-byte pixel stands for one float. The strides, 28 and 32 bytes, are multiples of 4,
  // as a conversion to word strides requires. Comparing bytes also covers patterns that would be
  // NaN as floats, which never compare equal.
  f.fill(rng);
  ImageView fv = f.view(), gv = g.view();
  ASSERT_EQ(imageRotateF32(&fv, &gv, 90.0f), IMAGE_KERNEL_OK);
  EXPECT_EQ(g.packed(), geo_test::refRotate(f, 90));
}

TEST(RotateEntries, WholeYuvBuffers) {
  // 64x48 NV21 (view 64 x 72) turned by 90 needs a 48-wide view of 96 rows.
  std::vector<uint8_t> src(64 * 72), dst(48 * 96, 0xA5);
  ov::test::Rng rng(10);
  rng.fill_bytes(src.data(), src.size());
  ImageView s = imageViewMake(src.data(), 64, 72, 64, 1),
            d = imageViewMake(dst.data(), 48, 96, 48, 1);
  using Entry = int32_t (*)(const ImageView*, ImageView*, float);
  for (Entry entry : {Entry(imageRotateNV12), Entry(imageRotateNV21), Entry(imageRotateYUV420P)}) {
    ASSERT_EQ(entry(&s, &d, 90.0f), IMAGE_KERNEL_OK);
    // A quarter turn brings the bottom-left luma pixel, row 47 and column 0, to the top left. Luma
    // comes first in all three layouts, so one check serves every entry.
    EXPECT_EQ(dst[0], src[47 * 64]);
    ImageView wrong = imageViewMake(dst.data(), 48, 95, 48, 1);  // 2*95/3 = 63 luma rows
    EXPECT_EQ(entry(&s, &wrong, 90.0f), IMAGE_KERNEL_BAD_ARGUMENT);
    EXPECT_EQ(entry(&s, &d, 180.0f), IMAGE_KERNEL_BAD_ARGUMENT);
    EXPECT_EQ(entry(&s, &d, 45.0f), IMAGE_KERNEL_BAD_ARGUMENT);
    EXPECT_EQ(entry(&s, nullptr, 90.0f), IMAGE_KERNEL_NULL_POINTER);
    ImageView e = emptyView(d);
    EXPECT_EQ(entry(&s, &e, 90.0f), IMAGE_KERNEL_EMPTY_VIEW);
    ImageView shortStride = imageViewMake(dst.data(), 48, 96, 40, 1);
    EXPECT_EQ(entry(&s, &shortStride, 90.0f), IMAGE_KERNEL_BAD_ARGUMENT);
  }
}

TEST(LaplacianEntry, StatusPrecedence) {
  Image src(9, 6, 1), dst(9, 6, 1, 2);
  ov::test::Rng rng(4);
  src.fill(rng);
  ImageView s = src.view(), d = dst.view();
  ImageView other = fakeView(9, 5, 9), e = emptyView(d), narrow = fakeView(1, 6, 1),
            narrow2 = fakeView(1, 6, 1), nodata = imageViewMake(nullptr, 9, 6, 9, 1);
  for (int32_t a : {1, 3}) EXPECT_EQ(imageLaplacian(&s, &d, a), IMAGE_KERNEL_OK);
  // The views are valid here, so the aperture alone decides. The next call joins aperture 5 with a
  // wrong height and must report the bad argument, which puts geometry ahead of the aperture
  // check.
  for (int32_t a : {2, 5, 0}) EXPECT_EQ(imageLaplacian(&s, &d, a), IMAGE_KERNEL_UNSUPPORTED);
  EXPECT_EQ(imageLaplacian(&s, &other, 5), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageLaplacian(&s, nullptr, 1), IMAGE_KERNEL_NULL_POINTER);
  EXPECT_EQ(imageLaplacian(&s, &e, 1), IMAGE_KERNEL_EMPTY_VIEW);
  // With width 1 the mirror has no neighbour to use: column 1 maps to 2 * 1 - 2 - 1 = -1.
  EXPECT_EQ(imageLaplacian(&narrow, &narrow2, 1), IMAGE_KERNEL_BAD_ARGUMENT);
  EXPECT_EQ(imageLaplacian(&s, &nodata, 1), IMAGE_KERNEL_NULL_POINTER);
  Image want(9, 6, 1);
  // dst must still hold the aperture 3 result: the loop above ran 3 last, and no refused call may
  // have written since. Reordering that loop would break this comparison.
  laplacianPlane(6, 9, src.stride, want.stride, src.data(), want.data(), 3);
  EXPECT_EQ(dst.packed(), want.packed());
  EXPECT_TRUE(dst.paddingUntouched());
}
