#include "nrxwrapper/layers/convolution.h"

#include <cstdio>
#include <vector>

#include "caffe.pb.h"
#include "kl/ops_eltwise.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/relu.h"
#include "nrxwrapper/shape_guard.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// Ids the choice looks at; the operator answers which of them fit a shape.
constexpr uint32_t kLastAlgorithmId = 8;

struct Candidate {
  uint32_t id;
  uint32_t workspaceBytes;
  uint32_t packedBytes;
};

// Workspace bytes of an id for these tensors, or false when the id does not apply.
bool workspaceFor(const KernelHandle* handle, const TensorDesc* x, const TensorDesc* f,
                  const TensorDesc* y, const ConvDesc* desc, uint32_t id, uint32_t* bytes) {
  ConvAlgorithm a = static_cast<ConvAlgorithm>(id);
  *bytes = 0;
  return kl_conv_workspace_size(handle, x, f, y, desc, &a, bytes) == KL_STATUS_SUCCESS;
}

uint32_t packedSizeFor(const KernelHandle* handle, const ConvDesc* desc, const TensorDesc* f,
                       uint32_t id) {
  uint32_t bytes = 0;
  if (kl_conv_weight_size(handle, desc, f, static_cast<ConvAlgorithm>(id), &bytes) !=
      KL_STATUS_SUCCESS)
    return 0;
  return bytes;
}

// Stride and group divide the shape computations: refuse zeros before anything is shaped.
void refuseZeroDivisors(const ConvDesc* d, uint32_t group, uint32_t kernelW, uint32_t kernelH,
                        uint32_t numOutput) {
  if (d->stride_w == 0 || d->stride_h == 0 || group == 0 || kernelW == 0 || kernelH == 0 ||
      numOutput == 0)
    throwNrxError(KL_STATUS_BAD_PARAM);
}

// Top shape of the convolution of x, then the operator's check.
void shapeTop(const ConvDesc* desc, const Tensor& x, const Tensor& weights, Tensor* top) {
  uint32_t rank = 0;
  uint32_t dims[KL_MAX_RANK] = {0, 0, 0, 0, 0, 0};
  checkStatus(kl_conv_output_shape(desc, &x.desc, &weights.desc, &rank, dims));
  top->reshapeDims(dims);
  checkStatus(kl_conv_check(desc, &x.desc, &weights.desc, &top->desc));
}

}  // namespace

ConvParameter::ConvParameter() { checkStatus(kl_conv_desc_create(&convDesc)); }

ConvParameter::~ConvParameter() {
  if (convDesc) kl_conv_desc_destroy(convDesc);
}

const char* ConvParameter::getTypeName() const { return "Convolution"; }

void ConvParameter::setDescriptor(uint32_t padH, uint32_t padW, uint32_t strideH, uint32_t strideW,
                                  uint32_t dilationH, uint32_t dilationW) {
  if (group != 0 && num_output % group != 0)
    std::fprintf(stderr, "Number of output should be multiples of group.\n");
  // The product in 64 bits: two large 32-bit values must not wrap to 1.
  if (uint64_t(dilationH) * uint64_t(dilationW) == 1)
    checkStatus(
        kl_conv_desc_set_2d(convDesc, padH, padW, strideH, strideW, group, KL_CONV_MODE_PLAIN));
  else
    checkStatus(kl_conv_desc_set_2d_dilated(convDesc, padH, padW, strideH, strideW, dilationH,
                                            dilationW, group, 2));
}

void ConvParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ConvolutionParameter& p = layer.convolution_param();
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  if (p.has_kernel_size()) {
    kernel_w = kernel_h = p.kernel_size();
  } else {
    kernel_w = p.kernel_w();
    kernel_h = p.kernel_h();
  }
  uint32_t strideH, strideW, padH, padW, dilationH, dilationW;
  if (p.has_stride_h()) {
    strideH = p.stride_h();
    strideW = p.stride_w();
  } else {
    strideH = strideW = p.stride();
  }
  if (p.has_pad_h()) {
    padH = p.pad_h();
    padW = p.pad_w();
  } else {
    padH = padW = p.pad();
  }
  if (p.has_hole_h()) {
    dilationH = p.hole_h();
    dilationW = p.hole_w();
  } else {
    dilationH = dilationW = p.hole();
  }
  num_output = p.num_output();
  group = p.group();
  bias_term = p.has_bias_term() ? p.bias_term() : true;
  setDescriptor(padH, padW, strideH, strideW, dilationH, dilationW);
}

void ConvParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("convolution_param", t);
  weights.desc.dataType = static_cast<DataTypeCode>(dataType);
  bias.desc.dataType = static_cast<DataTypeCode>(dataType);
  auto getInt = [&](const char* key, int32_t fallback) {
    int32_t v = fallback;
    t.getInt(key, v);
    return static_cast<uint32_t>(v);
  };
  int32_t k = 0;
  if (t.getInt("kernel_size", k)) {
    kernel_w = kernel_h = static_cast<uint32_t>(k);
  } else {
    kernel_w = getInt("kernel_w", static_cast<int32_t>(kernel_w));
    kernel_h = getInt("kernel_h", static_cast<int32_t>(kernel_h));
  }
  uint32_t strideH, strideW, padH, padW, dilationH, dilationW;
  int32_t v = 0;
  if (t.getInt("stride_h", v)) {
    strideH = static_cast<uint32_t>(v);
    strideW = getInt("stride_w", 1);
  } else {
    strideH = strideW = getInt("stride", 1);
  }
  if (t.getInt("hole_h", v)) {
    dilationH = static_cast<uint32_t>(v);
    dilationW = getInt("hole_w", 1);
  } else {
    dilationH = dilationW = getInt("hole", 1);
  }
  if (t.getInt("pad_h", v)) {
    padH = static_cast<uint32_t>(v);
    padW = getInt("pad_w", 0);
  } else {
    padH = padW = getInt("pad", 0);
  }
  num_output = getInt("num_output", static_cast<int32_t>(num_output));
  uint32_t g = 1;
  t.getUInt("group", g);
  group = g;
  bool b = true;
  t.getBool("bias_term", b);
  bias_term = b;
  setDescriptor(padH, padW, strideH, strideW, dilationH, dilationW);
}

void ConvParameter::calculate() {
  refuseZeroDivisors(convDesc, group, kernel_w, kernel_h, num_output);
  const Tensor& x = *bottoms[0];
  weights.reshape(kernel_w, kernel_h, x.c() / group, num_output);
  bias.reshape1D(num_output);
  shapeTop(convDesc, x, weights, tops[0]);
  chooseAlgorithm();
}

