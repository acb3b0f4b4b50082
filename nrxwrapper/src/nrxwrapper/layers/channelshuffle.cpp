/*
 * Reorders whole channel planes so that neighbouring outputs come from different groups.
 * calculate() and init() both go through shapeTop(), whose test of the group count keeps the
 * divisions in forward() exact and free of zero divisors.
 */
#include "nrxwrapper/layers/channelshuffle.h"

#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

void ChannelShuffleParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  group = layer.channel_shuffle_param().group();
}

void ChannelShuffleParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "channel_shuffle_param");
  // One group means the original order: in forward() q is then 0 and r equals i.
  group = 1;
  block.getUInt("", group);
}

void ChannelShuffleParameter::shapeTop(const Tensor& x, Tensor& y) const {
  // Each output channel must receive exactly one input plane.
  require(group >= 1 && x.c() % group == 0);
  y.reshape(x.w(), x.h(), x.c(), x.n());
}

void ChannelShuffleParameter::calculate() { shapeTop(*bottoms[0], *tops[0]); }

void ChannelShuffle::init() { paramAs<ChannelShuffleParameter>()->shapeTop(*bottoms[0], *tops[0]); }

void ChannelShuffle::forward() {
  const Tensor& x = *bottoms[0];
  const uint32_t g = paramAs<ChannelShuffleParameter>()->group;
  const uint32_t c = x.c();
  const size_t plane = size_t(x.w()) * x.h();
  if (c == 0 || plane == 0) return;
  const uint32_t cpg = c / g;
  const float* in = x.floatData();
  float* out = tops[0]->floatData();
  for (size_t b = 0; b < x.n(); ++b)
    for (uint32_t i = 0; i < c; ++i) {
      // With 6 channels and 2 groups cpg is 3; channel 4 has q = 1 and r = 1 and lands at 1 * 2 +
      // 1 = 3. The outputs take channels 0, 3, 1, 4, 2, 5.
      const uint32_t q = i / cpg, r = i % cpg;
      // Needs separate buffers: in that example channel 1 is written to place 2 before channel 2
      // is read.
      std::memcpy(out + (b * c + size_t(r) * g + q) * plane, in + (b * c + i) * plane,
                  plane * sizeof(float));
    }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ChannelShuffle, hpc::nrxwrapper::ChannelShuffle)
NRX_DEFINE_PARAMETER_CREATOR(ChannelShuffle, hpc::nrxwrapper::ChannelShuffleParameter)
