/*
 * Combines equally shaped bottoms into one top by sum, product or maximum. The parsers pick the
 * operation and store a coefficient for each bottom named in the layer, and calculate and init
 * both compare that count with the bottoms really connected. At run time the layer collects the
 * bottoms' data pointers into an array and passes it to the operator. forward does the plain
 * combination, while forwardWithNext also applies a following rectifier in the same call.
 */
#include "nrxwrapper/layers/eltwise.h"

#include <cstdio>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/relu.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

const char* const kSource = "nrxwrapper/src/nrxwrapper/layers/eltwise";

void storeCoefficients(Tensor& coefficients, const std::vector<float>& values) {
  coefficients.reshape1D(static_cast<uint32_t>(values.size()));
  // An empty vector may return a null data pointer, so there is nothing to copy from.
  if (!values.empty()) coefficients.copyFrom(values.data());
}

// The operator reads every bottom over bottom 0's element count: all must match it.
void shapeTop(const EltwiseParameter& p, const std::vector<Tensor*>& bottoms, Tensor* top) {
  top->reshapeLike(*bottoms[0]);
  checkStatus(kl_eltwise_check(p.operation, &bottoms[0]->desc, &top->desc));
  for (size_t i = 1; i < bottoms.size(); ++i)
    checkStatus(kl_eltwise_check(p.operation, &bottoms[0]->desc, &bottoms[i]->desc));
  // The coefficients were counted from the bottom names at parse time. The operator gets them as a
  // bare pointer along with the number of connected bottoms, so a shorter list would be read past
  // its end.
  if (p.coefficients.desc.count != bottoms.size()) throwNrxError(KL_STATUS_BAD_PARAM);
}

}  // namespace

const char* EltwiseParameter::getTypeName() const { return "Eltwise"; }

LayerArity EltwiseParameter::arity() const { return LayerArity{1, LayerArity::kAnyCount, 1, 1}; }

void EltwiseParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::EltwiseParameter& p = layer.eltwise_param();
  coefficients.desc.dataType = static_cast<DataTypeCode>(dataType);
  const size_t b = static_cast<size_t>(layer.bottom_size());
  // Product and maximum leave these at 1.0; only the sum reads coefficients from the settings.
  std::vector<float> values(b, 1.0f);
  switch (p.operation()) {
    case caffe::EltwiseParameter::PROD:
      operation = KL_ELTWISE_PROD;
      break;
    case caffe::EltwiseParameter::MAX:
      operation = KL_ELTWISE_MAX;
      break;
    case caffe::EltwiseParameter::SUM:
      operation = KL_ELTWISE_SUM;
      // A wrong count is reported but does not stop the parse. With three bottoms and coefficients
      // 0.5 and 2, the sum uses 0.5, 2 and 1; with too many, the surplus is ignored.
      if (p.coeff_size() > 0) {
        if (static_cast<size_t>(p.coeff_size()) != b)
          std::fprintf(stderr, "[%s: %d] Eltwise layer takes one coefficient per bottom.\n",
                       kSource, 57);
        // Bottoms without a coefficient keep 1.0.
        for (size_t i = 0; i < b && i < static_cast<size_t>(p.coeff_size()); ++i)
          values[i] = p.coeff(static_cast<int>(i));
      }
      break;
    // An unknown mode becomes a sum with all coefficients at 1.0, whatever coefficients the
    // message holds.
    default:
      std::fprintf(stderr, "[%s: %d] Eltwise operation mode: %d is not suppored.\n", kSource, 72,
                   static_cast<int>(p.operation()));
      operation = KL_ELTWISE_SUM;
  }
  storeCoefficients(coefficients, values);
}

