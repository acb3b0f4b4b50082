/*
 * Holds the weights, shapes and operator calls common to the recurrent layers, with the gate count
 * and the operator functions taken from a table that the parameter keeps by reference, so the
 * table must outlive it. Parsing sets the weight types and hidden size, calculate shapes the
 * weights from the first bottom, and only then are the weight count and loading meaningful. The
 * layer's init reshapes and rechecks for the current bottoms and asks for the workspace size
 * before forward hands everything to the operator.
 */
#include "nrxwrapper/layers/recurrent_common.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layers/layer_shape.h"

namespace hpc::nrxwrapper {

namespace {

// Markers (N, T) and the static input (D, N) are 2-D; a tensor that holds them as
// (a, b, 1, 1) is passed as its 2-D view. Anything else is passed as it is for the check.
TensorDesc planeView(const Tensor& t) {
  // Markers held as (5, 10, 1, 1) are passed as (5, 10); the first two dims keep their order.
  if (t.desc.rank != 2 && t.desc.dims[2] == 1 && t.desc.dims[3] == 1)
    return makeDesc2d(t.desc.dataType, t.desc.dims[0], t.desc.dims[1]);
  return t.desc;
}

// The pointers are null by default, which stands for a missing optional bottom in the operator
// calls.
struct Inputs {
  TensorDesc x{}, markers{}, statics{};
  const TensorDesc* markersPtr = nullptr;
  const TensorDesc* staticPtr = nullptr;
};

Inputs inputsOf(const std::vector<Tensor*>& bottoms) {
  Inputs in;
  in.x = bottoms[0]->desc;
  if (bottoms.size() > 1) {
    in.markers = planeView(*bottoms[1]);
    in.markersPtr = &in.markers;
  }
  if (bottoms.size() > 2) {
    in.statics = planeView(*bottoms[2]);
    in.staticPtr = &in.statics;
  }
  return in;
}

void shapeTop(const RecurrentOperator& op, uint32_t H, const TensorDesc& x, Tensor& top) {
  reshapeByOperator(
      top, [&](uint32_t* rank, uint32_t* dims) { return op.outputShape(H, &x, rank, dims); });
}

}  // namespace

// Runs at parse time, ahead of the reshapes in calculate, so the weights are shaped with their
// data type already set.
void RecurrentParameterBase::setWeightTypes() {
  const auto type = static_cast<DataTypeCode>(dataType);
  recurrentWeights.desc.dataType = type;
  bias.desc.dataType = type;
  inputWeights.desc.dataType = type;
  staticWeights.desc.dataType = type;
}

void RecurrentParameterBase::parseFromCaffe(const caffe::LayerParameter& layer) {
  setWeightTypes();
  hiddenSize = layer.recurrent_param().num_output();
}

void RecurrentParameterBase::parseFromTokens(const TokenTree& tree) {
  setWeightTypes();
  // Cleared first so that a block without num_output ends at the H > 0 requirement in calculate,
  // not with an earlier size.
  hiddenSize = 0;
  tokenBlock(tree, "recurrent_param").getUInt("num_output", hiddenSize);
}

void RecurrentParameterBase::calculate() {
  const uint32_t D = bottoms[0]->desc.dims[1];
  const uint32_t H = hiddenSize;
  // A layer without hidden units has nothing to compute.
  require(H > 0);
  // One row per gate and hidden unit: 4 gates with H = 128 give GH = 512, 3 gates give 384.
  const uint32_t GH = requireCount({op_.gates, H});
  recurrentWeights.reshape2D(H, GH);
  bias.reshape1D(GH);
  inputWeights.reshape2D(D, GH);
  const bool hasStatic = bottoms.size() > 2;
  if (hasStatic) staticWeights.reshape2D(D, GH);
  const Inputs in = inputsOf(bottoms);
  // The top gets its shape first because the check below takes its descriptor along with those of
  // the inputs and weights.
  shapeTop(op_, H, in.x, *tops[0]);
  checkStatus(op_.check(H, &in.x, in.markersPtr, in.staticPtr, &tops[0]->desc,
                        &recurrentWeights.desc, &bias.desc, &inputWeights.desc,
                        hasStatic ? &staticWeights.desc : nullptr));
}

// Counts the same tensors, under the same three-bottom condition, that loadWeights consumes; the
// two must change together. With D = 64, H = 128 and 4 gates this is 65536 + 512 + 32768 = 98816,
// and a static input adds another 32768.
uint32_t RecurrentParameterBase::getWeightCount() const {
  uint64_t n = uint64_t(recurrentWeights.desc.count) + bias.desc.count + inputWeights.desc.count;
  if (bottoms.size() > 2) n += staticWeights.desc.count;
  return requireCount({static_cast<int64_t>(n)});
}

// The source is one packed run of floats in the order recurrent, bias, input, static. Each step
// advances by the count set in calculate, so a wrong shape would shift every later tensor.
void RecurrentParameterBase::loadWeights(const float* weights) {
  recurrentWeights.copyFrom(weights);
  weights += recurrentWeights.desc.count;
  bias.copyFrom(weights);
  weights += bias.desc.count;
  inputWeights.copyFrom(weights);
  weights += inputWeights.desc.count;
  if (bottoms.size() > 2) staticWeights.copyFrom(weights);
}

void RecurrentLayerBase::init() {
  const auto* p = paramAs<RecurrentParameterBase>();
  const RecurrentOperator& op = p->op();
  const Inputs in = inputsOf(bottoms);
  shapeTop(op, p->hiddenSize, in.x, *tops[0]);
  // The forward trusts the shapes the check accepted, so the check runs on every new input.
  checkStatus(op.check(p->hiddenSize, &in.x, in.markersPtr, in.staticPtr, &tops[0]->desc,
                       &p->recurrentWeights.desc, &p->bias.desc, &p->inputWeights.desc,
                       bottoms.size() > 2 ? &p->staticWeights.desc : nullptr));
  uint32_t bytes = 0;
  // The size depends on the shapes of the current inputs and on which optional ones are present,
  // so it is asked for again on each init.
  checkStatus(
      op.workspaceSize(p->handle, &in.x, in.markersPtr, in.staticPtr, &tops[0]->desc, &bytes));
  requireScratchBytes(bytes);
  workspaceBytes = bytes;
}

void RecurrentLayerBase::forward() {
  const auto* p = paramAs<RecurrentParameterBase>();
  const Inputs in = inputsOf(bottoms);
  const void* markers = bottoms.size() > 1 ? bottoms[1]->floatData() : nullptr;
  const void* statics = bottoms.size() > 2 ? bottoms[2]->floatData() : nullptr;
  // The operator gets a null workspace pointer when the layer has no workspace attached.
  checkStatus(p->op().forward(p->handle, &in.x, bottoms[0]->floatData(), in.markersPtr, markers,
                              in.staticPtr, statics, &p->recurrentWeights.desc,
                              p->recurrentWeights.floatData(), &p->bias.desc, p->bias.floatData(),
                              &p->inputWeights.desc, p->inputWeights.floatData(),
                              &p->staticWeights.desc, p->staticWeights.floatData(), &tops[0]->desc,
                              tops[0]->floatData(), workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper
