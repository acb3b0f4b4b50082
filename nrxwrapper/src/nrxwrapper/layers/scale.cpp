/*
 * Multiplies runs of the input by one factor each and adds an optional bias. calculate makes the
 * axis settings explicit and sizes the weights, which loadWeights then fills; init checks the
 * current input against those sizes and splits it into outer, scale and inner counts. Both forward
 * paths walk the data with these three counts, so init must run again whenever the input shape
 * changes.
 */
#include "nrxwrapper/layers/scale.h"

#include <cstdio>
#include <stdexcept>

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "kl/rectifier_forms.h"
#include "kl/vecmat_kernels.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/relu.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/scale";

// A count mismatch between the input and the multipliers: the engine's error report, thrown
// so that a model cannot end the process.
[[noreturn]] void countError(int line) {
  char text[160];
  std::snprintf(text, sizeof text, "NRXWrapper err: [%s :%s +%d]\n", getVersion(), kSource, line);
  throw std::runtime_error(text);
}

// Extent of description axis a (0 = n ... 3 = w).
uint32_t dimOf(const Tensor& t, int32_t a) { return t.desc.dims[3 - a]; }

// Covers axes from up to but not including to; an empty range gives 1, which lets the outer or
// inner count drop out at either end.
uint64_t productOf(const Tensor& t, int32_t from, int32_t to) {
  uint64_t n = 1;
  for (int32_t a = from; a < to; ++a) n *= dimOf(t, a);
  return n;
}

}  // namespace

const char* ScaleParameter::getTypeName() const { return "Scale"; }

void ScaleParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  scale.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  const caffe::ScaleParameter& p = layer.scale_param();
  axis = p.axis();
  numAxes = p.num_axes();
  biasTerm = p.bias_term();
}

void ScaleParameter::parseFromTokens(const TokenTree& layerTree) {
  scale.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  const TokenTree t = tokenBlock(layerTree, "scale_param");
  t.getInt("axis", axis);
  t.getInt("num_axes", numAxes);
  t.getBool("bias_term", biasTerm);
}

