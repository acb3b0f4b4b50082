#include "nrxwrapper/layers/lrn.h"

#include <cstdint>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/shape_guard.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* LRNParameter::getTypeName() const { return "LRN"; }

void LRNParameter::setDescriptor(uint32_t region, int64_t localSize, float alpha, float beta,
                                 float k) {
  // The window is divided by and padded by (size - 1) / 2: it needs at least one channel.
  require(localSize >= 1 && localSize <= INT32_MAX);
  checkStatus(kl_lrn_desc_set(desc, region, static_cast<uint32_t>(localSize), alpha, beta, k));
}

void LRNParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::LRNParameter& p = layer.lrn_param();
  const uint32_t region = p.has_norm_region() && p.norm_region() != 0 ? 1 : 0;
  setDescriptor(region, p.has_local_size() ? int64_t(p.local_size()) : 5,
                p.has_alpha() ? p.alpha() : 1.0f, p.has_beta() ? p.beta() : 0.75f,
                p.has_k() ? p.k() : 1.0f);
}

void LRNParameter::parseFromTokens(const TokenTree& layerTree) {
  const TokenTree t = tokenBlock(layerTree, "lrn_param");
  std::string region = "ACROSS_CHANNELS";
  t.getString("norm_region", region);
  int32_t size = 5;
  float alpha = 1.0f, beta = 0.75f, k = 1.0f;
  if (!t.getInt("local_size", size)) size = 5;
  if (!t.getFloat("alpha", alpha)) alpha = 1.0f;
  if (!t.getFloat("beta", beta)) beta = 0.75f;
  if (!t.getFloat("k", k)) k = 1.0f;
  setDescriptor(region == "ACROSS_CHANNELS" ? 0 : 1, size, alpha, beta, k);
}

void LRNParameter::calculate() {
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_lrn_check(desc, &bottoms[0]->desc, &tops[0]->desc));
}

void LRN::init() {
  const LRNParameter* p = paramAs<LRNParameter>();
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_lrn_check(p->desc, &bottoms[0]->desc, &tops[0]->desc));
  uint32_t own = 0, shared = 0;
  checkStatus(
      kl_lrn_workspace_size(p->handle, p->desc, &bottoms[0]->desc, &tops[0]->desc, &own, &shared));
  requireScratchBytes(own);
  requireScratchBytes(shared);
  ownWorkspace.allocate(own);
  workspaceBytes = shared;
}

void LRN::forward() {
  const LRNParameter* p = paramAs<LRNParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_lrn_forward(p->handle, p->desc, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                             &beta, &tops[0]->desc, tops[0]->floatData(), ownWorkspace.data,
                             workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(LRN, hpc::nrxwrapper::LRN)
NRX_DEFINE_PARAMETER_CREATOR(LRN, hpc::nrxwrapper::LRNParameter)
