/*
 * Pools an input into spe_w by spe_h bins. The parsers store the method and the bin counts, and
 * shapeTop() combines them with the input's sizes into a descriptor, the top's shape and a check.
 * calculate() does this on the parameter's descriptor, init() on the layer's own. forward()
 * depends on init(), which sets that descriptor and records how much workspace the operator needs.
 */
#include "nrxwrapper/layers/binned_pooling.h"

#include <cstdio>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/binned_pooling";

// Window, pad and stride from the input and the bins, then the top shape and the check.
void shapeTop(PoolingSpecificDesc* desc, const PoolingSpecificParameter& p, const Tensor& x,
              Tensor* top) {
  // A bin count divides the input size: refused before the descriptor is touched.
  if (p.spe_w == 0 || p.spe_h == 0) throwNrxError(KL_STATUS_BAD_PARAM);
  // The result depends on the sizes of x, so the descriptor has to be set again for each new input
  // shape, before the queries below read it.
  checkStatus(kl_pooling_specific_desc_set(desc, x.desc.dims, p.method, p.spe_w, p.spe_h));
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_pooling_specific_output_shape(desc, &x.desc, &rank, dims));
  top->reshapeDims(dims);
  checkStatus(kl_pooling_specific_check(desc, &x.desc, &top->desc));
}

}  // namespace

PoolingSpecificParameter::PoolingSpecificParameter() {
  checkStatus(kl_pooling_specific_desc_create(&poolingSpecificDesc));
}

PoolingSpecificParameter::~PoolingSpecificParameter() {
  // The object owns this raw pointer from its constructor on, and this is the one place that
  // releases it.
  if (poolingSpecificDesc) kl_pooling_specific_desc_destroy(poolingSpecificDesc);
}

const char* PoolingSpecificParameter::getTypeName() const { return "PoolingSpecific"; }

void PoolingSpecificParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PoolingSpecificParameter& p = layer.poolingspecific_param();
  if (p.pool() == caffe::PoolingSpecificParameter::AVE) {
    method = KL_POOL_SPECIFIC_AVE;
  } else if (p.pool() == caffe::PoolingSpecificParameter::MAX) {
    method = KL_POOL_SPECIFIC_MAX;
  } else {
    // An unknown mode does not stop the parse: it is reported and the layer goes on with MAX.
    std::fprintf(stderr, "[%s: %d] Pool mode IS NOT SUPPORTED. mode: %d\n", kSource, 58, 0);
    method = KL_POOL_SPECIFIC_MAX;
  }
  // A bin count of 0 passes here and is refused later, in shapeTop().
  spe_w = p.spe_w();
  spe_h = p.spe_h();
}

void PoolingSpecificParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("poolingspecific_param", t);
  // Used when the key is missing. The comparison below is case-sensitive, so "ave" ends in the
  // last branch and pools with MAX.
  std::string pool = "MAX";
  t.getString("pool", pool);
  if (pool == "AVE") {
    method = KL_POOL_SPECIFIC_AVE;
  } else if (pool == "MAX") {
    method = KL_POOL_SPECIFIC_MAX;
  } else {
    std::fprintf(stderr, "[%s: %d] Pool mode IS NOT SUPPORTED. mode: %d\n", kSource, 78, 0);
    method = KL_POOL_SPECIFIC_MAX;
  }
  // A missing key leaves 0, which shapeTop() refuses, so both bin counts have to be given.
  int32_t w = 0, h = 0;
  t.getInt("spe_w", w);
  t.getInt("spe_h", h);
  spe_w = static_cast<uint32_t>(w);
  spe_h = static_cast<uint32_t>(h);
}

void PoolingSpecificParameter::calculate() {
  shapeTop(poolingSpecificDesc, *this, *bottoms[0], tops[0]);
}

PoolingSpecific::PoolingSpecific() { checkStatus(kl_pooling_specific_desc_create(&desc)); }

PoolingSpecific::~PoolingSpecific() {
  if (desc) kl_pooling_specific_desc_destroy(desc);
}

void PoolingSpecific::init() {
  PoolingSpecificParameter* p = paramAs<PoolingSpecificParameter>();
  // Only the method, the bin counts and the handle come from the shared parameter; what depends on
  // this net's input goes into the layer's descriptor.
  shapeTop(desc, *p, *bottoms[0], tops[0]);
  uint32_t bytes = 0;
  // The size query needs the descriptor and the top's shape, so it has to follow shapeTop().
  checkStatus(kl_pooling_specific_workspace_size(p->handle, desc, &bottoms[0]->desc, &tops[0]->desc,
                                                 &bytes));
  workspaceBytes = bytes;
}

void PoolingSpecific::forward() {
  PoolingSpecificParameter* p = paramAs<PoolingSpecificParameter>();
  // The workspace pointer may be null, as when no scratch memory was assigned to the layer.
  checkStatus(kl_pooling_specific_forward(
      p->handle, desc, &bottoms[0]->desc, bottoms[0]->floatData(), &tops[0]->desc,
      tops[0]->floatData(), workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PoolingSpecific, hpc::nrxwrapper::PoolingSpecific)
NRX_DEFINE_PARAMETER_CREATOR(PoolingSpecific, hpc::nrxwrapper::PoolingSpecificParameter)
