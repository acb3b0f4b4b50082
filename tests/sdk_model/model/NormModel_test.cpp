// Score normaliser: tables from the record and the piecewise-linear mapping.
#include "model/NormModel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ov_model.pb.h"

namespace protector {
namespace {

ov_model::ModelFile Record(std::vector<float> knots, std::vector<float> values) {
  ov_model::ModelFile f;
  f.set_name("normal");
  f.set_type(ov_model::ModelFile::NORMALIZE);
  auto* p = f.mutable_score_normalization_param();
  for (float k : knots) p->add_knots(k);
  for (float v : values) p->add_values(v);
  return f;
}

float Mapped(const NormModel& m, float s) {
  m.Map(s);
  return s;
}

TEST(NormModel, MapsByTheSegmentTable) {
  const struct {
    std::vector<float> knots, values;
    std::vector<std::pair<float, float>> in_out;
  } cases[] = {
      {{0, 1}, {10, 20}, {{0.25f, 12.5f}, {-1, 10}, {2, 20}, {1, 20}, {0, 10}}},
      {{0, 1, 3}, {0, 50, 100}, {{1, 50}, {2, 75}, {3, 100}, {0.5f, 25}}},
      {{0.5f}, {7}, {{0.2f, 7}, {0.5f, 7}, {0.9f, 7}}},
      {{}, {}, {{0.3f, 0.3f}, {-8, -8}}},
      // Tables of different lengths map with the pairs both hold.
      {{0, 1, 2}, {0, 10}, {{0.5f, 5}, {1.5f, 10}, {5, 10}}},
  };
  for (const auto& c : cases) {
    NormModel m(Record(c.knots, c.values));
    ASSERT_TRUE(m.init());
    for (auto [in, out] : c.in_out) EXPECT_EQ(Mapped(m, in), out) << in;
    EXPECT_TRUE(std::isnan(Mapped(m, std::nanf(""))));
  }
  // Single precision, product first, then the quotient, then the sum.
  NormModel m(Record({0.1f, 0.7f}, {0.3f, 0.9f}));
  ASSERT_TRUE(m.init());
  float s = 0.45f, t = (s - 0.1f) * (0.9f - 0.3f);
  t = t / (0.7f - 0.1f);
  EXPECT_EQ(Mapped(m, s), 0.3f + t);
}

TEST(NormModel, InitNeedsTheParameterRecord) {
  ov_model::ModelFile f;
  f.set_name("normal");
  NormModel none(f);
  EXPECT_FALSE(none.init());
  NormModel m(Record({1, 2}, {3, 4}));
  ASSERT_TRUE(m.init());
  ASSERT_TRUE(m.init());  // a second init empties the tables first
  EXPECT_EQ(m.GetTables(), (std::vector<std::vector<float>>{{1, 2}, {3, 4}}));
}

}  // namespace
}  // namespace protector
