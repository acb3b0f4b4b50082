// Scan-line fill fixtures: which pixels a polygon covers.
#include <gtest/gtest.h>

#include <cv_common.h>

#include <cmath>
#include <string>
#include <vector>

#include "live/scan_line.h"

namespace {

// The image as rows of '#' (255) and '.' (0).
std::vector<std::string> Fill(int w, int h, const std::vector<live::Point2f>& poly) {
  cv_image_t* img = nullptr;
  EXPECT_EQ(cv_image_allocate(w, h, CV_PIX_FMT_GRAY8, &img), 0);
  live::ScanLine s(h, w);
  for (const live::Point2f& p : poly) s.AddVertex(p);
  s.Fill(img);
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string r;
    for (int x = 0; x < w; ++x) {
      const uint8_t v = img->data[y * w + x];
      EXPECT_TRUE(v == 0 || v == 255);
      r += v ? '#' : '.';
    }
    rows.push_back(r);
  }
  cv_image_release(img);
  return rows;
}

TEST(ScanLine, Square) {
  const std::vector<std::string> want = {
      "..........", "..........", "..####....", "..####....", "..####....",
      "..####....", "..####....", "..........", "..........", "..........",
  };
  EXPECT_EQ(Fill(10, 10, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}), want);
  // Fractional coordinates truncate: (2.9, 2.9) behaves as (2, 2).
  EXPECT_EQ(Fill(10, 10, {{2.9f, 2.9f}, {6.5f, 2.2f}, {6.99f, 6.7f}, {2.1f, 6.01f}}), want);
  // A second fill rebuilds from the same vertices.
  live::ScanLine s(10, 10);
  for (const live::Point2f& p : std::vector<live::Point2f>{{2, 2}, {6, 2}, {6, 6}, {2, 6}})
    s.AddVertex(p);
  cv_image_t* img = nullptr;
  ASSERT_EQ(cv_image_allocate(10, 10, CV_PIX_FMT_GRAY8, &img), 0);
  s.Fill(img);
  s.Fill(img);
  EXPECT_EQ(img->data[2 * 10 + 2], 255);
  EXPECT_EQ(img->data[2 * 10 + 6], 0);
  cv_image_release(img);
}

TEST(ScanLine, Triangles) {
  // A spike: both sides meet at the apex (3, 1) with equal x there, so row 1 draws nothing;
  // below it the pass-through rule does not apply (both neighbours lie lower).
  EXPECT_EQ(Fill(8, 6, {{3, 1}, {6, 5}, {0, 5}}), (std::vector<std::string>{
                                                      "........",
                                                      "........",
                                                      "..##....",
                                                      ".####...",
                                                      "######..",
                                                      "######..",
                                                  }));
  // A vertex the outline passes through (5, 3): its row is drawn once, not twice.
  EXPECT_EQ(Fill(8, 7, {{1, 1}, {5, 3}, {1, 5}}), (std::vector<std::string>{
                                                      "........",
                                                      "........",
                                                      ".##.....",
                                                      ".####...",
                                                      ".##.....",
                                                      "........",
                                                      "........",
                                                  }));
}

TEST(ScanLine, FlatClampedAndRefused) {
  EXPECT_EQ(Fill(6, 4, {{0, 2}, {5, 2}, {3, 2}}), std::vector<std::string>(4, "......"));
  // Past the borders: clamped onto them; the right column (width - 1) is never drawn.
  const std::vector<std::string> all = Fill(6, 4, {{-5, -5}, {50, -5}, {50, 50}, {-5, 50}});
  EXPECT_EQ(all, std::vector<std::string>(4, "#####."));
  const float nan = std::nanf("");
  EXPECT_EQ(Fill(6, 4, {{nan, nan}, {nan, 3}, {4, 3}}), Fill(6, 4, {{0, 0}, {0, 3}, {4, 3}}));
  // An image of another size or format is left alone.
  cv_image_t* img = nullptr;
  ASSERT_EQ(cv_image_allocate(4, 4, CV_PIX_FMT_GRAY8, &img), 0);
  live::ScanLine s(10, 10);
  s.AddVertex({0, 0});
  s.AddVertex({9, 0});
  s.AddVertex({9, 9});
  s.Fill(img);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img->data[i], 0);
  cv_image_release(img);
}

}  // namespace
