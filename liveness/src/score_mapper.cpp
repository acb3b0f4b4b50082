#include "live/score_mapper.h"

#include <cmath>

#include "ModelLoader.h"
#include "live/messages.h"

namespace live {

float mapScore(const float* x, const float* y, size_t n, float s) {
  if (n == 0 || std::isnan(s)) return s;
  if (s < x[0]) return y[0];
  if (s > x[n - 1]) return y[n - 1];
  if (n < 2) return s;
  // The search stops at the last knot: s equal to it (or a table out of order) takes its value.
  for (size_t i = 1; i < n; ++i) {
    if (s < x[i]) return y[i - 1] + (s - x[i - 1]) * (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
  }
  return y[n - 1];
}

void readScorePairs(std::istream& in, std::vector<float>* knots, std::vector<float>* values) {
  knots->clear();
  values->clear();
  float k = 0.0f, v = 0.0f;
  while (in >> k && in >> v) {
    knots->push_back(k);
    values->push_back(v);
  }
}

float ScoreMapper::Map(float score) const {
  const size_t n = knots.size() < values.size() ? knots.size() : values.size();
  return mapScore(knots.data(), values.data(), n, score);
}

bool readScoreMapperPairs(const std::string& /*file_name*/, std::istream& stream, void* user) {
  auto* table = static_cast<ScoreMapper*>(user);
  readScorePairs(stream, &table->knots, &table->values);
  return true;
}

std::shared_ptr<ScoreMapper> LoadScoreMapper(protector::ModelPack* pack, const std::string& name) {
  auto table = std::make_shared<ScoreMapper>();
  if (!protector::LoadCustomModelByName(pack, name, readScoreMapperPairs, table.get())) {
    table->knots.clear();
    table->values.clear();
    printError(msg::kScoreMapperLoadFailed);
  }
  return table;
}

}  // namespace live
