#include "nrxwrapper/layers/prelu.h"

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* PReLUParameter::getTypeName() const { return "PReLU"; }

// The operator runs element by element and accepts output equal to input.
bool PReLUParameter::allowsInPlace() const { return true; }

void PReLUParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  slopes.desc.dataType = static_cast<DataTypeCode>(dataType);
  channel_shared = layer.prelu_param().channel_shared();
}

void PReLUParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("prelu_param", t);
  slopes.desc.dataType = static_cast<DataTypeCode>(dataType);
  bool shared = false;
  t.getBool("channel_shared", shared);
  channel_shared = shared;
}

void PReLUParameter::calculate() {
  if (channel_shared)
    slopes.reshape(1, 1, 1, 1);
  else
    slopes.reshape(1, 1, bottoms[0]->c(), 1);
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_prelu_check(&bottoms[0]->desc, &slopes.desc, &tops[0]->desc));
}

uint32_t PReLUParameter::getWeightCount() const { return slopes.desc.count; }

void PReLUParameter::loadWeights(const float* weights) { slopes.copyFrom(weights); }

void PReLU::init() {
  PReLUParameter* p = paramAs<PReLUParameter>();
  tops[0]->reshapeLike(*bottoms[0]);
  // The slopes were sized for the model's channels; the per-channel operator reads one slope
  // per channel of this input.
  if (!p->channel_shared && bottoms[0]->c() != p->slopes.desc.count)
    throwNrxError(KL_STATUS_BAD_PARAM);
  checkStatus(kl_relu_forward_check(p->handle, &bottoms[0]->desc, &p->slopes.desc, &tops[0]->desc));
  workspaceBytes = 0;
}

void PReLU::forward() {
  PReLUParameter* p = paramAs<PReLUParameter>();
  const uint32_t mode = p->channel_shared ? KL_RELU_LEAKY : KL_RELU_PRELU;
  checkStatus(kl_relu_forward(p->handle, mode, &bottoms[0]->desc, bottoms[0]->floatData(),
                              &p->slopes.desc, p->slopes.floatData(), &tops[0]->desc,
                              tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PReLU, hpc::nrxwrapper::PReLU)
NRX_DEFINE_PARAMETER_CREATOR(PReLU, hpc::nrxwrapper::PReLUParameter)
