// The two fields the network model sets on every "Convolution" parameter before calculate and
// reads back after it. The Convolution parameter derives from this class.
#ifndef NRXWRAPPER_CONV_ALGORITHM_H
#define NRXWRAPPER_CONV_ALGORITHM_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ConvAlgorithmParameter : public LayerParameter {
 public:
  static constexpr uint32_t kNoAlgorithm = 0xFFFFFFFFu;
  // ConvAlgorithm id: from the model's stored bytes or chosen by calculate.
  uint32_t algorithm = kNoAlgorithm;
  // How calculate chooses when no usable id is given; the model writes its own setting.
  uint32_t algorithmPolicy = 4;
};

}  // namespace hpc::nrxwrapper

#endif
