// Score tables: the text format, the mapping rule at and beyond the knots, and the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "live/score_mapper.h"
#include "live_pack.h"

namespace {

live::ScoreMapper FromText(const std::string& text) {
  live::ScoreMapper m;
  std::istringstream in(text);
  EXPECT_TRUE(live::readScoreMapperPairs("f", in, &m));
  return m;
}

TEST(ScoreMapper, TextPairs) {
  live::ScoreMapper m = FromText("0 0  0.5 0.9\n1 1");
  EXPECT_EQ(m.knots, (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(m.values, (std::vector<float>{0, 0.9f, 1}));
  m = FromText("0 0 1 1 2");  // the unpaired last number is dropped
  EXPECT_EQ(m.knots, (std::vector<float>{0, 1}));
  m = FromText("0 0 1 x 2 2");  // reading stops at the first non-number
  EXPECT_EQ(m.knots, (std::vector<float>{0}));
  EXPECT_TRUE(FromText("").knots.empty());
}

TEST(ScoreMapper, MapTable) {
  const float nan = std::nanf("");
  struct Case {
    const char* table;
    float in, out;
  };
  const Case cases[] = {
      {"0 0 1 1 2", 0.25f, 0.25f},
      {"0 0 1 1 2", -1.0f, 0.0f},
      {"0 0 1 1 2", 5.0f, 1.0f},
      {"0 0 1 1 2", 1.0f, 1.0f},  // equal to the last knot
      {"0 0 0.5 0.9 1 1", 0.75f, 0.95f},
      {"0 0 0.5 0.9 1 1", 0.5f, 0.9f},
      {"0.5 0.8", 0.5f, 0.5f},  // one knot: the knot itself is unchanged
      {"0.5 0.8", 0.25f, 0.8f},
      {"0.5 0.8", 0.75f, 0.8f},
      {"", 0.3f, 0.3f},  // an empty table (a failed load)
      {"", -7.0f, -7.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(FromText(c.table).Map(c.in), c.out) << c.table << " / " << c.in;
  }
  EXPECT_TRUE(std::isnan(FromText("0 0 1 1").Map(nan)));
  EXPECT_TRUE(std::isnan(FromText("").Map(nan)));
  EXPECT_TRUE(std::isnan(FromText("0.5 0.8").Map(nan)));
}

TEST(ScoreMapper, LoadFromPack) {
  live_test::LoadedPack p(live_test::MakeLivePack({{{"map_a", "0 0 0.5 0.9 1 1"}}, {}}));
  ASSERT_EQ(p.code, 0);
  testing::internal::CaptureStderr();
  std::shared_ptr<live::ScoreMapper> m = live::LoadScoreMapper(&p.pack, "map_a");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->knots.size(), 3u);
  EXPECT_FLOAT_EQ(m->Map(0.25f), 0.45f);

  testing::internal::CaptureStderr();
  m = live::LoadScoreMapper(&p.pack, "missing");
  std::shared_ptr<live::ScoreMapper> n = live::LoadScoreMapper(nullptr, "map_a");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to load ScoreMapper file.\nFailed to load ScoreMapper file.\n");
  ASSERT_TRUE(m && n);
  EXPECT_TRUE(m->knots.empty() && n->knots.empty());
  EXPECT_EQ(m->Map(0.3f), 0.3f);
}

}  // namespace
