// Test-only layer types, registered by the test main beside the library's own:
//   "TestCopy"    any bottoms and tops; each top takes bottom 0's shape and values, or a
//                 (1, 1, 1, 1) zero without bottoms; counts calls; runs in place.
//   "TestDynamic" a dynamic-shape type: forward writes nextWidth values and reshapes its top to
//                 that width, setting shapeChanged when the width changed.
//   "TestWeights" needs `needed` floats (set by the test through the parameter).
//   "TestConv"    reports the type name "Convolution" and records the algorithm it was given.
#ifndef NRXWRAPPER_TEST_LAYERS_H
#define NRXWRAPPER_TEST_LAYERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "nrxwrapper/conv_algorithm.h"
#include "nrxwrapper/layer.h"

namespace nrx_test {

// Every init, reshape and forward of the test layers, as "<layer name>:<what>".
std::vector<std::string>& callLog();

class CopyParameter : public hpc::nrxwrapper::LayerParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "TestCopy"; }
  hpc::nrxwrapper::LayerArity arity() const override {
    return {0, hpc::nrxwrapper::LayerArity::kAnyCount, 1, hpc::nrxwrapper::LayerArity::kAnyCount};
  }
  bool allowsInPlace() const override { return true; }
};

class DynamicParameter : public CopyParameter {
 public:
  const char* getTypeName() const override { return "TestDynamic"; }
  bool hasDynamicShape() const override { return true; }
  static uint32_t nextWidth;  // what the next forward produces
};

class WeightsParameter : public CopyParameter {
 public:
  const char* getTypeName() const override { return "TestWeights"; }
  uint32_t getWeightCount() const override { return needed; }
  void loadWeights(const float* w) override;
  static uint32_t needed;
  static std::vector<std::vector<float>> loaded;  // one entry per loadWeights call
};

class ConvParameter : public hpc::nrxwrapper::ConvAlgorithmParameter {
 public:
  void calculate() override;
  const char* getTypeName() const override { return "Convolution"; }
  uint32_t givenAlgorithm = 0;
  uint32_t givenPolicy = 0;
};

void registerTestLayers();

}  // namespace nrx_test

#endif
