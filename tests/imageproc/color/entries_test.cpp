// Entry-point checks of the colour conversions: status codes and their precedence, the sizes
// that run, and refusals that leave the destination untouched.
#include <imageproc/image_kernels.h>

#include <functional>

#include "color_test_util.h"

namespace {

using Entry = ImageKernelStatus (*)(const ImageView*, const ImageView*);
using Mutate = std::function<void(ImageView& s, ImageView& d)>;

// Names which argument is passed as a null pointer. A Mutate only gets references to the views, so
// it can clear fields but cannot make the view pointer itself null.
enum NullView { kNone, kNullSrc, kNullDst };
struct Case {
  const char* what;
  Mutate mutate;
  ImageKernelStatus want;
  NullView null_view = kNone;
};

constexpr ImageKernelStatus OK = IMAGE_KERNEL_OK, NUL = IMAGE_KERNEL_NULL_POINTER,
                            BAD = IMAGE_KERNEL_BAD_ARGUMENT, EMPTY = IMAGE_KERNEL_EMPTY_VIEW;

// Buffers far larger than any view that is accepted below, so accepted calls stay inside.
struct Buffers {
  // 64 KiB each. The 0xA5 fill of dst is the mark a refused call must leave intact; src holds
  // another value, so copied source bytes would show.
  std::vector<uint8_t> src = std::vector<uint8_t>(1 << 16, 0x11);
  std::vector<uint8_t> dst = std::vector<uint8_t>(1 << 16, 0xA5);
};

// Runs each row against its own copies of s0 and d0, so one row's changes do not reach the next.
// The copies still point into the same memory, so d0 must be a view over b.dst for the untouched
// check to mean anything.
void runCases(const char* family, Entry entry, ImageView s0, ImageView d0, Buffers& b,
              const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ImageView s = s0, d = d0;
    c.mutate(s, d);
    // Refilled for each row, because an accepted row before this one may have written pixels.
    std::fill(b.dst.begin(), b.dst.end(), 0xA5);
    const ImageKernelStatus got =
        entry(c.null_view == kNullSrc ? nullptr : &s, c.null_view == kNullDst ? nullptr : &d);
    EXPECT_EQ(got, c.want) << family << ": " << c.what;
    // Accepted rows are judged by status alone, since they may write to dst.
    if (c.want != OK) {
      EXPECT_TRUE(std::all_of(b.dst.begin(), b.dst.end(), [](uint8_t v) { return v == 0xA5; }))
          << family << ": refused call wrote: " << c.what;
    }
  }
}

ImageView view(std::vector<uint8_t>& buf, int32_t w, int32_t h, int32_t stride, uint32_t ch) {
  return imageViewMake(buf.data(), w, h, stride, ch);
}

// Faults every two-view conversion refuses the same way, whatever its formats.
std::vector<Case> commonCases() {
  // Rows with two faults fix the precedence: a null view pointer wins over an empty view, and an
  // empty view (dims 0) wins over bad sizes and null data. The negative sizes are even, so a
  // parity check alone would not refuse them. For the width overflow, 0x40000000 pixels of 3 bytes
  // make 3221225472, above INT32_MAX; every family that uses this list has one view of 3 or 4
  // channels.
  return {
      {"null destination view", [](ImageView&, ImageView&) {}, BAD, kNullDst},
      {"null destination before empty source", [](ImageView& s, ImageView&) { s.dims = 0; }, BAD,
       kNullDst},
      {"null source view", [](ImageView&, ImageView&) {}, BAD, kNullSrc},
      {"empty source, bad sizes too",
       [](ImageView& s, ImageView&) { s.dims = 0, s.row_stride = 0; }, EMPTY},
      {"empty destination", [](ImageView&, ImageView& d) { d.dims = 0; }, EMPTY},
      {"empty view before null data",
       [](ImageView& s, ImageView&) { s.dims = 0, s.data = nullptr; }, EMPTY},
      {"null source data", [](ImageView& s, ImageView&) { s.data = nullptr; }, NUL},
      {"null destination data", [](ImageView&, ImageView& d) { d.data = nullptr; }, NUL},
      {"negative width", [](ImageView& s, ImageView& d) { s.width = d.width = -2; }, BAD},
      {"negative height", [](ImageView& s, ImageView& d) { s.height = d.height = -6; }, BAD},
      {"negative stride", [](ImageView& s, ImageView&) { s.row_stride = -s.row_stride; }, BAD},
      {"width times pixel size overflows",
       [](ImageView& s, ImageView& d) { s.width = d.width = 0x40000000; }, BAD},
      {"stride times rows overflows",
       [](ImageView& s, ImageView& d) {
         // 0x10000000 * 0x3000 is about 3.3e12, far past 32 bits. The width is left alone and fits
         // the stride, so for two views of equal height the product is the only fault.
         s.row_stride = d.row_stride = 0x10000000, s.height = d.height = 0x3000;
       },
       BAD},
  };
}

