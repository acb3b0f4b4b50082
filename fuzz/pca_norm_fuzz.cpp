// PCA records (mean and projection matrices) and score-normaliser tables: init, then use.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ModelResourceLoader.h"
#include "model/NormModel.h"
#include "model/PCAModel.h"
#include "ov_model.pb.h"

using namespace protector;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    // The record is a ModelFile of a normaliser.
    ov_model::ModelFile file;
    file.ParseFromArray(data, static_cast<int>(size));
    NormModel norm(file);
    if (norm.init()) {
      const float inf = std::numeric_limits<float>::infinity();
      for (float s : {-inf, -1.f, 0.f, 0.25f, 0.5f, 1.f, 2.f, inf, std::nanf("")}) norm.Map(s);
      norm.GetTables();
    }
    return 0;
  }
  std::shared_ptr<unsigned char> block(new unsigned char[size + 1],
                                       std::default_delete<unsigned char[]>());
  std::copy(data, data + size, block.get());
  auto entry = std::make_shared<MemoryModelResource>(block, block.get() + size);
  entry->name = "pca.bin";
  ov_model::ModelFile file;
  file.set_name("pca");
  file.set_type(ov_model::ModelFile::PCA);
  file.add_files("pca.bin");
  PCAModel pca(file);
  if (size == 0 || !pca.init({entry})) return 0;
  // Lengths around what the record may hold: the right one projects, the others are refused.
  for (size_t k : {size_t(0), size_t(1), size_t(mode >> 1), size_t(pca.OutputDim())}) {
    std::vector<float> x(k, 0.5f);
    const std::vector<float> y = pca.Project(x);
    if (!y.empty() && y.size() != static_cast<size_t>(pca.OutputDim())) __builtin_trap();
  }
  return 0;
}