void ScaleParameter::calculate() {
  if (bottoms.size() != 1 && bottoms.size() != 2) {
    std::fprintf(stderr, "The number of inputs must be 1 or 2.\n");
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
  if (axis < -4 || axis > 3) {
    std::fprintf(stderr, "axis out of bound!");
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
  // Stored back in explicit form because init uses both values directly: axis -3 with numAxes -1
  // becomes axis 1 with numAxes 3.
  if (axis < 0) axis += 4;
  if (numAxes < 0) numAxes = 4 - axis;
  // The covered axes must lie within the four dims.
  require(numAxes <= 4 - axis);
  // Writing the output over the multipliers would change them while they are read.
  require(bottoms.size() == 1 || tops[0] != bottoms[1] || bottoms[1] == bottoms[0]);
  const Tensor& x = *bottoms[0];
  uint32_t dims[4] = {1, 1, 1, 1};
  // The covered extents are packed from the n end and the rest stay 1. For axis 1 and one covered
  // axis, an input with 3 channels gives a 3x1x1x1 tensor; with no covered axis there is a single
  // multiplier.
  for (int32_t k = 0; k < numAxes; ++k) dims[3 - k] = dimOf(x, axis + k);
  if (bottoms.size() == 1) scale.reshapeDims(dims);
  if (biasTerm) bias.reshapeDims(dims);
  tops[0]->reshapeLike(x);
}

// Valid once calculate has sized the tensors. Three channels with a bias need 6 values, or 3 when
// the multipliers come from a second input.
uint32_t ScaleParameter::getWeightCount() const {
  return (bottoms.size() == 1 ? scale.desc.count : 0) + (biasTerm ? bias.desc.count : 0);
}

// The weights arrive as all multipliers followed by all biases, so the pointer moves on only when
// this layer owns its multipliers.
void ScaleParameter::loadWeights(const float* w) {
  if (bottoms.size() == 1) {
    scale.copyFrom(w);
    w += scale.desc.count;
  }
  if (biasTerm) bias.copyFrom(w);
}

void Scale::init() {
  const ScaleParameter* p = paramAs<ScaleParameter>();
  const Tensor& x = *bottoms[0];
  const int32_t axis = p->axis, end = p->axis + p->numAxes;
  const uint64_t covered = productOf(x, axis, end);
  if (bottoms.size() == 1) {
    if (covered != p->scale.desc.count) countError(213);
  } else if (bottoms.size() == 2) {
    if (covered != bottoms[1]->desc.count) countError(218);
    // The top may be the second input only if that is also the first. The count check then makes
    // the covered axes span the whole tensor, so each step reads and writes one and the same
    // element.
    require(tops[0] != bottoms[1] || bottoms[1] == bottoms[0]);
  } else {
    countError(222);
  }
  // The bias was sized for the model's input; every multiplier needs its addend.
  if (p->biasTerm) require(covered == p->bias.desc.count);
  tops[0]->reshapeLike(x);
  // An input of n=2, c=3, h=4, w=5 with axis 1 and one covered axis gives outer 2, scale 3 and
  // inner 20.
  outerCount = static_cast<uint32_t>(productOf(x, 0, axis));
  scaleCount = static_cast<uint32_t>(covered);
  innerCount = static_cast<uint32_t>(productOf(x, end, 4));
}

void Scale::forward() {
  const ScaleParameter* p = paramAs<ScaleParameter>();
  const float* x = bottoms[0]->floatData();
  float* y = tops[0]->floatData();
  const float* s = bottoms.size() == 1 ? p->scale.floatData() : bottoms[1]->floatData();
  const float* b = p->biasTerm ? p->bias.floatData() : nullptr;
  size_t at = 0;
  // at runs through the input without gaps, while k restarts for each outer block and so reuses
  // the same multipliers and biases.
  for (uint32_t o = 0; o < outerCount; ++o)
    for (uint32_t k = 0; k < scaleCount; ++k, at += innerCount)
      vecScaleShift(innerCount, s[k], x + at, b ? b[k] : 0.0f, y + at);
}

bool Scale::canRunWithNext(const Layer& next) const { return rectifiesInPlace(*this, next); }

// Expects a next layer that canRunWithNext has accepted, since its parameter is read as a ReLU's.
// In the merged path next.forward is not called, because its result is already in the top. 120
// elements can take that path; 90 run as two separate passes.
void Scale::forwardWithNext(Layer& next) {
  const auto* r = next.paramAs<ReLUParameter>();
  const TensorDesc& out = tops[0]->desc;
  // The rectifier kernel on one thread takes its vector form on every element exactly when the
  // count is a multiple of 4: only then is the rectifier in the scale step its bytes.
  if (!r->handle || r->handle->threadCount != 1 || out.dataType != KL_DATA_FLOAT32 ||
      out.count % 4 != 0) {
    forward();
    next.forward();
    return;
  }
  const int form = r->mode == KL_RELU_LEAKY ? KL_STORE_LEAKY : KL_STORE_RELU;
  const float slope = r->mode == KL_RELU_LEAKY ? r->negative_slope : 0.0f;
  const ScaleParameter* p = paramAs<ScaleParameter>();
  const float* x = bottoms[0]->floatData();
  float* y = tops[0]->floatData();
  const float* s = bottoms.size() == 1 ? p->scale.floatData() : bottoms[1]->floatData();
  const float* b = p->biasTerm ? p->bias.floatData() : nullptr;
  size_t at = 0;
  for (uint32_t o = 0; o < outerCount; ++o)
    for (uint32_t k = 0; k < scaleCount; ++k, at += innerCount)
      vecScaleShiftRectified(innerCount, s[k], x + at, b ? b[k] : 0.0f, y + at, form, slope);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Scale, hpc::nrxwrapper::Scale)
NRX_DEFINE_PARAMETER_CREATOR(Scale, hpc::nrxwrapper::ScaleParameter)