void EltwiseParameter::parseFromTokens(const TokenTree& layerTree) {
  TokenTree t;
  layerTree.getTree("eltwise_param", t);
  coefficients.desc.dataType = static_cast<DataTypeCode>(dataType);
  // Bottoms are counted in the layer's own tree, not in the eltwise_param block.
  const uint32_t b = layerTree.count("bottom");
  std::vector<float> values(b, 1.0f);
  // Stays in force when the operation key is missing, so the default is a sum.
  std::string op = "SUM";
  t.getString("operation", op);
  if (op == "SUM") {
    operation = KL_ELTWISE_SUM;
    const uint32_t given = t.count("coeff");
    if (given > 0) {
      if (given != b)
        std::fprintf(stderr, "[%s: %d] Eltwise layer takes one coefficient per bottom.\n", kSource,
                     110);
      // Runs over the bottoms, not over the given coefficients, so values[i] stays within its b
      // entries and surplus coefficients are never read.
      for (uint32_t i = 0; i < b; ++i) t.getFloatAt("coeff", i, values[i]);
    }
  } else if (op == "MAX") {
    operation = KL_ELTWISE_MAX;
  } else if (op == "PROD") {
    operation = KL_ELTWISE_PROD;
  } else {
    std::fprintf(stderr, "[%s: %d] Unsupported eltwise operation mode.\n", kSource, 125);
    operation = KL_ELTWISE_SUM;
  }
  storeCoefficients(coefficients, values);
}

void EltwiseParameter::calculate() { shapeTop(*this, bottoms, tops[0]); }

void Eltwise::init() {
  EltwiseParameter* p = paramAs<EltwiseParameter>();
  shapeTop(*p, bottoms, tops[0]);
  uint32_t bytes = 0;
  // The workspace query depends on the number of bottoms as well as on their shape.
  checkStatus(kl_eltwise_workspace_size(p->handle, p->operation,
                                        static_cast<uint32_t>(bottoms.size()), &bottoms[0]->desc,
                                        &tops[0]->desc, &bytes));
  workspaceBytes = bytes;
  inputPointers.allocate(static_cast<uint32_t>(bottoms.size() * sizeof(const float*)));
}

// Refills the array on each call, so a bottom that was given another memory block since the last
// pass is read from its current place. The order matches the coefficients. The array belongs to
// inputPointers, and callers must not free it. Three bottoms take 24 bytes with 8-byte pointers.
const float** Eltwise::bottomPointers() {
  inputPointers.allocate(static_cast<uint32_t>(bottoms.size() * sizeof(const float*)));
  const float** pointers = static_cast<const float**>(inputPointers.data);
  for (size_t i = 0; i < bottoms.size(); ++i) pointers[i] = bottoms[i]->floatData();
  return pointers;
}

bool Eltwise::canRunWithNext(const Layer& next) const { return rectifiesInPlace(*this, next); }

// next must be a layer that canRunWithNext accepted, because its parameter is read as a
// ReLUParameter. The rectified result lands in this layer's top, which is the tensor next would
// have changed in place. This call takes no workspace.
void Eltwise::forwardWithNext(Layer& next) {
  const auto* r = next.paramAs<ReLUParameter>();
  EltwiseParameter* p = paramAs<EltwiseParameter>();
  const float** pointers = bottomPointers();
  checkStatus(kl_eltwise_relu_forward(
      p->handle, p->operation, static_cast<uint32_t>(bottoms.size()), p->coefficients.floatData(),
      &bottoms[0]->desc, pointers, r->mode, &r->slopeDesc, &r->negative_slope, &tops[0]->desc,
      tops[0]->floatData()));
}

void Eltwise::forward() {
  EltwiseParameter* p = paramAs<EltwiseParameter>();
  const float** pointers = bottomPointers();
  const float alpha = 1.0f, beta = 0.0f;
  // The workspace pointer is null when the layer has been given no block.
  checkStatus(kl_eltwise_forward(p->handle, p->operation, static_cast<uint32_t>(bottoms.size()),
                                 p->coefficients.floatData(), &alpha, &bottoms[0]->desc, pointers,
                                 &beta, &tops[0]->desc, tops[0]->floatData(),
                                 workspace ? workspace->data : nullptr));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Eltwise, hpc::nrxwrapper::Eltwise)
NRX_DEFINE_PARAMETER_CREATOR(Eltwise, hpc::nrxwrapper::EltwiseParameter)
