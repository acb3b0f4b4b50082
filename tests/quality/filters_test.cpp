// The filter classes where the entry cannot reach them: the throwing group constructor, the
// empty group, null arguments, image records the entry refuses first, and the occlusion filter
// without an image.
#include <gtest/gtest.h>
#include <quality/Filter.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "ov_test.h"
#include "quality_fixtures.h"

namespace {

using ov::test::quality::Face;
using ov::test::quality::Frame;
using ov_mobile::Filter;
using ov_mobile::FilterFactory;
using ov_mobile::ImageFilterGroup;

TEST(FilterFactory, MakesEveryTypeAndRefusesTheRest) {
  for (int type : {1, 2, 4, 8, 16, 32, 64, 128}) {
    const QualityFilterConfig c = {type, 0, 1};
    Filter* f = nullptr;
    ASSERT_EQ(FilterFactory::createFilter(&c, &f), 0) << type;
    ASSERT_NE(f, nullptr);
    delete f;
  }
  // A made-up address that is only compared, never dereferenced: a refused call has to leave the
  // caller's pointer exactly as it was.
  Filter* untouched = reinterpret_cast<Filter*>(0x10);
  // Neither zero, two bits at once (3 = 1 | 2), the next power of two after 128, nor negative
  // values count as a type.
  for (int type : {0, 3, 256, -1, 1 << 31}) {
    const QualityFilterConfig c = {type, 0, 1};
    EXPECT_EQ(FilterFactory::createFilter(&c, &untouched), CV_ERR_CONFIG) << type;
    EXPECT_EQ(untouched, reinterpret_cast<Filter*>(0x10));
  }
  const QualityFilterConfig c = {1, 0, 1};
  EXPECT_EQ(FilterFactory::createFilter(nullptr, &untouched), -1);
  EXPECT_EQ(FilterFactory::createFilter(&c, nullptr), -1);
}

TEST(ImageFilterGroup, ConstructorThrowsTheTextFactoryReturnsTheCode) {
  // The first entry has a supported type and the second has not, so the refusal comes from an
  // entry after a good one.
  const QualityFilterConfig configs[] = {{1, -20, 20}, {3, 0, 1}};
  try {
    ImageFilterGroup g(configs, 2);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "unsupported quality type");
  }
  ImageFilterGroup* out = reinterpret_cast<ImageFilterGroup*>(0x10);
  EXPECT_EQ(ImageFilterGroup::create(configs, 2, &out), CV_ERR_CONFIG);
  EXPECT_EQ(out, reinterpret_cast<ImageFilterGroup*>(0x10));
}

TEST(ImageFilterGroup, EmptyGroupLeavesPassAlone) {
  Frame f = Frame::gray(8, 8, 0);
  cv_image_t im = f.record();
  Face face;
  // A count of zero or below means no filters, which is why the null config array is acceptable
  // here.
  for (int count : {0, -3}) {
    ImageFilterGroup g(nullptr, count);
    unsigned char pass = 77;
    EXPECT_EQ(g.filter(&im, face.get(), nullptr, &pass), 0);
    // 77 is neither 0 nor 1, so any write to pass by the empty group would show.
    EXPECT_EQ(pass, 77);
    EXPECT_EQ(g.filter(nullptr, face.get(), nullptr, &pass), -1);
    EXPECT_EQ(g.filter(&im, nullptr, nullptr, &pass), -1);
    EXPECT_EQ(g.filter(&im, face.get(), nullptr, nullptr), -1);
  }
}

TEST(Filters, NullArgumentsGiveMinusOneAndWriteNothing) {
  Frame f = Frame::gray(8, 8, 0);
  cv_image_t im = f.record();
  Face face;
  for (int type : {1, 2, 4, 8, 16, 32, 64, 128}) {
    const QualityFilterConfig c = {type, 0, 1};
    Filter* raw = nullptr;
    ASSERT_EQ(FilterFactory::createFilter(&c, &raw), 0);
    std::unique_ptr<Filter> filter(raw);
    float score = 5;
    unsigned char pass = 9;
    // Type 16 is left out of the null image check only; it still has to refuse a null face and a
    // null pass.
    if (type != 16) {
      EXPECT_EQ(filter->filter(nullptr, face.get(), &score, &pass), -1) << type;
    }
    EXPECT_EQ(filter->filter(&im, nullptr, &score, &pass), -1) << type;
    EXPECT_EQ(filter->filter(&im, face.get(), &score, nullptr), -1) << type;
    EXPECT_EQ(score, 5);
    EXPECT_EQ(pass, 9);
  }
}

// The entry checks a caller's frame before any filter runs; the image filters refuse on their
// own the records their measures cannot read, with a score of 0 and no pass.
TEST(Filters, ImageFiltersRefuseRecordsTheyCannotMeasure) {
  struct Case {
    const char* what;
    Frame frame;
    int brightness, sharpness;
  };
  std::vector<Case> cases;
  cases.push_back({"NV21 641x480", Frame::nv21(642, 480, 128), -1, CV_ERR_UNSUPPORTED});
  // The frame is built 642 wide and then relabelled, so the odd width is the only thing wrong: the
  // stride stays 642 and the buffer is large enough.
  cases.back().frame.width = 641;
  cases.push_back({"format 11", Frame::packed(static_cast<cv_pixel_format>(11), 64, 48, {1}),
                   CV_ERR_PIXEL_FORMAT, CV_ERR_PIXEL_FORMAT});
  cases.push_back({"short stride", Frame::gray(640, 480, 128), -1, -1});
  cases.back().frame.stride = 100;
  // A whole 4:2:0 frame is measured in place, with no image function to refuse it.
  cases.push_back({"NV21 short stride", Frame::nv21(32, 32, 128), -1, -1});
  cases.back().frame.stride = 16;
  Face face;
  face.box(0, 0, 32, 32);
  for (Case& c : cases) {
    // The record copies the frame's fields, so it is taken after the width and stride edits above.
    cv_image_t im = c.frame.record();
    const std::pair<QualityFilterConfig, int> filters[] = {{{32, 0, 1}, c.brightness},
                                                           {{64, -1, 0}, c.sharpness}};
    for (const auto& f : filters) {
      SCOPED_TRACE(testing::Message() << c.what << ", filter " << f.first.type);
      Filter* raw = nullptr;
      ASSERT_EQ(FilterFactory::createFilter(&f.first, &raw), 0);
      std::unique_ptr<Filter> filter(raw);
      float score = 5;
      unsigned char pass = 9;
      EXPECT_EQ(filter->filter(&im, face.get(), &score, &pass), f.second);
      // Unlike the null argument refusals, which keep the old 5 and 9, these overwrite both
      // outputs with zero.
      EXPECT_EQ(score, 0.0f);
      EXPECT_EQ(pass, 0);
    }
  }
}

TEST(Filters, OcclusionNeedsNoImage) {
  Face face;
  // Marks points 43 and 44 as hidden by clearing their flags; the fixture starts with every flag
  // at 1.
  face.occluded({43, 44});
  ov_mobile::OcclusionFilter filter(0.5f);
  float score = -1;
  unsigned char pass = 9;
  EXPECT_EQ(filter.filter(nullptr, face.get(), &score, &pass), 0);
  EXPECT_EQ(pass, 1);
  // The score of 0.4 lies below the 0.5 given to the constructor, and the filter passes.
  EXPECT_EQ(score, 0.4f);
}

}  // namespace
