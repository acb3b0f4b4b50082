// "SubpixelDown": space to depth, the inverse of "SubpixelUp".
#ifndef NRXWRAPPER_LAYERS_SUBPIXELDOWN_H
#define NRXWRAPPER_LAYERS_SUBPIXELDOWN_H

#include "nrxwrapper/layers/subpixelup.h"

namespace hpc::nrxwrapper {

// Fixes the direction at construction, so setScale pairs the parsed scale with kSubpixelDown.
class SubpixelDownParameter : public SubpixelParameterBase {
 public:
  SubpixelDownParameter() : SubpixelParameterBase(kSubpixelDown) {}
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  const char* getTypeName() const override;
};

// Adds nothing of its own: the base's init and forward take the direction from the descriptor.
class SubpixelDown : public SubpixelLayerBase {};

}  // namespace hpc::nrxwrapper

#endif
