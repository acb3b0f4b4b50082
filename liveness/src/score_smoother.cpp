#include "live/score_smoother.h"

namespace live {

ScoreSmoother::ScoreSmoother(const ScoreSmoothSettings& s)
    : threshold_distance(s.threshold_distance),
      threshold_frames(s.threshold_frames),
      threshold_score(s.threshold_score),
      buffer_size(s.buffer_size) {}

std::shared_ptr<ScoreSmoother> ScoreSmoother::Create(const ScoreSmoothSettings& s) {
  if (s.buffer_size < 1) return nullptr;
  return std::make_shared<ScoreSmoother>(s);
}

float ScoreSmoother::Update(float s, const std::vector<Point2f>& points) {
  const int limit = buffer_size / 2 - 1;
  // 1. Periodic reconsideration, counted only while a face was seen before.
  if (!previous_points.empty()) {
    if (frame_counter > threshold_frames) {
      previous_points.clear();
      run.clear();
      if (count_above < limit) held_max = 0.0f;
      frame_counter = 0;
    } else {
      ++frame_counter;
    }
  }
  // 2. The run of consecutive high scores.
  if (s <= threshold_score) {
    run.clear();
  } else {
    run.push_back(s);
    if (static_cast<int>(run.size()) == buffer_size) {
      for (float v : run) held_max = v > held_max ? v : held_max;
      run.pop_front();
    }
  }
  // 3, 4. The window of recent scores.
  window.push_back(s);
  if (s > threshold_score) ++count_above;
  if (static_cast<int>(window.size()) > buffer_size) {
    if (window.front() > threshold_score) --count_above;
    window.pop_front();
  }
  // 5-7.
  float result = held_max > s ? held_max : s;
  previous_points = points;
  if (count_above < limit) result = s;
  return result;
}

void ScoreSmoother::Reset() {
  previous_points.clear();
  run.clear();
  held_max = 0.0f;
  frame_counter = 0;
}

}  // namespace live
