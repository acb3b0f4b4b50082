// Entry points whose kernels need a work buffer: when the heap refuses one, the entry reports
// the failure instead of success. The geometry test program links with --wrap=malloc, so every
// allocation can be made to fail on purpose, one at a time.
#include <imageproc/image_kernels.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "geometry_test_util.h"

extern "C" void* __real_malloc(size_t n);

namespace {

// Counting while armed; the allocation whose number equals failAt (1-based) returns null.
std::atomic<bool> armed{false};
std::atomic<int> calls{0};
std::atomic<int> failAt{0};

}  // namespace

extern "C" void* __wrap_malloc(size_t n) {
  if (armed.load(std::memory_order_relaxed)) {
    const int k = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (k == failAt.load(std::memory_order_relaxed)) return nullptr;
  }
  return __real_malloc(n);
}

namespace {

using geo_test::Image;

struct Case {
  std::string name;
  int sw, sh, dw, dh, px, pad;
  std::function<int32_t(ImageView*, ImageView*)> call;
};

// Runs the call with allocation number `fail` refused (0: none); returns the status, and the
// count of allocations made in `made`.
int32_t runWith(const Case& c, const Image& src, Image& dst, int fail, int* made) {
  Image s2(c.sw, c.sh, c.px, c.pad);
  std::memcpy(s2.data(), src.data(), src.buf->size());
  ImageView s = s2.view(), d = dst.view();
  calls = 0;
  failAt = fail;
  armed = true;
  const int32_t st = c.call(&s, &d);
  armed = false;
  *made = calls;
  return st;
}

std::vector<uint8_t> raw(const Image& im) {
  return std::vector<uint8_t>(im.data(), im.data() + im.buf->size());
}

void fillFloats(Image& im) {
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const float v = static_cast<float>((x * 7 + y * 13) % 29) * 0.25f;
      std::memcpy(im.row(y) + 4 * x, &v, 4);
    }
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"bilinear grey", 20, 14, 13, 9, 1, 3, imageResizePlane},
      {"bilinear BGR", 20, 14, 13, 9, 3, 0, imageResize3Channels},
      {"bilinear BGRA upscale", 7, 5, 16, 11, 4, 0, imageResize4Channels},
      {"nearest grey", 20, 14, 13, 9, 1, 0, imageResizePlaneNearest},
      {"area grey fractional", 20, 14, 13, 9, 1, 0, imageResizePlaneType1},
      {"area BGR integer 3x2", 21, 14, 7, 7, 3, 0, imageResize3ChannelsType1},
      {"area NV chroma upscale", 5, 4, 9, 7, 2, 0, imageResizeNvChromaType1},
      // Whole NV buffers: 2/3 of the height is luma.
      {"bilinear NV", 20, 21, 12, 15, 1, 0, imageResizeNV},
      {"gaussian grey", 16, 12, 16, 12, 1, 2,
       [](ImageView* s, ImageView* d) { return imageGaussianBlur(s, d, 5, 1.0f); }},
      {"gaussian float", 16, 12, 16, 12, 4, 0,
       [](ImageView* s, ImageView* d) { return imageGaussianBlurF32(s, d, 7, 1.5f); }},
      // Padded rows: the chroma planes go through a temporary.
      {"rotate YUV420P 90 padded", 8, 18, 12, 12, 1, 4,
       [](ImageView* s, ImageView* d) { return imageRotateYUV420P(s, d, 90.0f); }},
  };
  return table;
}

class WorkBuffer : public ::testing::TestWithParam<size_t> {};

// Every allocation of the call refused in turn: the call either fails with the family's
// argument status, or (an optional table with a fallback) succeeds with the very bytes of the
// unhindered run. A refused first buffer leaves the destination untouched.
TEST_P(WorkBuffer, RefusedAllocationIsNeverSuccess) {
  const Case& c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  Image src(c.sw, c.sh, c.px, c.pad);
  ov::test::Rng rng(7);
  if (c.name.find("float") != std::string::npos)
    fillFloats(src);
  else
    src.fill(rng);
  Image want(c.dw, c.dh, c.px, c.pad);
  int made = 0;
  ASSERT_EQ(runWith(c, src, want, 0, &made), IMAGE_KERNEL_OK);
  ASSERT_GE(made, 1) << "the case does not allocate";
  const std::vector<uint8_t> full = raw(want);
  int failures = 0;
  for (int k = 1; k <= made; ++k) {
    SCOPED_TRACE("refused allocation " + std::to_string(k));
    Image dst(c.dw, c.dh, c.px, c.pad);
    dst.fill(uint8_t{0x5A});
    const std::vector<uint8_t> before = raw(dst);
    int n = 0;
    const int32_t st = runWith(c, src, dst, k, &n);
    if (st == IMAGE_KERNEL_OK) {
      EXPECT_EQ(raw(dst), full);
    } else {
      EXPECT_EQ(st, IMAGE_KERNEL_BAD_ARGUMENT);
      ++failures;
      if (k == 1) {
        EXPECT_EQ(raw(dst), before);
      }
    }
  }
  EXPECT_GE(failures, 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, WorkBuffer, ::testing::Range<size_t>(0, cases().size()));

}  // namespace
