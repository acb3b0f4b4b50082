/*
 * Joins one or more inputs along a single axis. The parsers turn the model's axis into the
 * engine's reversed numbering, and shapeTop() derives the top's shape from all input descriptors.
 * calculate() builds a list of these for the one call, whereas the layer keeps its lists as
 * members. fillInputs() renews them in both init() and forward(), before the library reads them.
 */
#include "nrxwrapper/layers/concat.h"

#include <cstdio>
#include <string>

#include "caffe.pb.h"
#include "kl/data_movement.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/concat";

void shapeTop(uint32_t axis, const std::vector<const TensorDesc*>& inputs, Tensor* top) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_concat_output_shape(axis, static_cast<uint32_t>(inputs.size()), inputs.data(),
                                     &rank, dims));
  top->reshapeDims(dims);
  checkStatus(
      kl_concat_check(axis, static_cast<uint32_t>(inputs.size()), inputs.data(), &top->desc));
}

}  // namespace

const char* ConcatParameter::getTypeName() const { return "Concat"; }

LayerArity ConcatParameter::arity() const { return LayerArity{1, LayerArity::kAnyCount, 1, 1}; }

void ConcatParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ConcatParameter& p = layer.concat_param();
  if (p.has_concat_dim()) {
    // Caffe counts N, C, H, W from 0 and the engine starts with W, so channels, 1, become 2. A
    // value above 3 wraps to a huge unsigned number, which the test below catches.
    axis = 3u - p.concat_dim();
  } else {
    int32_t a = p.axis();
    // Negative axes count from the end: -1 becomes 3, the width, and so engine axis 0.
    if (a < 0) a += 4;
    axis = 3u - static_cast<uint32_t>(a);
  }
  // Reports without stopping the parse; the axis goes on as it is to the library calls in
  // shapeTop().
  if (axis > 3)
    std::fprintf(stderr, "[%s: %d] Concat: Invalid concat dim %d. Layer info: %s %s\n", kSource, 44,
                 static_cast<int32_t>(axis), layer.type().c_str(), layer.name().c_str());
}

void ConcatParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("concat_param", t);
  int32_t concatDim = 1;
  // getInt() tells whether the key was found, so concat_dim wins when both keys are given.
  if (t.getInt("concat_dim", concatDim)) {
    axis = 3u - static_cast<uint32_t>(concatDim);
  } else {
    // With neither key the layer joins channels, engine axis 2.
    int32_t a = 1;
    t.getInt("axis", a);
    if (a < 0) a += 4;
    axis = 3u - static_cast<uint32_t>(a);
  }
  if (axis > 3) {
    std::string type, layerName;
    layerTree.getString("type", type);
    layerTree.getString("name", layerName);
    std::fprintf(stderr, "[%s: %d] Concat: Invalid concat dim %d. Layer info: %s %s\n", kSource, 70,
                 concatDim, type.c_str(), layerName.c_str());
  }
}

void ConcatParameter::calculate() {
  std::vector<const TensorDesc*> inputs;
  for (const Tensor* b : bottoms) inputs.push_back(&b->desc);
  shapeTop(axis, inputs, tops[0]);
}

void Concat::fillInputs() {
  // The lists are resized only when the number of inputs changes, so repeated runs do not
  // allocate.
  if (inputCount != bottoms.size()) {
    inputCount = static_cast<uint32_t>(bottoms.size());
    inputDescs.assign(inputCount, nullptr);
    inputData.assign(inputCount, nullptr);
  }
  // Refilled on every call, because a tensor's data pointer may differ from the one seen in
  // init().
  for (uint32_t i = 0; i < inputCount; ++i) {
    inputDescs[i] = &bottoms[i]->desc;
    inputData[i] = bottoms[i]->data();
  }
}

void Concat::init() {
  ConcatParameter* p = paramAs<ConcatParameter>();
  fillInputs();
  shapeTop(p->axis, inputDescs, tops[0]);
  // Takes the descriptors and the top's shape, so it has to follow both calls above.
  checkStatus(kl_concat_forward_check(p->handle, inputCount, inputDescs.data(), &tops[0]->desc));
}

void Concat::forward() {
  ConcatParameter* p = paramAs<ConcatParameter>();
  fillInputs();
  // The joined data is taken unscaled and replaces whatever the top held.
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_concat_forward(p->handle, p->axis, &alpha, inputCount, inputDescs.data(),
                                inputData.data(), &beta, &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Concat, hpc::nrxwrapper::Concat)
NRX_DEFINE_PARAMETER_CREATOR(Concat, hpc::nrxwrapper::ConcatParameter)
