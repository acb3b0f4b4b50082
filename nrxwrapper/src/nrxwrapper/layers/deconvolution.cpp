/*
 * Reads the settings of a transposed convolution from a Caffe message or a token tree, shapes its
 * weights, bias and top, and hands the work to the operator library. Both parsers finish by
 * storing pads, strides and group in one library descriptor, while kernel size and output count
 * reach the library through the shape of the weights. calculate therefore shapes the weights
 * before the top, and loadWeights depends on the counts it sets. init shapes the top again and
 * keeps the algorithm word and workspace size that forward passes back to the library.
 */
#include "nrxwrapper/layers/deconvolution.h"

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// A zero stride, kernel or output count leaves no output image: refused before shaping.
void refuseEmpty(const DeconvParameter& p) {
  require(p.convDesc->stride_w != 0 && p.convDesc->stride_h != 0 && p.kernel_w != 0 &&
          p.kernel_h != 0 && p.num_output != 0);
}

// Top shape of the transposed convolution of x, then the operator's check. The shape call
// refuses pads that leave no output.
void shapeTop(const DeconvParameter& p, const Tensor& x, Tensor* top) {
  // rank is there because the call wants it; the reshape below takes the whole dims array.
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_deconv_output_shape(p.convDesc, &x.desc, &p.weights.desc, &rank, dims));
  top->reshapeDims(dims);
  checkStatus(kl_deconv_check(p.convDesc, &x.desc, &p.weights.desc, &top->desc));
}

}  // namespace

// The parameter owns this descriptor from construction to destruction, so the parsers can fill it
// in at once.
DeconvParameter::DeconvParameter() { checkStatus(kl_conv_desc_create(&convDesc)); }

DeconvParameter::~DeconvParameter() {
  if (convDesc) kl_conv_desc_destroy(convDesc);
}

const char* DeconvParameter::getTypeName() const { return "Deconvolution"; }

// group comes from the member, not from an argument, so a parser must have set it before this
// call.
void DeconvParameter::setDescriptor(uint32_t padH, uint32_t padW, uint32_t strideH,
                                    uint32_t strideW) {
  checkStatus(
      kl_conv_desc_set_2d(convDesc, padH, padW, strideH, strideW, group, KL_CONV_MODE_PLAIN));
}

// One per-axis field is enough to make the shared field ignored for both axes; the axis left unset
// then reads as the message's default, not as the shared value.
void DeconvParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ConvolutionParameter& p = layer.convolution_param();
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  uint32_t strideH = 1, strideW = 1, padH = 0, padW = 0;
  if (p.has_stride_h() || p.has_stride_w()) {
    strideH = p.stride_h();
    strideW = p.stride_w();
  } else if (p.has_stride()) {
    strideH = strideW = p.stride();
  }
  if (p.has_kernel_h() || p.has_kernel_w()) {
    kernel_h = p.kernel_h();
    kernel_w = p.kernel_w();
  } else {
    kernel_h = kernel_w = p.kernel_size();
  }
  if (p.has_pad_h() || p.has_pad_w()) {
    padH = p.pad_h();
    padW = p.pad_w();
  } else if (p.has_pad()) {
    padH = padW = p.pad();
  }
  num_output = p.num_output();
  group = p.group();
  bias_term = p.bias_term();
  setDescriptor(padH, padW, strideH, strideW);
}

void DeconvParameter::parseFromTokens(const TokenTree& layerTree) {
  const TokenTree t = tokenBlock(layerTree, "convolution_param");
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  // Returns the fallback for a missing key, which relies on getInt leaving v alone when it finds
  // nothing.
  auto get = [&](const char* key, int32_t fallback) {
    int32_t v = fallback;
    t.getInt(key, v);
    return static_cast<uint32_t>(v);
  };
  // Tests presence only and drops the value, so a key explicitly set to 0 still counts as given.
  auto found = [&](const char* key) {
    int32_t v = 0;
    return t.getInt(key, v);
  };
  uint32_t strideH, strideW, padH, padW;
  // With "stride_h: 2" and "stride: 3" both present, strideH is 2 and strideW is 1: the shared
  // value is not consulted.
  if (found("stride_h") || found("stride_w")) {
    strideH = get("stride_h", 1);
    strideW = get("stride_w", 1);
  } else {
    strideH = strideW = get("stride", 1);
  }
  if (found("kernel_w") || found("kernel_h")) {
    kernel_w = get("kernel_w", 0);
    kernel_h = get("kernel_h", 0);
  } else {
    // A kernel given in neither form ends up as 0, which refuseEmpty turns down in calculate.
    kernel_w = kernel_h = get("kernel_size", 0);
  }
  if (found("pad_w") || found("pad_h")) {
    padW = get("pad_w", 0);
    padH = get("pad_h", 0);
  } else {
    padH = padW = get("pad", 0);
  }
  num_output = get("num_output", 0);
  bool b = true;
  t.getBool("bias_term", b);
  bias_term = b;
  uint32_t g = 1;
  t.getUInt("group", g);
  group = g;
  setDescriptor(padH, padW, strideH, strideW);
}

void DeconvParameter::calculate() {
  refuseEmpty(*this);
  // The last dimension is the input's channel count, so the bottom must already have its shape
  // here.
  weights.reshape(kernel_w, kernel_h, num_output, bottoms[0]->c());
  bias.reshape1D(num_output);
  shapeTop(*this, *bottoms[0], tops[0]);
}

// Counts floats, not bytes. A 4 x 4 kernel with 8 outputs and 3 input channels has 384 weights, or
// 392 values with the bias.
uint32_t DeconvParameter::getWeightCount() const {
  // Both tensors passed the size limit, so the sum fits.
  return weights.desc.count + (bias_term ? bias.desc.count : 0);
}

// Expects one run of floats, the weights followed directly by the bias. Without a bias term the
// bias block is zeroed, because forward passes its data to the operator either way.
void DeconvParameter::loadWeights(const float* w) {
  weights.copyFrom(w);
  if (bias_term)
    bias.copyFrom(w + weights.desc.count);
  else if (bias.memory)
    bias.memory->zeroBytes(bias.desc.bytes);
}

void Deconv::init() {
  const DeconvParameter* p = paramAs<DeconvParameter>();
  refuseEmpty(*p);
  // Only the top is reshaped here; the weights keep the size from calculate and the values loaded
  // since.
  shapeTop(*p, *bottoms[0], tops[0]);
  uint32_t kind = 0, bytes = 0;
  checkStatus(kl_deconv_workspace_size(p->handle, &bottoms[0]->desc, &p->weights.desc,
                                       &tops[0]->desc, p->convDesc, -1, &kind, &bytes));
  algorithm = kind;
  workspaceBytes = bytes;
}

void Deconv::forward() {
  const DeconvParameter* p = paramAs<DeconvParameter>();
  const float alpha = 1.0f, beta = 0.0f;
  checkStatus(kl_deconv_forward(p->handle, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                                &p->weights.desc, p->weights.floatData(), &p->bias.desc,
                                p->bias.floatData(), p->convDesc, static_cast<int32_t>(algorithm),
                                workspaceBytes, workspace ? workspace->data : nullptr, &beta,
                                &tops[0]->desc, tops[0]->floatData()));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Deconvolution, hpc::nrxwrapper::Deconv)
NRX_DEFINE_PARAMETER_CREATOR(Deconvolution, hpc::nrxwrapper::DeconvParameter)
