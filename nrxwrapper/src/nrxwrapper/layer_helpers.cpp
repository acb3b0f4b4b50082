#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

namespace {

uint32_t elementBytes(DataTypeCode type) {
  uint32_t size = kl_data_type_size(type);
  return size ? size : 1;
}

}  // namespace

TensorDesc makeDesc4d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  requireCount({w, h, c, n}, elementBytes(dataType));
  TensorDesc d{};
  checkStatus(kl_tensor_desc_set_4d(dataType, w, h, c, n, &d));
  return d;
}

TensorDesc makeDesc2d(DataTypeCode dataType, uint32_t w, uint32_t h) {
  requireCount({w, h}, elementBytes(dataType));
  TensorDesc d{};
  checkStatus(kl_tensor_desc_set_2d(dataType, w, h, &d));
  return d;
}

TensorDesc makeDesc1d(DataTypeCode dataType, uint32_t n) {
  requireCount({n}, elementBytes(dataType));
  TensorDesc d{};
  checkStatus(kl_tensor_desc_set_1d(dataType, n, &d));
  return d;
}

TensorDesc desc4dOf(const Tensor& t) {
  return makeDesc4d(t.desc.dataType, t.desc.dims[0], t.desc.dims[1], t.desc.dims[2],
                    t.desc.dims[3]);
}

uint32_t engineAxis(int32_t descriptionAxis) {
  if (descriptionAxis < -4 || descriptionAxis > 3) throwNrxError(KL_STATUS_BAD_PARAM);
  if (descriptionAxis < 0) descriptionAxis += 4;
  return static_cast<uint32_t>(3 - descriptionAxis);
}

TokenTree tokenBlock(const TokenTree& tree, const char* key) {
  TokenTree block;
  tree.getTree(key, block);
  return block;
}

}  // namespace hpc::nrxwrapper