void ConvParameter::chooseAlgorithm() {
  const TensorDesc* x = &bottoms[0]->desc;
  const TensorDesc* f = &weights.desc;
  const TensorDesc* y = &tops[0]->desc;
  uint32_t bytes = 0;
  if (algorithm != kNoAlgorithm && workspaceFor(handle, x, f, y, convDesc, algorithm, &bytes))
    return;

  const bool timed = (algorithmPolicy & (kConvPolicyTimeOnce | kConvPolicyTimeTwice)) != 0;
  if (!timed && !(algorithmPolicy & kConvPolicySmallest)) {
    algorithm = workspaceFor(handle, x, f, y, convDesc, kConvAlgorithmDirect, &bytes)
                    ? kConvAlgorithmDirect
                    : kConvAlgorithmIm2col;
    return;
  }

  std::vector<Candidate> candidates;
  for (uint32_t id = 0; id <= kLastAlgorithmId; ++id) {
    if (workspaceFor(handle, x, f, y, convDesc, id, &bytes))
      candidates.push_back(Candidate{id, bytes, packedSizeFor(handle, convDesc, f, id)});
  }
  // Im2col runs any shape the check accepts: without a candidate the layer takes it.
  algorithm = kConvAlgorithmIm2col;
  if (candidates.empty()) return;

  if (!timed) {
    uint64_t best = UINT64_MAX;
    for (const Candidate& c : candidates) {
      uint64_t size = uint64_t(c.workspaceBytes) + c.packedBytes;
      if (size < best) {
        best = size;
        algorithm = c.id;
      }
    }
    return;
  }

  uint32_t maxWorkspace = 0, maxPacked = 0;
  for (const Candidate& c : candidates) {
    maxWorkspace = c.workspaceBytes > maxWorkspace ? c.workspaceBytes : maxWorkspace;
    maxPacked = c.packedBytes > maxPacked ? c.packedBytes : maxPacked;
  }
  requireScratchBytes(maxWorkspace);
  requireScratchBytes(maxPacked);
  // The timing blocks count against the bound on top of what the model holds, and are given
  // back when the timing ends; blocks that do not fit together are refused before the first of
  // them is made.
  MemoryBudget::require(uint64_t(maxWorkspace) + maxPacked + x->bytes + y->bytes);
  const MemoryBudget::Scratch scratch;
  MemoryBlock workspace, packed, input, output;
  workspace.allocate(maxWorkspace);
  packed.allocate(maxPacked);
  packed.zeroBytes(maxPacked);
  input.allocate(x->bytes);
  input.zeroBytes(x->bytes);
  output.allocate(y->bytes);
  // The weights are not loaded yet: time on zeros rather than on whatever the blocks hold.
  if (weights.memory) weights.memory->zeroBytes(weights.desc.bytes);
  if (bias.memory) bias.memory->zeroBytes(bias.desc.bytes);

  const int runs = (algorithmPolicy & kConvPolicyTimeOnce) ? 1 : 2;
  double best = 0;
  bool found = false;
  for (const Candidate& c : candidates) {
    auto run = [&]() {
      return kl_conv_forward(handle, x, static_cast<const float*>(input.data), f,
                             weights.floatData(), &bias.desc, bias.floatData(), convDesc,
                             static_cast<ConvAlgorithm>(c.id), workspace.data, packed.data, y,
                             static_cast<float*>(output.data));
    };
    if (runs == 2 && run() != KL_STATUS_SUCCESS) continue;  // warm-up
    double total = 0;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      double start = monotonicSeconds();
      ok = run() == KL_STATUS_SUCCESS;
      total += monotonicSeconds() - start;
    }
    // An id that fails to run is never chosen; ties keep the lower id.
    if (ok && (!found || total < best)) {
      best = total;
      algorithm = c.id;
      found = true;
    }
  }
}

uint32_t ConvParameter::getWeightCount() const {
  return weights.desc.count + (bias_term ? num_output : 0);
}

void ConvParameter::loadWeights(const float* w) {
  weights.copyFrom(w);
  if (bias_term)
    bias.copyFrom(w + weights.desc.count);
  else if (bias.memory)
    bias.memory->zeroBytes(bias.desc.bytes);

  // Both sizes stay 0 when the id does not apply (the layer then runs im2col).
  uint32_t workspaceBytes = 0, packedBytes = 0;
  if (workspaceFor(handle, &bottoms[0]->desc, &weights.desc, &tops[0]->desc, convDesc, algorithm,
                   &workspaceBytes))
    packedBytes = packedSizeFor(handle, convDesc, &weights.desc, algorithm);
  requireScratchBytes(workspaceBytes);
  requireScratchBytes(packedBytes);
  // The packed weights stay with the model; the workspace is scratch, given back to the bound.
  packedWeights.allocate(packedBytes);
  const MemoryBudget::Scratch given;
  MemoryBlock scratch;
  scratch.allocate(workspaceBytes);
  KernelStatus s =
      kl_conv_pack_weights(handle, convDesc, &weights.desc, static_cast<ConvAlgorithm>(algorithm),
                           weights.floatData(), scratch.data, packedWeights.data);
  // Ids without a packed form run on the raw weights; an id that has one must be packed.
  if (packedBytes != 0) checkStatus(s);
}

