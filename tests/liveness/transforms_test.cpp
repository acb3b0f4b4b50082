// Pre-processing chains: how texts split into words, what each text does to a frame, and how a
// chain stops.
#include "live/transforms.h"

#include <gtest/gtest.h>

#include <string>

#include "frame_fixtures.h"

namespace live {
bool operator==(const Point2f& a, const Point2f& b) { return a.x == b.x && a.y == b.y; }
}  // namespace live

namespace {

using live_test::FillFrame;
using live_test::Pixels;
using live_test::Points;
using ov::kit::Render;

TEST(PopTransformWord, Splits) {
  struct Case {
    const char* text;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"resize_112_96", "resize", "_112_96"},
      {"__112_96", "112", "_96"},
      {"gray", "gray", ""},
      {"___", "", ""},
      {"", "", ""},
      {"a__", "a", "__"},
  };
  for (const Case& c : cases) {
    std::string rest = c.text;
    EXPECT_EQ(live::popTransformWord(&rest), c.word) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

struct TransformCase {
  const char* text;
  int rc;
  int width, height;  // of the output
  cv_pixel_format format;
};

TEST(ApplyTransform, Table) {
  // A 224 x 224 BGR frame with one face at (100, 50) and (200, 150).
  live::Frame in;
  FillFrame(Render(ov::kit::Ramp(), CV_PIX_FMT_BGR888, 224, 224), {{100, 50}, {200, 150}}, &in);
  const TransformCase cases[] = {
      {"resize_112_112", 0, 112, 112, CV_PIX_FMT_BGR888},
      {"resize__112_96", 0, 112, 96, CV_PIX_FMT_BGR888},
      {"resize_112_96_x", 0, 112, 96, CV_PIX_FMT_BGR888},
      {"resize_ 7_+5", 0, 7, 5, CV_PIX_FMT_BGR888},  // atoi's reading: space and sign
      {"color_gray", 0, 224, 224, CV_PIX_FMT_GRAY8},
      {"color_bgr", 0, 224, 224, CV_PIX_FMT_BGR888},
      {"enhancedark", 0, 224, 224, CV_PIX_FMT_BGR888},
      // Refused: the output is the plain copy.
      {"color_rgb", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"color", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"flip", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"Resize_8_8", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_112", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_0_5", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_-3_5", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_8193_5", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_99999999999999999999999_5", -8, 224, 224, CV_PIX_FMT_BGR888},
      {"resize_4294967304_5", -8, 224, 224, CV_PIX_FMT_BGR888},  // 2^32 + 8 must not wrap to 8
  };
  for (const TransformCase& c : cases) {
    live::Frame out;
    ASSERT_EQ(live::applyTransform(c.text, &in, &out), c.rc) << c.text;
    ASSERT_NE(out.image, nullptr) << c.text;
    EXPECT_EQ(out.image->width, c.width) << c.text;
    EXPECT_EQ(out.image->height, c.height) << c.text;
    EXPECT_EQ(out.image->pixel_format, c.format) << c.text;
    ASSERT_EQ(out.faces.size(), 1u) << c.text;
    const float sx = c.width / 224.0f, sy = c.height / 224.0f;
    EXPECT_EQ(Points(out), (std::vector<live::Point2f>{{100 * sx, 50 * sy}, {200 * sx, 150 * sy}}))
        << c.text;
    if (c.width == 224 && c.format == CV_PIX_FMT_BGR888 && std::string(c.text) != "enhancedark") {
      EXPECT_EQ(Pixels(out), Pixels(in)) << c.text;
    }
  }
  EXPECT_EQ(live::applyTransform("color_gray", &in, nullptr), -1);

  // To its own size: an unchanged copy.
  live::Frame small, out;
  FillFrame(Render(ov::kit::Ramp(), CV_PIX_FMT_GRAY8, 112, 112), {{10, 20}}, &small);
  ASSERT_EQ(live::applyTransform("resize_112_112", &small, &out), 0);
  EXPECT_EQ(Pixels(out), Pixels(small));
  EXPECT_EQ(Points(out), Points(small));
}

TEST(ApplyTransforms, Chains) {
  // A dark frame: "enhancedark" stretches it, so the order of the chain shows in the result.
  live::Frame in;
  FillFrame(Render(ov::kit::GradientX(16, 10, 40), CV_PIX_FMT_BGR888, 16, 8), {{4, 4}}, &in);
  live::Frame dark_then_grey, grey_only, expect;
  ASSERT_EQ(live::applyTransforms({"enhancedark", "color_gray"}, &in, &dark_then_grey), 0);
  ASSERT_EQ(live::applyTransform("enhancedark", &in, &expect), 0);
  expect.ToGray();
  EXPECT_EQ(Pixels(dark_then_grey), Pixels(expect));
  ASSERT_EQ(live::applyTransform("color_gray", &in, &grey_only), 0);
  EXPECT_NE(Pixels(dark_then_grey), Pixels(grey_only));

  // A chain stops at its first unknown text, holding what came before it.
  live::Frame stopped;
  EXPECT_EQ(live::applyTransforms({"resize_8_4", "color_rgb", "color_gray"}, &in, &stopped), -8);
  ASSERT_NE(stopped.image, nullptr);
  EXPECT_EQ(stopped.image->width, 8);
  EXPECT_EQ(stopped.image->pixel_format, CV_PIX_FMT_BGR888);
  EXPECT_EQ(Points(stopped), (std::vector<live::Point2f>{{2, 2}}));

  // An empty chain copies exactly; an output that held another frame is replaced.
  live::Frame copy;
  FillFrame(Render(ov::kit::Flat(3), CV_PIX_FMT_GRAY8, 4, 4), {{1, 1}, {2, 2}}, &copy);
  ASSERT_EQ(live::applyTransforms({}, &in, &copy), 0);
  EXPECT_EQ(Pixels(copy), Pixels(in));
  EXPECT_EQ(Points(copy), Points(in));
  EXPECT_EQ(live::applyTransforms({}, &in, nullptr), -1);
}

}  // namespace
