// "SubpixelUp" moves groups of channels into space (depth to space); "SubpixelDown"
// (subpixeldown.h) does the reverse. The offset within the s x s block is the major part of
// the channel index, so the two are exact inverses.
#ifndef NRXWRAPPER_LAYERS_SUBPIXELUP_H
#define NRXWRAPPER_LAYERS_SUBPIXELUP_H

#include <cstdint>

#include "kl/layout_ops.h"
#include "nrxwrapper/layer.h"
#include "nrxwrapper/layer_helpers.h"

namespace hpc::nrxwrapper {

enum : uint32_t { kSubpixelUp = 0, kSubpixelDown = 1 };

// Shared by both directions: the descriptor, shaping and the forward.
class SubpixelParameterBase : public LayerParameter {
 public:
  void calculate() override;

  KernelDescriptor<SubpixelDesc, kl_subpixel_desc_create, kl_subpixel_desc_destroy> descriptor;

 protected:
  explicit SubpixelParameterBase(uint32_t direction) : direction_(direction) {}
  // A scale of 0 is refused by the descriptor.
  void setScale(uint32_t scale);

 private:
  uint32_t direction_;
};

class SubpixelLayerBase : public Layer {
 public:
  void init() override;
  void forward() override;
};

class SubpixelUpParameter : public SubpixelParameterBase {
 public:
  SubpixelUpParameter() : SubpixelParameterBase(kSubpixelUp) {}
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  const char* getTypeName() const override;
};

class SubpixelUp : public SubpixelLayerBase {};

}  // namespace hpc::nrxwrapper

#endif
