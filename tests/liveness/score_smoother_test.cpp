// Score smoother sequences.
#include <gtest/gtest.h>

#include <vector>

#include "live/score_smoother.h"

namespace {

using live::Point2f;

std::vector<float> Feed(live::ScoreSmoother& s, const std::vector<float>& scores,
                        const std::vector<Point2f>& pts = {{1, 1}}) {
  std::vector<float> out;
  for (float v : scores) out.push_back(s.Update(v, pts));
  return out;
}

live::ScoreSmoother Make(int frames, float thr, int size) {
  live::ScoreSmoothSettings st;
  st.threshold_distance = 0.1f;
  st.threshold_frames = frames;
  st.threshold_score = thr;
  st.buffer_size = size;
  return live::ScoreSmoother(st);
}

TEST(ScoreSmoother, FullRunHoldsTheMaximum) {
  live::ScoreSmoother s = Make(100, 0.5f, 4);
  EXPECT_EQ(Feed(s, {0.9f, 0.8f, 0.7f, 0.6f}), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.9f}));
  EXPECT_EQ(s.held_max, 0.9f);
  EXPECT_EQ(s.count_above, 4);
  EXPECT_EQ(s.run.size(), 3u);
  // 0.5 exactly is not high: the run empties, the window counts it as low.
  EXPECT_EQ(Feed(s, {0.5f}), (std::vector<float>{0.9f}));
  EXPECT_TRUE(s.run.empty());
  EXPECT_EQ(s.count_above, 3);
  EXPECT_EQ(s.window.size(), 4u);
}

TEST(ScoreSmoother, BelowTheCountLimitTheScoreStands) {
  // Buffer 10: the limit is 10 / 2 - 1 = 4 high scores in the window.
  live::ScoreSmoother s = Make(100, 0.5f, 10);
  const std::vector<float> in{0.9f, 0.1f, 0.95f, 0.2f, 0.8f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  EXPECT_EQ(Feed(s, in), in);
  live::ScoreSmoother odd = Make(100, 0.5f, 9);  // 9 / 2 - 1 = 3
  EXPECT_EQ(Feed(odd, {0.6f, 0.7f}), (std::vector<float>{0.6f, 0.7f}));
}

TEST(ScoreSmoother, ResetAndPeriodicReconsideration) {
  live::ScoreSmoother s = Make(2, 0.5f, 4);
  Feed(s, {0.9f, 0.8f, 0.7f, 0.6f});
  s.Reset();
  EXPECT_EQ(s.held_max, 0.0f);
  EXPECT_EQ(s.frame_counter, 0);
  EXPECT_TRUE(s.previous_points.empty());
  EXPECT_EQ(s.count_above, 4);  // the window stays
  // The first update after Reset does not count; updates 2, 3, 4 count 1, 2, 3.
  EXPECT_EQ(Feed(s, {0.2f}), (std::vector<float>{0.2f}));
  EXPECT_EQ(s.frame_counter, 0);
  Feed(s, {0.2f});
  EXPECT_EQ(s.frame_counter, 1);
  Feed(s, {0.2f});
  EXPECT_EQ(s.frame_counter, 2);
  Feed(s, {0.2f});
  EXPECT_EQ(s.frame_counter, 3);
  Feed(s, {0.2f});  // counter 3 > 2: reconsidered, back to 0
  EXPECT_EQ(s.frame_counter, 0);
  // Without points the counter never advances.
  live::ScoreSmoother q = Make(0, 0.5f, 4);
  Feed(q, {0.9f, 0.9f, 0.9f}, {});
  EXPECT_EQ(q.frame_counter, 0);
}

TEST(ScoreSmoother, HeldMaximumKeptOrDroppedOnReconsideration) {
  // Threshold frames 4: the seventh update reconsiders. The maximum survives while the window
  // still holds at least limit (1) high scores, and goes at a later reconsideration once not.
  live::ScoreSmoother s = Make(4, 0.5f, 4);
  EXPECT_EQ(Feed(s, {0.9f, 0.9f, 0.9f, 0.95f, 0.6f, 0.1f, 0.1f}),
            (std::vector<float>{0.9f, 0.9f, 0.9f, 0.95f, 0.95f, 0.95f, 0.95f}));
  EXPECT_EQ(s.frame_counter, 0);
  EXPECT_EQ(s.held_max, 0.95f);
  // Window [0.6, 0.1, 0.1, 0.1] still counts one high score; then none.
  EXPECT_EQ(Feed(s, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}),
            (std::vector<float>{0.95f, 0.1f, 0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(s.held_max, 0.95f);
  EXPECT_EQ(s.frame_counter, 5);
  Feed(s, {0.1f});  // counter 5 > 4 with no high score left: the maximum goes
  EXPECT_EQ(s.held_max, 0.0f);
  EXPECT_EQ(s.frame_counter, 0);
}

TEST(ScoreSmoother, BufferSizeBelowOneRefused) {
  live::ScoreSmoothSettings st;
  st.buffer_size = 0;
  EXPECT_EQ(live::ScoreSmoother::Create(st), nullptr);
  st.buffer_size = -3;
  EXPECT_EQ(live::ScoreSmoother::Create(st), nullptr);
  st.buffer_size = 1;
  EXPECT_NE(live::ScoreSmoother::Create(st), nullptr);
}

}  // namespace