std::vector<Case> with(std::vector<Case> a, const std::vector<Case>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both views must have the same width and height, and each stride must hold its own row: 30 bytes
// for 10 BGR pixels, 10 for the gray ones. A width or height of 0 is an accepted call, unlike dims
// of 0, which is EMPTY.
TEST(ColourEntries, PackedChecks) {
  Buffers b;
  const int32_t w = 10, h = 4;
  ImageView s = view(b.src, w, h, 3 * w, 3), d = view(b.dst, w, h, w, 1);
  runCases(
      "BGRToGray", imageConvertBGRToGray, s, d, b,
      with(commonCases(),
           {
               {"runs", [](ImageView&, ImageView&) {}, OK},
               {"destination stride one short",
                [](ImageView&, ImageView& d) { d.row_stride = d.width - 1; }, BAD},
               {"source stride one short",
                [](ImageView& s, ImageView&) { s.row_stride = 3 * s.width - 1; }, BAD},
               {"width mismatch", [](ImageView& s, ImageView&) { s.width -= 1; }, BAD},
               {"height mismatch", [](ImageView& s, ImageView&) { s.height -= 1; }, BAD},
               {"width 0 runs", [](ImageView& s, ImageView& d) { s.width = d.width = 0; }, OK},
               {"height 0 runs", [](ImageView& s, ImageView& d) { s.height = d.height = 0; }, OK},
           }));
  // Width 0 and height 0 write nothing.
  for (auto sizes : {std::pair<int32_t, int32_t>{0, h}, {w, 0}}) {
    // runCases checks dst only after a refusal, so these accepted calls need their own check that
    // nothing was written.
    ImageView s0 = s, d0 = d;
    s0.width = d0.width = sizes.first, s0.height = d0.height = sizes.second;
    std::fill(b.dst.begin(), b.dst.end(), 0xA5);
    ASSERT_EQ(imageConvertBGRToGray(&s0, &d0), OK);
    EXPECT_TRUE(std::all_of(b.dst.begin(), b.dst.end(), [](uint8_t v) { return v == 0xA5; }));
  }
  // Float views: byte strides compared in elements after dividing by 4.
  ImageView sf = view(b.src, w, h, 12 * w, 3), df = view(b.dst, w, h, 4 * w, 1);
  // The 10 gray floats take 40 bytes. A stride of 39 gives 39 / 4 = 9 elements and is refused; 43
  // gives 10 and runs. The source loses a whole element: 116 / 4 = 29 where 30 are needed.
  runCases("BGRToGrayF32", imageConvertBGRToGrayF32, sf, df, b,
           {{"runs", [](ImageView&, ImageView&) {}, OK},
            {"byte stride 4w - 1 is w - 1 elements",
             [](ImageView&, ImageView& d) { d.row_stride -= 1; }, BAD},
            {"byte stride 4w + 3 is w elements",
             [](ImageView&, ImageView& d) { d.row_stride += 3; }, OK},
            {"source short", [](ImageView& s, ImageView&) { s.row_stride -= 4; }, BAD}});
}

// An NV view has one channel, and its height counts luma and chroma rows together: 6 image rows
// need 6 * 3 / 2 = 9. The NV view is the destination in the first table and the source in the
// second.
TEST(ColourEntries, SemiPlanarChecks) {
  Buffers b;
  const int32_t w = 8, h = 6;
  ImageView s = view(b.src, w, h, 3 * w, 3), d = view(b.dst, w, h * 3 / 2, w, 1);
  runCases(
      "BGRToNV21", imageConvertBGRToNV21, s, d, b,
      with(commonCases(),
           {
               {"runs", [](ImageView&, ImageView&) {}, OK},
               {"rows of an odd height (3*(h/2)+1)",
                [](ImageView& s, ImageView& d) {
                  // 7 image rows give 3 * (7 / 2) + 1 = 10 NV rows. A height with remainder 1 on
                  // division by 3 is refused, while 11, with remainder 2, still holds 2 * (11 / 3)
                  // = 6 rows and runs.
                  s.height = 7;
                  d.height = 10;
                },
                BAD},
               {"rows with remainder 2 run", [](ImageView&, ImageView& d) { d.height = 11; }, OK},
               {"odd width would overrun each chroma row",
                [](ImageView& s, ImageView& d) {
                  // Each chroma row holds ceil(7 / 2) = 4 pairs, 8 bytes, one more than the stride
                  // of 7. Both strides fit the width exactly, so the refusal comes from the chroma
                  // row and not from a short pixel row.
                  s.width = d.width = 7, d.row_stride = 7, s.row_stride = 21;
                },
                BAD},
               {"NV width beyond stride",
                [](ImageView&, ImageView& d) { d.row_stride = d.width - 1; }, BAD},
               {"source stride short", [](ImageView& s, ImageView&) { s.row_stride -= 1; }, BAD},
               {"width mismatch", [](ImageView& s, ImageView&) { s.width -= 2; }, BAD},
               {"NV view too short for the source height",
                [](ImageView& s, ImageView& d) {
                  s.height = 100;
                  d.height = 9;
                },
                BAD},
           }));
  ImageView nv = view(b.src, w, h * 3 / 2, w, 1), out = view(b.dst, w, h, 4 * w, 4);
  // With 10 NV rows, 2 * (10 / 3) = 6 equals the destination height, so only the remainder of 1
  // can cause the refusal. At width 7 a chroma row would be read 8 bytes wide from a stride of 7.
  runCases(
      "NV12ToBGRA", imageConvertNV12ToBGRA, nv, out, b,
      with(commonCases(),
           {
               {"runs", [](ImageView&, ImageView&) {}, OK},
               {"rows of an odd height", [](ImageView& s, ImageView&) { s.height = 10; }, BAD},
               {"odd width would over-read each chroma row",
                [](ImageView& s, ImageView& d) { s.width = d.width = 7, s.row_stride = 7; }, BAD},
               {"NV width beyond stride",
                [](ImageView& s, ImageView&) { s.row_stride = s.width - 1; }, BAD},
               {"destination stride short", [](ImageView&, ImageView& d) { d.row_stride -= 1; },
                BAD},
               {"width mismatch", [](ImageView&, ImageView& d) { d.width -= 2; }, BAD},
               {"destination taller than the NV view holds",
                [](ImageView&, ImageView& d) { d.height = 40; }, BAD},
           }));
}

// Luma and chroma are separate views here, so each call takes three views and runCases does not
// fit; both loops below repeat its steps of fresh copies, refill, call and check.
TEST(ColourEntries, SplitPlaneChecks) {
  Buffers b;
  std::vector<uint8_t> chroma(1 << 12, 0x80);
  const int32_t w = 8, h = 6;
  // The chroma width counts bytes, not pairs: 8 bytes are 4 pairs for 8 pixels, and 6 image rows
  // need 3 chroma rows.
  auto l0 = view(b.src, w, h, w, 1), c0 = imageViewMake(chroma.data(), w, h / 2, w, 1);
  auto d0 = view(b.dst, w, h, 3 * w, 3);
  struct P {
    const char* what;
    std::function<void(ImageView&, ImageView&, ImageView&)> m;
    ImageKernelStatus want;
  };
  const P dec[] = {
      {"runs", [](ImageView&, ImageView&, ImageView&) {}, OK},
      {"empty chroma", [](ImageView&, ImageView& c, ImageView&) { c.dims = 0; }, EMPTY},
      {"widths differ", [](ImageView&, ImageView& c, ImageView&) { c.width = 10; }, BAD},
      {"strides differ", [](ImageView&, ImageView& c, ImageView&) { c.row_stride = 10; }, BAD},
      {"odd height", [](ImageView& l, ImageView&, ImageView& d) { l.height = d.height = 5; }, BAD},
      {"luma and destination sizes differ",
       [](ImageView&, ImageView&, ImageView& d) { d.height = 4; }, BAD},
      {"destination stride below 3w",
       [](ImageView&, ImageView&, ImageView& d) { d.row_stride = 3 * d.width - 1; }, BAD},
      {"chroma view too short", [](ImageView&, ImageView& c, ImageView&) { c.height = 2; }, BAD},
  };
  for (const P& p : dec) {
    ImageView l = l0, c = c0, d = d0;
    p.m(l, c, d);
    std::fill(b.dst.begin(), b.dst.end(), 0xA5);
    EXPECT_EQ(imageConvertNV21PlanesToBGR(&l, &c, &d), p.want) << p.what;
    if (p.want != OK) {
      EXPECT_TRUE(std::all_of(b.dst.begin(), b.dst.end(), [](uint8_t v) { return v == 0xA5; }))
          << p.what;
    }
  }
  EXPECT_EQ(imageConvertNV21PlanesToBGR(&l0, &c0, nullptr), BAD);

  auto s0 = view(b.src, w, h, 3 * w, 3), lo = view(b.dst, w, h, w, 1);
  // The chroma plane sits 4096 bytes into the same dst, well past the 48 luma bytes, so one fill
  // and one scan cover both planes.
  auto co = imageViewMake(b.dst.data() + 4096, w, h / 2, w, 1);
  // The planes may be larger than the source needs, but not smaller. Width 7 needs chroma rows of
  // 8 bytes: planes 7 wide are refused even though their stride is 8, and planes 8 wide run.
  // Height 5 runs, since ceil(5 / 2) = 3 chroma rows are there; the decoder above refuses that
  // height.
  const P enc[] = {
      {"runs", [](ImageView&, ImageView&, ImageView&) {}, OK},
      {"empty source", [](ImageView& s, ImageView&, ImageView&) { s.dims = 0; }, EMPTY},
      {"strides differ", [](ImageView&, ImageView& l, ImageView&) { l.row_stride = 9; }, BAD},
      {"luma narrower than the source",
       [](ImageView&, ImageView& l, ImageView& c) { l.width = c.width = 6; }, BAD},
      {"luma shorter than the source", [](ImageView&, ImageView& l, ImageView&) { l.height = 5; },
       BAD},
      {"chroma shorter than half the source",
       [](ImageView&, ImageView&, ImageView& c) { c.height = 2; }, BAD},
      {"odd width: chroma row one byte too long",
       [](ImageView& s, ImageView& l, ImageView& c) { s.width = l.width = c.width = 7; }, BAD},
      {"odd width fits planes one byte wider",
       [](ImageView& s, ImageView&, ImageView&) { s.width = 7; }, OK},
      {"odd height runs with ceil(h/2) chroma rows",
       [](ImageView& s, ImageView&, ImageView&) { s.height = 5; }, OK},
  };
  for (const P& p : enc) {
    ImageView s = s0, l = lo, c = co;
    p.m(s, l, c);
    std::fill(b.dst.begin(), b.dst.end(), 0xA5);
    EXPECT_EQ(imageConvertBGRToNV21Planes(&s, &l, &c), p.want) << p.what;
    if (p.want != OK) {
      EXPECT_TRUE(std::all_of(b.dst.begin(), b.dst.end(), [](uint8_t v) { return v == 0xA5; }))
          << p.what;
    }
  }
  EXPECT_EQ(imageConvertBGRToNV21Planes(&s0, nullptr, &co), BAD);
}

// The image height must equal 2 * (planar rows / 3): 6 and 7 planar rows both give 4 and run, 9
// gives 6 and is refused. Unlike in the NV entries, a remainder of 1 is accepted here.
TEST(ColourEntries, PlanarChecks) {
  Buffers b;
  ImageView s = view(b.src, 4, 4, 12, 3), d = view(b.dst, 4, 6, 4, 1);
  runCases(
      "BGRToYUV420P", imageConvertBGRToYUV420P, s, d, b,
      with(commonCases(), {
                              {"4x4 into 4x6 runs", [](ImageView&, ImageView&) {}, OK},
                              {"4x4 into 4x7 runs (2*(7/3) = 4)",
                               [](ImageView&, ImageView& d) { d.height = 7; }, OK},
                              {"4x4 into 4x9", [](ImageView&, ImageView& d) { d.height = 9; }, BAD},
                              {"5x4 source (odd width)",
                               [](ImageView& s, ImageView& d) {
                                 s.width = d.width = 5, s.row_stride = 15, d.row_stride = 5;
                               },
                               BAD},
                              {"odd height", [](ImageView& s, ImageView&) { s.height = 3; }, BAD},
                              {"planar width beyond stride",
                               [](ImageView&, ImageView& d) { d.row_stride = 3; }, BAD},
                          }));
  ImageView ps = view(b.src, 4, 6, 4, 1), pd = view(b.dst, 4, 4, 16, 4);
  runCases("YUV420PToRGBA", imageConvertYUV420PToRGBA, ps, pd, b,
           with(commonCases(),
                {
                    {"runs", [](ImageView&, ImageView&) {}, OK},
                    {"odd destination width",
                     [](ImageView& s, ImageView& d) { s.width = d.width = 3; }, BAD},
                    {"odd destination height", [](ImageView&, ImageView& d) { d.height = 3; }, BAD},
                    {"rows do not match (2*(6/3) != 6)",
                     [](ImageView&, ImageView& d) { d.height = 6; }, BAD},
                    {"destination stride short",
                     [](ImageView&, ImageView& d) { d.row_stride = 15; }, BAD},
                    {"planar width beyond stride",
                     [](ImageView& s, ImageView&) { s.row_stride = 3; }, BAD},
                }));
}

// One accepted call per entry, against its kernel called directly: the entries pass the
// right height, width, strides and data to the right kernel.
TEST(ColourEntries, EveryEntryRunsItsKernel) {
  using Kernel = void (*)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);
  enum Kind { kPackedToNV, kNVToPacked, kPackedToPlanar, kPlanarToPacked };
  struct E {
    Entry entry;
    Kernel kernel;
    Kind kind;
    int px;
  };
  // Each entry stands next to the kernel it must call. A swapped channel or chroma order would
  // give other bytes on random input and fail the comparison.
  const E all[] = {
      {imageConvertBGRToNV21, bgrToNV21, kPackedToNV, 3},
      {imageConvertBGRAToNV21, bgraToNV21, kPackedToNV, 4},
      {imageConvertRGBToNV21, rgbToNV21, kPackedToNV, 3},
      {imageConvertRGBAToNV21, rgbaToNV21, kPackedToNV, 4},
      {imageConvertRGBToNV12, rgbToNV12, kPackedToNV, 3},
      {imageConvertRGBAToNV12, rgbaToNV12, kPackedToNV, 4},
      {imageConvertBGRToNV12, bgrToNV12, kPackedToNV, 3},
      {imageConvertBGRAToNV12, bgraToNV12, kPackedToNV, 4},
      {imageConvertNV21ToBGR, nv21ToBGR, kNVToPacked, 3},
      {imageConvertNV21ToBGRA, nv21ToBGRA, kNVToPacked, 4},
      {imageConvertNV21ToRGB, nv21ToRGB, kNVToPacked, 3},
      {imageConvertNV21ToRGBA, nv21ToRGBA, kNVToPacked, 4},
      {imageConvertNV12ToRGB, nv12ToRGB, kNVToPacked, 3},
      {imageConvertNV12ToRGBA, nv12ToRGBA, kNVToPacked, 4},
      {imageConvertNV12ToBGR, nv12ToBGR, kNVToPacked, 3},
      {imageConvertNV12ToBGRA, nv12ToBGRA, kNVToPacked, 4},
      {imageConvertBGRToYUV420P, bgrToYUV420P, kPackedToPlanar, 3},
      {imageConvertBGRAToYUV420P, bgraToYUV420P, kPackedToPlanar, 4},
      {imageConvertRGBToYUV420P, rgbToYUV420P, kPackedToPlanar, 3},
      {imageConvertRGBAToYUV420P, rgbaToYUV420P, kPackedToPlanar, 4},
      {imageConvertYUV420PToBGR, yuv420pToBGR, kPlanarToPacked, 3},
      {imageConvertYUV420PToBGRA, yuv420pToBGRA, kPlanarToPacked, 4},
      {imageConvertYUV420PToRGB, yuv420pToRGB, kPlanarToPacked, 3},
      {imageConvertYUV420PToRGBA, yuv420pToRGBA, kPlanarToPacked, 4},
  };
  ov::test::Rng rng(41);
  // Width and height are even, as the planar entries require. The pad makes each stride differ
  // from its row length, so passing a width where a stride belongs would show.
  const int32_t w = 18, h = 6, pad = 3;
  for (const E& e : all) {
    const bool to_yuv = e.kind == kPackedToNV || e.kind == kPackedToPlanar;
    // A 3-byte encoder gets ss = 57, ds = 21, 6 source rows and 9 destination rows; for a 3-byte
    // decoder the two sides trade places.
    const int32_t ss = to_yuv ? e.px * w + pad : w + pad, ds = to_yuv ? w + pad : e.px * w + pad;
    const int32_t srows = to_yuv ? h : h * 3 / 2, drows = to_yuv ? h * 3 / 2 : h;
    std::vector<uint8_t> src = rng.bytes(static_cast<size_t>(ss) * srows);
    std::vector<uint8_t> got(static_cast<size_t>(ds) * drows, 0xA5), want = got;
    ImageView sv =
        imageViewMake(src.data(), w, srows, ss, to_yuv ? static_cast<uint32_t>(e.px) : 1);
    ImageView dv =
        imageViewMake(got.data(), w, drows, ds, to_yuv ? 1 : static_cast<uint32_t>(e.px));
    ASSERT_EQ(e.entry(&sv, &dv), OK);
    e.kernel(h, w, ss, src.data(), ds, want.data());
    EXPECT_EQ(got, want);
  }
  // Split planes.
  const int32_t s = w + pad;
  // The split-plane entries are compared with the one-buffer kernels. With s = 21 the luma plane
  // has 126 bytes and the chroma plane 63.
  std::vector<uint8_t> bgr = rng.bytes(static_cast<size_t>(3 * w) * h), luma(s * h),
                       chroma(s * h / 2);
  std::vector<uint8_t> nv(s * h * 3 / 2);
  ImageView sv = imageViewMake(bgr.data(), w, h, 3 * w, 3),
            lv = imageViewMake(luma.data(), w, h, s, 1);
  ImageView cv = imageViewMake(chroma.data(), w, h / 2, s, 1);
  ASSERT_EQ(imageConvertBGRToNV21Planes(&sv, &lv, &cv), OK);
  bgrToNV21(h, w, 3 * w, bgr.data(), s, nv.data());
  EXPECT_TRUE(std::equal(luma.begin(), luma.end(), nv.begin()));
  // In the one-buffer layout the chroma rows start right after the h luma rows, at byte 126.
  // Padding starts as zero on both sides, so whole planes can be compared.
  EXPECT_TRUE(std::equal(chroma.begin(), chroma.end(), nv.begin() + s * h));
  std::vector<uint8_t> out1(3 * w * h), out2(3 * w * h);
  ImageView ov = imageViewMake(out1.data(), w, h, 3 * w, 3);
  ASSERT_EQ(imageConvertNV21PlanesToBGR(&lv, &cv, &ov), OK);
  nv21ToBGR(h, w, s, nv.data(), 3 * w, out2.data());
  EXPECT_EQ(out1, out2);
}

}  // namespace
