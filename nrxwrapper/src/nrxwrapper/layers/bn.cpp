/*
 * Normalises each channel and applies the learned scale and shift through the library's operator.
 * The parsers set the data type of the weight tensors and fill the descriptor. calculate() then
 * sizes those tensors from the channel count, so it has to run before getWeightCount() and
 * loadWeights(), which go by their sizes. init() repeats the check for the net's own input and
 * records the scratch size, and forward() joins the shared weights with the layer's tensors.
 */
#include "nrxwrapper/layers/bn.h"

#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

void check(const BNParameter& p, const Tensor& x, const Tensor& y) {
  checkStatus(kl_bn_check(p.desc, &x.desc, &p.scale.desc, &p.shift.desc, &y.desc));
}

void workspaceSizes(const BNParameter& p, const Tensor& x, const Tensor& y, uint32_t* statBytes,
                    uint32_t* bytes) {
  checkStatus(kl_bn_workspace_size(p.handle, p.desc, &x.desc, &p.scale.desc, &p.shift.desc, &y.desc,
                                   statBytes, bytes));
}

}  // namespace

const char* BNParameter::getTypeName() const { return "BN"; }

void BNParameter::setTypes() {
  // Both parsers call this first, so the type is in place before calculate() sizes the tensors and
  // has the library check them.
  for (Tensor* t : {&scale, &shift, &statistics})
    t->desc.dataType = static_cast<DataTypeCode>(dataType);
}

void BNParameter::setDescriptor(float varEps, float decay, bool movingAverage) {
  // The descriptor keeps the decay as a 32-bit word; the operator does not read it.
  uint32_t decayWord = 0;
  // Copies the bits and converts nothing: 0.5f becomes 0x3F000000, where a cast would give 0.
  std::memcpy(&decayWord, &decay, sizeof decayWord);
  checkStatus(kl_bn_desc_set(desc, varEps, decayWord, movingAverage ? 1 : 0, 0));
}

void BNParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  setTypes();
  const caffe::BNParameter& p = layer.bn_param();
  // With half precision a model's 0.00001 is raised to 0.001; with 32-bit floats it stays.
  float varEps = p.var_eps();
  // Half precision cannot hold a smaller epsilon.
  if (dataType == KL_DATA_FLOAT16 && varEps < 0.001f) varEps = 0.001f;
  setDescriptor(varEps, p.decay(), p.moving_average());
}

void BNParameter::parseFromTokens(const TokenTree& layerTree) {
  setTypes();
  const TokenTree t = tokenBlock(layerTree, "bn_param");
  bool movingAverage = false;
  // Values for keys missing from the block; without moving_average the batch's own statistics are
  // used.
  float varEps = 0.001f, decay = 0.05f;
  t.getBool("moving_average", movingAverage);
  t.getFloat("var_eps", varEps);
  t.getFloat("decay", decay);
  setDescriptor(varEps, decay, movingAverage);
}

void BNParameter::calculate() {
  const uint32_t c = bottoms[0]->c();
  scale.reshape(1, 1, c, 1);
  shift.reshape(1, 1, c, 1);
  tops[0]->reshapeLike(*bottoms[0]);
  check(*this, *bottoms[0], *tops[0]);
  uint32_t statBytes = 0, bytes = 0;
  workspaceSizes(*this, *bottoms[0], *tops[0], &statBytes, &bytes);
  // The query answers in bytes and a float takes 4: 64 channels need 64 means and 64 variances,
  // 512 bytes, hence 128 values. With another data type the tensor is empty and adds nothing to
  // the weight count.
  statistics.reshape(1, 1, dataType == KL_DATA_FLOAT32 ? statBytes / 4 : 0, 1);
}

uint32_t BNParameter::getWeightCount() const {
  // Valid only after calculate(): 64 channels with 32-bit floats give 64 + 64 + 128 = 256.
  return scale.desc.count + shift.desc.count + statistics.desc.count;
}

void BNParameter::loadWeights(const float* w) {
  // The order scale, shift, statistics is the layout of the weight array, which must hold
  // getWeightCount() floats; each step moves on by the tensor just filled.
  scale.copyFrom(w);
  w += scale.desc.count;
  shift.copyFrom(w);
  w += shift.desc.count;
  statistics.copyFrom(w);
}

void BN::init() {
  const BNParameter* p = paramAs<BNParameter>();
  tops[0]->reshapeLike(*bottoms[0]);
  check(*p, *bottoms[0], *tops[0]);
  // The query returns both sizes; only the scratch size is used here, since calculate() has
  // already sized the statistics.
  uint32_t statBytes = 0, bytes = 0;
  workspaceSizes(*p, *bottoms[0], *tops[0], &statBytes, &bytes);
  // The stored statistics were sized for the model's channels; the check above holds this
  // input to the same count through the scale.
  requireScratchBytes(bytes);
  workspaceBytes = bytes;
}

void BN::forward() {
  const BNParameter* p = paramAs<BNParameter>();
  checkStatus(kl_bn_forward(p->handle, p->desc, &bottoms[0]->desc, bottoms[0]->floatData(),
                            &p->scale.desc, p->scale.floatData(), &p->shift.desc,
                            p->shift.floatData(), &tops[0]->desc, tops[0]->floatData(),
                            p->statistics.floatData(), workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(BN, hpc::nrxwrapper::BN)
NRX_DEFINE_PARAMETER_CREATOR(BN, hpc::nrxwrapper::BNParameter)
