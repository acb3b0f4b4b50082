// libsvm model text read from a pack entry, then predicted with (plain and with probabilities)
// on a vector as long as the input asks.
#include <svm.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ModelResourceLoader.h"
#include "model/SVMModel.h"
#include "ov_model.pb.h"

using namespace protector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int n = data[0] % 8;  // prediction vector length
  std::shared_ptr<unsigned char> block(new unsigned char[size],
                                       std::default_delete<unsigned char[]>());
  std::copy(data, data + size, block.get());
  auto entry = std::make_shared<MemoryModelResource>(block, block.get() + size);
  entry->name = "svm.model";
  // The first byte stays in the text: it is also a valid start of a model.
  ov_model::ModelFile file;
  file.set_name("svm");
  file.set_type(ov_model::ModelFile::SVM);
  file.add_files("svm.model");
  SVMModel model(file);
  if (!model.init({entry})) return 0;
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = 0.25 * (i + 1) - 1;
  model.Predict(x.data(), n);
  const int classes = svm_get_nr_class(model.model());
  std::vector<double> prob(classes > 0 ? classes : 1);
  model.PredictProbability(x.data(), n, prob.data());
  return 0;
}
