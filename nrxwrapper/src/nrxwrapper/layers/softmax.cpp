/*
 * Folds the bottom's four dims into (1, inner, axis dim, outer), so the kernel sees the chosen
 * axis at one fixed position whichever it is. The parameter object settles the axis while parsing,
 * and the folded descriptor is derived again from the bottom in calculate, init and forward. init
 * must run before forward, because it works out the workspace size.
 */
#include "nrxwrapper/layers/softmax.h"

#include "caffe.pb.h"
#include "kl/ops_softmax.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

// x and y of the operator: (1, inner, axis dim, outer) from the bottom's current dims.
TensorDesc sliceDesc(const Tensor& bottom, uint32_t axis) {
  const uint32_t* d = bottom.desc.dims;
  uint64_t inner = 1, outer = 1;
  // Dims are innermost first: (w, h, c, n) = (8, 4, 3, 2) with axis 2 gives inner 8 * 4 = 32, axis
  // dim 3 and outer 2.
  for (uint32_t k = 0; k < axis; ++k) inner *= d[k];
  for (uint32_t k = axis + 1; k < 4; ++k) outer *= d[k];
  // The products are formed in 64 bits and go through requireCount before the casts below narrow
  // them.
  requireCount({static_cast<int64_t>(inner), d[axis], static_cast<int64_t>(outer)});
  return makeDesc4d(bottom.desc.dataType, 1, static_cast<uint32_t>(inner), d[axis],
                    static_cast<uint32_t>(outer));
}

}  // namespace

void SoftMaxParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::SoftmaxParameter& p = layer.softmax_param();
  axis = p.has_axis() ? engineAxis(p.axis()) : 2;
}

void SoftMaxParameter::parseFromTokens(const TokenTree& tree) {
  uint32_t value = 0;
  // Read as unsigned; "-1" arrives as 0xFFFFFFFF and counts from the end like the other form.
  axis = tokenBlock(tree, "softmax_param").getUInt("axis", value)
             ? engineAxis(static_cast<int32_t>(value))
             : 2;
}

void SoftMaxParameter::calculate() {
  const TensorDesc x = sliceDesc(*bottoms[0], axis);
  // The top keeps the bottom's own four dims; the folded form exists only for the kernel calls.
  tops[0]->reshapeLike(*bottoms[0]);
  checkStatus(kl_softmax_check(algorithm, mode, &x, &x));
}

void SoftMax::init() {
  const auto* p = paramAs<SoftMaxParameter>();
  const TensorDesc x = sliceDesc(*bottoms[0], p->axis);
  tops[0]->reshapeLike(*bottoms[0]);
  uint32_t bytes = 0;
  checkStatus(kl_softmax_workspace_size(p->handle, p->algorithm, p->mode, &x, &x, &bytes));
  workspaceBytes = bytes;
}

void SoftMax::forward() {
  const auto* p = paramAs<SoftMaxParameter>();
  const TensorDesc x = sliceDesc(*bottoms[0], p->axis);
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_softmax_forward(p->handle, p->algorithm, p->mode, &alpha, &x,
                                 bottoms[0]->floatData(), &beta, &x, tops[0]->floatData(),
                                 workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Softmax, SoftMax)
NRX_DEFINE_PARAMETER_CREATOR(Softmax, SoftMaxParameter)
