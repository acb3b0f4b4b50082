// libsvm classifier read from a pack's libsvm model text, and the reader of that text.
#ifndef OV_SDK_MODEL_SVM_MODEL_H
#define OV_SDK_MODEL_SVM_MODEL_H

#include <istream>
#include <vector>

#include "ModelResourceLoader.h"
#include "model/Model.h"

struct svm_model;

namespace protector {

class SVMModel : public Model {
 public:
  explicit SVMModel(const ov_model::ModelFile& file) : Model(file) {}
  ~SVMModel() override;

  bool init(const std::vector<ModelResourcePtr>& entries);
  // x[0..n) as the nodes 1..n. A NaN for a refused call (n < 0, or a precomputed-kernel model
  // whose support vectors name samples past n).
  double Predict(const double* x, int n) const;
  double PredictProbability(const double* x, int n, double* probabilities) const;

  const svm_model* model() const { return svm; }

 private:
  svm_model* svm = nullptr;
};

}  // namespace protector

// The model text as libsvm writes it, read from any stream; null on failure. Counts and arrays
// are checked for what prediction will index, so a model returned here can be predicted with.
svm_model* svm_load_model_stream(std::istream& is);
bool svm_read_model_header(std::istream& is, svm_model* model);
svm_model* svm_load_model_file(const char* path);

#endif