Conv::~Conv() {
  if (plan) kl_conv_plan_destroy(plan);
}

void Conv::init() {
  planned = false;
  ConvParameter* p = paramAs<ConvParameter>();
  refuseZeroDivisors(p->convDesc, p->group, p->kernel_w, p->kernel_h, p->num_output);
  shapeTop(p->convDesc, *bottoms[0], p->weights, tops[0]);
  uint32_t bytes = 0;
  if (workspaceFor(p->handle, &bottoms[0]->desc, &p->weights.desc, &tops[0]->desc, p->convDesc,
                   p->algorithm, &bytes)) {
    algorithm = p->algorithm;
  } else {
    algorithm = kConvAlgorithmIm2col;
    if (!workspaceFor(p->handle, &bottoms[0]->desc, &p->weights.desc, &tops[0]->desc, p->convDesc,
                      algorithm, &bytes))
      throwNrxError(KL_STATUS_NOT_SUPPORTED);
  }
  workspaceBytes = bytes;
  // The forward's own checks, once for these shapes. A shape they refuse keeps no plan: the
  // forward then refuses it with the operator's status, as it always did. Without memory for
  // a plan the forward runs unprepared.
  if (!plan && kl_conv_plan_create(&plan) != KL_STATUS_SUCCESS) plan = nullptr;
  planned = plan && kl_conv_plan_prepare(plan, p->handle, &bottoms[0]->desc, &p->weights.desc,
                                         p->convDesc, static_cast<ConvAlgorithm>(algorithm),
                                         &tops[0]->desc) == KL_STATUS_SUCCESS;
}

void Conv::forward() {
  ConvParameter* p = paramAs<ConvParameter>();
  const Tensor* x = bottoms[0];
  Tensor* y = tops[0];
  void* ws = workspace ? workspace->data : nullptr;
  if (planned) {
    const KernelStatus s = kl_conv_plan_forward(plan, &x->desc, x->floatData(),
                                                p->weights.floatData(), p->bias.floatData(), ws,
                                                p->packedWeights.data, &y->desc, y->floatData());
    // Shapes other than the prepared ones (a set-up that stopped part way) take the full path.
    if (s != KL_STATUS_SHAPE_MISMATCH) {
      checkStatus(s);
      return;
    }
  }
  checkStatus(kl_conv_forward(p->handle, &x->desc, x->floatData(), &p->weights.desc,
                              p->weights.floatData(), &p->bias.desc, p->bias.floatData(),
                              p->convDesc, static_cast<ConvAlgorithm>(algorithm), ws,
                              p->packedWeights.data, &y->desc, y->floatData()));
}

bool Conv::canRunWithNext(const Layer& next) const { return rectifiesInPlace(*this, next); }

void Conv::forwardWithNext(Layer& next) {
  if (!planned) {
    forward();
    next.forward();
    return;
  }
  ConvParameter* p = paramAs<ConvParameter>();
  const auto* r = next.paramAs<ReLUParameter>();
  const Tensor* x = bottoms[0];
  Tensor* y = tops[0];
  void* ws = workspace ? workspace->data : nullptr;
  const KernelStatus s =
      kl_conv_plan_relu_forward(plan, &x->desc, x->floatData(), p->weights.floatData(),
                                p->bias.floatData(), ws, p->packedWeights.data, r->handle, r->mode,
                                &r->slopeDesc, &r->negative_slope, &y->desc, y->floatData());
  // Shapes other than the prepared ones take the two full forwards.
  if (s == KL_STATUS_SHAPE_MISMATCH) {
    forward();
    next.forward();
    return;
  }
  checkStatus(s);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Convolution, hpc::nrxwrapper::Conv)
NRX_DEFINE_PARAMETER_CREATOR(Convolution, hpc::nrxwrapper::ConvParameter)
