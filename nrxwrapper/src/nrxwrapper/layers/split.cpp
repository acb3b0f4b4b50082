/*
 * Makes the tops aliases of bottom 0: calculate shapes them and records the aliasing, and init
 * shares the bottom's block, so forward has nothing to copy.
 */
#include "nrxwrapper/layers/split.h"

#include "nrxwrapper/layer_types.h"

namespace hpc::nrxwrapper {

void SplitParameter::calculate() {
  // Cleared first, so that a repeated calculate does not append the indices twice.
  aliasedTops.clear();
  aliasedBottoms.clear();
  for (size_t i = 0; i < tops.size(); ++i) {
    tops[i]->reshapeLike(*bottoms[0]);
    aliasedTops.push_back(static_cast<int32_t>(i));
  }
  aliasedBottoms.push_back(0);
}

void Split::init() {
  for (Tensor* t : tops) {
    t->shareMemory(bottoms[0]->memory, true);
    t->reshapeLike(*bottoms[0]);
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Split, Split)
NRX_DEFINE_PARAMETER_CREATOR(Split, SplitParameter)
