// "ChannelShuffle": the channels, seen as group blocks of c / group, transposed into c / group
// blocks of group.
#ifndef NRXWRAPPER_LAYERS_CHANNELSHUFFLE_H
#define NRXWRAPPER_LAYERS_CHANNELSHUFFLE_H

#include <cstdint>

#include "nrxwrapper/layer.h"

namespace hpc::nrxwrapper {

class ChannelShuffleParameter : public LayerParameter {
 public:
  void parseFromCaffe(const caffe::LayerParameter& layer) override;
  void parseFromTokens(const TokenTree& tree) override;
  void calculate() override;
  const char* getTypeName() const override { return "ChannelShuffle"; }

  // Refuses a group count of 0 or one that does not divide the channels.
  void shapeTop(const Tensor& x, Tensor& y) const;

  uint32_t group = 1;
};

class ChannelShuffle : public Layer {
 public:
  void init() override;
  void forward() override;
};

}  // namespace hpc::nrxwrapper

#endif
