/*
 * Spreads each value of an input map over a zeroed output map. Parsing collects window, stride,
 * pad and an optional output size; calculate settles the size in the parameter object, where init
 * and forward read it, so it must run before them when the description gives none. For each value,
 * max writes at most one cell, while average and sum add into the whole clipped window, so
 * overlapping windows accumulate.
 */
#include "nrxwrapper/layers/unpooling.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

// The index map holds one 32-bit index per input value.
void requireIndexMap(const Tensor& indices, const Tensor& x) {
  // The product is formed in 64 bits so that a large count cannot wrap; a map with more bytes than
  // needed is accepted.
  require(uint64_t(indices.desc.bytes) >= uint64_t(x.desc.count) * sizeof(uint32_t));
}

}  // namespace

void UnpoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::UnpoolingParameter& p = layer.unpooling_param();
  unpool = p.unpool();
  // A pair counts only when both halves are present: a lone kernel_h is ignored and kernel_size is
  // used for both.
  if (p.has_kernel_h() && p.has_kernel_w()) {
    kernel_h = int32_t(p.kernel_h());
    kernel_w = int32_t(p.kernel_w());
  } else {
    kernel_h = kernel_w = int32_t(p.kernel_size());
  }
  if (p.has_stride_h() && p.has_stride_w()) {
    stride_h = int32_t(p.stride_h());
    stride_w = int32_t(p.stride_w());
  } else {
    stride_h = stride_w = int32_t(p.stride());
  }
  if (p.has_pad_h() && p.has_pad_w()) {
    pad_h = int32_t(p.pad_h());
    pad_w = int32_t(p.pad_w());
  } else {
    pad_h = pad_w = int32_t(p.pad());
  }
  if (p.has_unpool_h() && p.has_unpool_w()) {
    unpool_h = int32_t(p.unpool_h());
    unpool_w = int32_t(p.unpool_w());
  } else if (p.has_unpool_size()) {
    unpool_h = unpool_w = int32_t(p.unpool_size());
  } else {
    // -1 leaves the size open, for calculate to derive.
    unpool_h = unpool_w = -1;
  }
}

void UnpoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "unpooling_param");
  // A pair when both of its keys exist, otherwise the single key for both.
  auto pair = [&block](const char* hKey, const char* wKey, const char* key, int32_t fallback,
                       int32_t& h, int32_t& w) {
    if (block.has(hKey) && block.has(wKey)) {
      h = w = fallback;
      block.getInt(hKey, h);
      block.getInt(wKey, w);
    } else {
      int32_t v = fallback;
      block.getInt(key, v);
      h = w = v;
    }
  };
  pair("kernel_h", "kernel_w", "kernel_size", 0, kernel_h, kernel_w);
  pair("stride_h", "stride_w", "stride", 1, stride_h, stride_w);
  pair("pad_h", "pad_w", "pad", 0, pad_h, pad_w);
  unpool_h = unpool_w = -1;
  if (block.has("unpool_h") && block.has("unpool_w")) {
    block.getInt("unpool_h", unpool_h);
    block.getInt("unpool_w", unpool_w);
  }
  std::string method = "MAX";
  block.getString("unpool", method);
  // Any name other than MAX and AVE selects the sum.
  unpool = method == "MAX" ? kMax : method == "AVE" ? kAverage : kSum;
}

void UnpoolingParameter::calculate() {
  const Tensor& x = *bottoms[0];
  if (bottoms.size() >= 3) {
    // A third bottom overrides a described size, and only its width and height are used. The limit
    // keeps the cast to a signed value from turning negative.
    unpool_w = int32_t(std::min<uint32_t>(bottoms[2]->w(), INT32_MAX));
    unpool_h = int32_t(std::min<uint32_t>(bottoms[2]->h(), INT32_MAX));
  } else if (!(unpool_h >= 0 && unpool_w >= 0)) {
    // 64-bit: every term comes from the description; a size that is negative or does not fit
    // a dimension is refused.
    const int64_t h = int64_t(kernel_h) + (int64_t(x.h()) - 1) * stride_h - 2 * int64_t(pad_h);
    // The pooling size formula turned round: kernel 2, stride 2, pad 0 and an input width of 4
    // give 2 + 3 * 2 - 0 = 8.
    const int64_t w = int64_t(kernel_w) + (int64_t(x.w()) - 1) * stride_w - 2 * int64_t(pad_w);
    require(h >= 0 && h <= INT32_MAX && w >= 0 && w <= INT32_MAX);
    unpool_h = int32_t(h);
    unpool_w = int32_t(w);
  }
  if (bottoms.size() >= 2) requireIndexMap(*bottoms[1], x);
  tops[0]->reshape(uint32_t(unpool_w), uint32_t(unpool_h), x.c(), x.n());
}

