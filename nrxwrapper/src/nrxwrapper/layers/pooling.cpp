#include "nrxwrapper/layers/pooling.h"

#include <cstdio>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/pooling";

void warnGlobal(bool global, uint32_t padH, uint32_t padW, uint32_t strideH, uint32_t strideW) {
  if (global && (padH != 0 || padW != 0 || strideH != 1 || strideW != 1))
    std::fprintf(stderr, "With Global_pooling: true; only pad = 0 and stride = 1\n");
}

// The window of a global pooling is the whole input plane.
void applyGlobalWindow(PoolingDesc* desc, const Tensor& x) {
  uint32_t pool, wh, ww, ph, pw, sh, sw;
  uint8_t ceil;
  checkStatus(kl_pooling_desc_get_2d(desc, &pool, &wh, &ww, &ph, &pw, &sh, &sw, &ceil));
  checkStatus(kl_pooling_desc_set_2d(desc, pool, x.h(), x.w(), ph, pw, sh, sw, ceil));
}

void shapeTops(const PoolingDesc* desc, const Tensor& x, std::vector<Tensor*>& tops) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_pooling_output_shape(desc, &x.desc, &rank, dims));
  tops[0]->reshapeDims(dims);
  if (tops.size() == 2) tops[1]->reshapeDims(dims);
  checkStatus(kl_pooling_check(desc, &x.desc, &tops[0]->desc));
}

}  // namespace

PoolingParameter::PoolingParameter() { checkStatus(kl_pooling_desc_create(&poolingDesc)); }

PoolingParameter::~PoolingParameter() {
  if (poolingDesc) kl_pooling_desc_destroy(poolingDesc);
}

const char* PoolingParameter::getTypeName() const { return "Pooling"; }

LayerArity PoolingParameter::arity() const { return LayerArity{1, 1, 1, 2}; }

void PoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PoolingParameter& p = layer.pooling_param();
  uint32_t wh, ww, sh, sw, ph, pw;
  if (p.has_kernel_h() || p.has_kernel_w()) {
    wh = p.kernel_h();
    ww = p.kernel_w();
  } else {
    wh = ww = p.kernel_size();
  }
  if (p.has_stride_h() || p.has_stride_w()) {
    sh = p.stride_h();
    sw = p.stride_w();
  } else {
    sh = sw = p.stride();
  }
  if (p.has_pad_h() || p.has_pad_w()) {
    ph = p.pad_h();
    pw = p.pad_w();
  } else {
    ph = pw = p.pad();
  }
  global_pooling = p.global_pooling() ? 1 : 0;
  warnGlobal(global_pooling != 0, ph, pw, sh, sw);
  uint8_t ceil = p.has_ceil_mode() ? (p.ceil_mode() ? 1 : 0) : 1;
  switch (p.pool()) {
    case caffe::PoolingParameter::MAX:
      method = KL_POOL_MAX;
      break;
    case caffe::PoolingParameter::AVE:
      method = KL_POOL_AVE;
      break;
    default:
      std::fprintf(stderr, "[%s: %d] Pool mode IS NOT SUPPORTED. mode: %d\n", kSource, 102, 0);
      method = KL_POOL_MAX;
  }
  checkStatus(kl_pooling_desc_set_2d(poolingDesc, method, wh, ww, ph, pw, sh, sw, ceil));
}

void PoolingParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("pooling_param", t);
  auto get = [&](const char* key, uint32_t fallback) {
    uint32_t v = fallback;
    t.getUInt(key, v);
    return v;
  };
  uint32_t wh, ww, sh, sw, ph, pw;
  if (t.has("kernel_h") || t.has("kernel_w")) {
    wh = get("kernel_h", 0);
    ww = get("kernel_w", 0);
  } else {
    wh = ww = get("kernel_size", 0);
  }
  if (t.has("stride_h") || t.has("stride_w")) {
    sh = get("stride_h", 1);
    sw = get("stride_w", 1);
  } else {
    sh = sw = get("stride", 1);
  }
  if (t.has("pad_h") || t.has("pad_w")) {
    ph = get("pad_h", 0);
    pw = get("pad_w", 0);
  } else {
    ph = pw = get("pad", 0);
  }
  bool global = false;
  t.getBool("global_pooling", global);
  global_pooling = global ? 1 : 0;
  warnGlobal(global, ph, pw, sh, sw);
  bool ceil = true;
  if (t.has("ceil_mode")) t.getBool("ceil_mode", ceil);
  std::string pool = "MAX";
  t.getString("pool", pool);
  if (pool == "MAX") {
    method = KL_POOL_MAX;
  } else if (pool == "AVE") {
    method = KL_POOL_AVE;
  } else {
    std::fprintf(stderr, "[%s: %d] Pool mode IS NOT SUPPORTED. mode: %d\n", kSource, 169, 0);
    method = KL_POOL_MAX;
  }
  checkStatus(kl_pooling_desc_set_2d(poolingDesc, method, wh, ww, ph, pw, sh, sw, ceil ? 1 : 0));
}

void PoolingParameter::calculate() {
  if (global_pooling) applyGlobalWindow(poolingDesc, *bottoms[0]);
  shapeTops(poolingDesc, *bottoms[0], tops);
}

Pooling::Pooling() { checkStatus(kl_pooling_desc_create(&desc)); }

Pooling::~Pooling() {
  if (desc) kl_pooling_desc_destroy(desc);
}

void Pooling::init() {
  PoolingParameter* p = paramAs<PoolingParameter>();
  *desc = *p->poolingDesc;
  if (p->global_pooling) applyGlobalWindow(desc, *bottoms[0]);
  shapeTops(desc, *bottoms[0], tops);
  if (p->method != KL_POOL_MAX) return;
  uint32_t bytes = 0;
  if (tops.size() == 1) {
    checkStatus(
        kl_pooling_max_workspace_size(p->handle, desc, &bottoms[0]->desc, &tops[0]->desc, &bytes));
    workspaceBytes = bytes;
  } else {
    checkStatus(kl_pooling_index_size(p->handle, desc, &bottoms[0]->desc, &tops[0]->desc, &bytes));
  }
}

void Pooling::forward() {
  PoolingParameter* p = paramAs<PoolingParameter>();
  const Tensor& x = *bottoms[0];
  Tensor& y = *tops[0];
  if (p->method == KL_POOL_MAX && tops.size() == 2) {
    // The indices are 32-bit unsigned integers in the second top's float memory.
    checkStatus(kl_pooling_max_index_forward(p->handle, desc, &x.desc, x.floatData(), &y.desc,
                                             y.floatData(),
                                             static_cast<uint32_t*>(tops[1]->data())));
  } else if (p->method == KL_POOL_MAX) {
    checkStatus(kl_pooling_max_forward(p->handle, desc, &x.desc, x.floatData(), &y.desc,
                                       y.floatData(), workspace ? workspace->data : nullptr));
  } else {
    checkStatus(
        kl_pooling_ave_forward(p->handle, desc, &x.desc, x.floatData(), &y.desc, y.floatData()));
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Pooling, hpc::nrxwrapper::Pooling)
NRX_DEFINE_PARAMETER_CREATOR(Pooling, hpc::nrxwrapper::PoolingParameter)
