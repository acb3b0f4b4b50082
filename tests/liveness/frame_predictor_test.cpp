#include "live/frame_predictor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Returns a fixed result list or code and counts its runs.
class Scripted final : public live::FramePredictorBase {
 public:
  Scripted(int rc, std::vector<std::vector<float>> out) : rc_(rc), out_(std::move(out)) {}
  int Init(protector::ModelPack*) override { return 0; }
  int Predict(const live::Frame*, std::vector<std::vector<float>>* results) override {
    ++runs;
    if (rc_ == 0) *results = out_;
    return rc_;
  }
  int runs = 0;

 private:
  int rc_;
  std::vector<std::vector<float>> out_;
};

TEST(FramePredictorBase, PredictFlatTakesTheFirstValueOfEachHead) {
  auto p =
      std::make_shared<Scripted>(0, std::vector<std::vector<float>>{{0.7f, 1}, {0.3f}, {5, 6}});
  std::vector<float> scores = {9, 9, 9, 9, 9};
  ASSERT_EQ(0, p->PredictFlat(nullptr, &scores));
  EXPECT_EQ((std::vector<float>{0.7f, 0.3f, 5}), scores);
}

TEST(FramePredictorBase, PredictFlatRefusalsLeaveTheScores) {
  auto quiet = std::make_shared<Scripted>(0, std::vector<std::vector<float>>{{1}});
  EXPECT_EQ(-1, quiet->PredictFlat(nullptr, nullptr));
  EXPECT_EQ(0, quiet->runs);
  auto failing = std::make_shared<Scripted>(-8, std::vector<std::vector<float>>{});
  std::vector<float> scores = {4, 2};
  EXPECT_EQ(-8, failing->PredictFlat(nullptr, &scores));
  EXPECT_EQ((std::vector<float>{4, 2}), scores);
}

}  // namespace