void Unpooling::init() {
  const auto& p = *paramAs<UnpoolingParameter>();
  const Tensor& x = *bottoms[0];
  // A size still at -1 means that calculate has not settled it.
  require(p.unpool_h >= 0 && p.unpool_w >= 0);
  if (bottoms.size() >= 2) requireIndexMap(*bottoms[1], x);
  // The forward walks this layer's own channels, so the top is sized by them.
  tops[0]->reshape(uint32_t(p.unpool_w), uint32_t(p.unpool_h), x.c(), x.n());
}

void Unpooling::forward() {
  const auto& p = *paramAs<UnpoolingParameter>();
  // An unknown method leaves the top as it was, without even zeroing it.
  if (p.unpool != UnpoolingParameter::kMax && p.unpool != UnpoolingParameter::kAverage &&
      p.unpool != UnpoolingParameter::kSum)
    return;
  const Tensor& x = *bottoms[0];
  Tensor& y = *tops[0];
  const int64_t outH = p.unpool_h, outW = p.unpool_w;
  const size_t outPlane = size_t(outH) * size_t(outW);
  // All three methods need this: max writes only some of the cells, and average and sum add onto
  // what is there.
  if (y.desc.count > 0) std::memset(y.floatData(), 0, size_t(y.desc.count) * sizeof(float));
  // Past this point outH and outW are at least 1, which gives the clamps below a valid range.
  if (outPlane == 0 || x.desc.count == 0) return;
  const uint32_t H = x.h(), W = x.w();
  const size_t planes = size_t(x.c()) * x.n();
  const float* in = x.floatData();
  const auto* indices =
      bottoms.size() >= 2 ? static_cast<const unsigned char*>(bottoms[1]->data()) : nullptr;
  float* out = y.floatData();
  for (size_t pl = 0; pl < planes; ++pl) {
    float* o = out + pl * outPlane;
    for (uint32_t h = 0; h < H; ++h)
      for (uint32_t w = 0; w < W; ++w) {
        // Position in the whole input, counted across planes. The index map is read at the same
        // position, but the index found there is relative to its own output plane.
        const size_t at = (pl * H + h) * W + w;
        const float v = in[at];
        if (p.unpool == UnpoolingParameter::kMax) {
          if (indices) {
            uint32_t index;
            // Copied as bytes, which needs no alignment of the map's memory.
            std::memcpy(&index, indices + at * sizeof(uint32_t), sizeof(index));
            // An index outside the plane names no output: it is dropped.
            if (index < outPlane) o[index] = v;
          } else {
            // Padding can push a corner outside the map: with stride 2 and pad 1, h = 0 gives -1
            // and is moved to row 0. When two values land on one cell, the later one stays.
            const int64_t r = std::clamp<int64_t>(int64_t(h) * p.stride_h - p.pad_h, 0, outH - 1);
            const int64_t c = std::clamp<int64_t>(int64_t(w) * p.stride_w - p.pad_w, 0, outW - 1);
            o[r * outW + c] = v;
          }
          continue;
        }
        int64_t hs = int64_t(h) * p.stride_h - p.pad_h;
        int64_t ws = int64_t(w) * p.stride_w - p.pad_w;
        // The end may reach into the padding but not past it. With kernel 3, stride 2, pad 1 and
        // outH 5, h = 0 spans -1 to 2, so the height counted in poolSize is 3.
        int64_t he = std::min(hs + p.kernel_h, outH + p.pad_h);
        int64_t we = std::min(ws + p.kernel_w, outW + p.pad_w);
        // In double: both spans may come near 2^33 with extreme settings.
        const float poolSize = static_cast<float>(double(he - hs) * double(we - ws));
        // Clipped only after poolSize is taken, so padding cells count in the average: the span -1
        // to 2 writes rows 0 and 1 but still counts as 3.
        hs = std::max<int64_t>(hs, 0);
        ws = std::max<int64_t>(ws, 0);
        he = std::min(he, outH);
        we = std::min(we, outW);
        // A window wholly in the padding covers no cell. Clipping can only shrink a span, so
        // getting past this test also means that poolSize is positive.
        if (hs >= he || ws >= we) continue;
        const float add = p.unpool == UnpoolingParameter::kAverage ? v / poolSize : v;
        for (int64_t r = hs; r < he; ++r)
          for (int64_t c = ws; c < we; ++c) o[r * outW + c] += add;
      }
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(Unpooling, hpc::nrxwrapper::Unpooling)
NRX_DEFINE_PARAMETER_CREATOR(Unpooling, hpc::nrxwrapper::UnpoolingParameter)
