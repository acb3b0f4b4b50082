#include "nrxwrapper/layers/reverse.h"

#include <cstring>

#include "kl/data_movement.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

namespace {

// The data input: the markers come first when there are two.
Tensor& dataInput(const std::vector<Tensor*>& bots) { return *bots[bots.size() == 2 ? 1 : 0]; }

}  // namespace

void ReverseParameter::calculate() { tops[0]->reshapeLike(dataInput(bottoms)); }

void Reverse::init() {
  tops[0]->reshapeLike(dataInput(bottoms));
  if (bottoms.size() == 2)
    checkStatus(kl_reverse_check(&bottoms[0]->desc, &bottoms[1]->desc, &tops[0]->desc));
}

void Reverse::forward() {
  const auto& p = *param;
  if (bottoms.size() == 2) {
    const float alpha = 1.0f, beta = 0.0f;
    // Markers whose runs disagree with their lengths stop the operator part-way: that output
    // is no result, so it is reported like every other operator failure.
    checkStatus(kl_reverse_forward(p.handle, &alpha, &bottoms[0]->desc, bottoms[0]->floatData(),
                                   &bottoms[1]->desc, bottoms[1]->floatData(), &beta,
                                   &tops[0]->desc, tops[0]->floatData()));
    return;
  }
  const TensorDesc& d = bottoms[0]->desc;
  const size_t element = kl_data_type_size(d.dataType);
  if (element == 0 || d.rank == 0 || d.count == 0) return;
  const size_t T = d.dims[d.rank - 1];
  const size_t S = d.count / T;
  const auto* in = static_cast<const unsigned char*>(bottoms[0]->data());
  auto* out = static_cast<unsigned char*>(tops[0]->data());
  for (size_t t = 0; t < T; ++t)
    std::memcpy(out + t * S * element, in + (T - 1 - t) * S * element, S * element);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Reverse, hpc::nrxwrapper::Reverse)
NRX_DEFINE_PARAMETER_CREATOR(Reverse, hpc::nrxwrapper::ReverseParameter)
