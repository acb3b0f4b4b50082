// PCA projection read from a pack: a mean row of K values and a K x D projection matrix.
#ifndef OV_SDK_MODEL_PCA_MODEL_H
#define OV_SDK_MODEL_PCA_MODEL_H

#include <cstdint>
#include <vector>

#include "ModelResourceLoader.h"
#include "model/Model.h"

namespace ov_model {
class PCAParam;
}

namespace protector {

class PCAModel : public Model {
 public:
  explicit PCAModel(const ov_model::ModelFile& file) : Model(file) {}
  ~PCAModel() override;

  // Reads the first file of the record as a PCAParam. A matrix whose shape and data disagree,
  // or a projection without a mean of matching length, is refused.
  bool init(const std::vector<ModelResourcePtr>& entries);
  // Copies the matrices out of a parsed record (what init does after finding the entry).
  bool InitFromParam(const ov_model::PCAParam& param);

  // (x - mean) . projection: D values; empty when there is no projection or x does not hold
  // K values.
  std::vector<float> Project(const std::vector<float>& x) const;
  int OutputDim() const { return proj_cols; }

  int32_t aux1 = 0;
  int32_t aux2 = 0;

 private:
  float* mean = nullptr;
  int mean_rows = 0;
  int mean_cols = 0;
  float* projection = nullptr;
  int proj_rows = 0;  // K
  int proj_cols = 0;  // D
};

}  // namespace protector

#endif
