// Shared body of the single-layer recurrent types "SLLSTM" (4 gates) and "SLGRNN" (3 gates):
// weights, settings, shapes and the operator calls, which differ only in the gate count and
// the operator family.
#ifndef NRXWRAPPER_LAYERS_RECURRENT_COMMON_H
#define NRXWRAPPER_LAYERS_RECURRENT_COMMON_H

#include <cstdint>

#include "kl/recurrent.h"
#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

struct RecurrentOperator {
  uint32_t gates;
  KernelStatus (*outputShape)(uint32_t, const TensorDesc*, uint32_t*, uint32_t*);
  KernelStatus (*check)(uint32_t, const TensorDesc*, const TensorDesc*, const TensorDesc*,
                        const TensorDesc*, const TensorDesc*, const TensorDesc*, const TensorDesc*,
                        const TensorDesc*);
  KernelStatus (*workspaceSize)(const KernelHandle*, const TensorDesc*, const TensorDesc*,
                                const TensorDesc*, const TensorDesc*, uint32_t*);
  KernelStatus (*forward)(KernelHandle*, const TensorDesc*, const void*, const TensorDesc*,
                          const void*, const TensorDesc*, const void*, const TensorDesc*,
                          const void*, const TensorDesc*, const void*, const TensorDesc*,
                          const void*, const TensorDesc*, const void*, const TensorDesc*, void*,
                          void*);
};

// Bottoms: x (1, D, N, T); optional sequence markers (N, T); optional static input (D, N).
class RecurrentParameterBase : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  void loadWeights(const float* weights) override;
  uint32_t getWeightCount() const override;
  LayerArity arity() const override { return {1, 3, 1, 1}; }

  const RecurrentOperator& op() const { return op_; }
  // Gate rows (G·H) of H recurrent weights, G·H biases, G·H rows of D input weights, and
  // G·H rows of D static-input weights (shaped with three bottoms only).
  Tensor recurrentWeights{false};
  Tensor bias{false};
  Tensor inputWeights{false};
  Tensor staticWeights{false};
  uint32_t hiddenSize = 0;

 protected:
  explicit RecurrentParameterBase(const RecurrentOperator& op) : op_(op) {}

 private:
  void setWeightTypes();
  const RecurrentOperator& op_;
};

class RecurrentLayerBase : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
