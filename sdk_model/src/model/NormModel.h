// Piecewise-linear score mapping: knots ascending, one mapped value per knot.
#ifndef OV_SDK_MODEL_NORM_MODEL_H
#define OV_SDK_MODEL_NORM_MODEL_H

#include <vector>

#include "model/Model.h"

namespace protector {

class NormModel : public Model {
 public:
  explicit NormModel(const ov_model::ModelFile& file) : Model(file) {}

  // Tables from the record's score_normalization_param; false without one.
  bool init();
  void Map(float& score) const;
  std::vector<std::vector<float>> GetTables() const { return {knots, values}; }

 private:
  std::vector<float> knots;
  std::vector<float> values;
};

}  // namespace protector

#endif
