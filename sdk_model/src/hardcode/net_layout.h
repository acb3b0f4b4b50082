// Layer tables of the compiled-in networks. Each network writes its graph once, as constant
// tables in nets/<unit>_layout.h; the frame (HardcodeFrame.h) runs them, the weight generator
// (tools/weightgen) lays out and packs their arrays, and both place every array at the offset
// that weightLayout() computes, so the two can never disagree.
#ifndef OV_SDK_MODEL_HARDCODE_NET_LAYOUT_H
#define OV_SDK_MODEL_HARDCODE_NET_LAYOUT_H

#include <stdint.h>

#include "kl/ops_conv.h"

namespace hardcode {

enum class LayerKind : uint8_t {
  Convolution,
  ReLU,   // mode 0; its one stored slope 0.0 is not read
  PReLU,  // mode 2, one slope per channel
  Pooling,
  InnerProduct,
  Eltwise,
  Softmax,  // over the channels at every position
  Slice,    // axis counted from the outermost dimension (1 = channels)
  Concat,   // axis counted from the innermost dimension (2 = channels)
  Reshape,  // the top shares its bottom's buffer
  Sigmoid,
  Interp,  // bilinear, aligned corners, to the width and height of its second bottom
};

constexpr int kMaxBottoms = 4;
constexpr int kMaxTops = 2;
constexpr int kMaxSlicePoints = 3;

// One blob: the input or a layer's own top, with its shape at the default input.
struct BlobSpec {
  const char* name;
  uint32_t w, h, c, n;
  int16_t alias;  // blob whose buffer this one shares (reshape tops), else -1
};

// One layer. Blob indices refer to the network's blob table; -1 marks an unused slot. An
// in-place layer has its bottom as its top.
struct LayerSpec {
  LayerKind kind;
  const char* name;
  int16_t bottoms[kMaxBottoms];
  int16_t tops[kMaxTops];
  // Convolution: kernel, stride, pad, group, channels, algorithm id. Pooling: kernel = window,
  // method in `op` (0 max, 2 average), `flag` bits below Pool. InnerProduct: cin = K, cout = N.
  // PReLU: cout = channels. Eltwise: op and one coefficient per bottom. Slice: axis, points.
  // Concat: axis. Reshape: shape (batch, channels, height, width; 0 keeps the bottom's).
  uint32_t kernel_w, kernel_h;
  uint32_t stride_w, stride_h;
  uint32_t pad_w, pad_h;
  uint32_t group;
  uint32_t cin, cout;
  int32_t algorithm;
  uint32_t op;
  uint32_t flag;
  float coeffs[kMaxBottoms];
  uint32_t axis;
  uint32_t point_count;
  uint32_t points[kMaxSlicePoints];
  int32_t shape[4];
};

// Shape rule of a network's input (width, height, channels, batch): false refuses a reshape.
typedef bool (*ValidInputFn)(uint32_t w, uint32_t h, uint32_t c, uint32_t n);

struct NetSpec {
  const char* name;  // registered name
  const char* unit;  // short unit name (weights symbol, generator file names)
  const BlobSpec* blobs;
  int blob_count;
  const LayerSpec* layers;
  int layer_count;
  const int16_t* outputs;  // blob index per output
  int output_count;
  uint32_t default_workspace;
  ValidInputFn valid_input;
  // Inputs span about 2^input_bits (8 for 8-bit pixel values): the weight generator scales the
  // layers that read the input down by as much, so activations stay near unit size.
  uint32_t input_bits = 0;
};

// ---- Layer constructors: keep the tables short and readable. --------------------------------

constexpr LayerSpec Conv(const char* name, int16_t bottom, int16_t top, uint32_t kernel,
                         uint32_t stride, uint32_t pad, uint32_t cin, uint32_t cout,
                         uint32_t group = 1, int32_t algorithm = KL_CONV_ALGO_DIRECT) {
  return LayerSpec{LayerKind::Convolution,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   kernel,
                   kernel,
                   stride,
                   stride,
                   pad,
                   pad,
                   group,
                   cin,
                   cout,
                   algorithm,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec ConvRect(const char* name, int16_t bottom, int16_t top, uint32_t kw,
                             uint32_t kh, uint32_t sw, uint32_t sh, uint32_t pw, uint32_t ph,
                             uint32_t cin, uint32_t cout, uint32_t group = 1,
                             int32_t algorithm = KL_CONV_ALGO_DIRECT) {
  return LayerSpec{LayerKind::Convolution,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   kw,
                   kh,
                   sw,
                   sh,
                   pw,
                   ph,
                   group,
                   cin,
                   cout,
                   algorithm,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Relu(const char* name, int16_t bottom, int16_t top) {
  return LayerSpec{LayerKind::ReLU,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec PRelu(const char* name, int16_t blob, uint32_t channels) {
  return LayerSpec{LayerKind::PReLU,
                   name,
                   {blob, -1, -1, -1},
                   {blob, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   channels,
                   channels,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Pool(const char* name, int16_t bottom, int16_t top, uint32_t method,
                         uint32_t window, uint32_t stride, uint32_t pad, bool ceil = true) {
  return LayerSpec{LayerKind::Pooling,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   window,
                   window,
                   stride,
                   stride,
                   pad,
                   pad,
                   1,
                   0,
                   0,
                   0,
                   method,
                   ceil ? 1u : 0u,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
// Pooling `flag` bit beside the round-up bit: reshape sets the window to the bottom's height
// and width, so the pooling stays global whatever the input size.
constexpr uint32_t kPoolCeil = 1;
constexpr uint32_t kPoolWindowFollowsInput = 2;
constexpr LayerSpec GlobalPool(const char* name, int16_t bottom, int16_t top, uint32_t method,
                               uint32_t default_window) {
  return LayerSpec{LayerKind::Pooling,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   default_window,
                   default_window,
                   1,
                   1,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   method,
                   kPoolCeil | kPoolWindowFollowsInput,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Fc(const char* name, int16_t bottom, int16_t top, uint32_t k, uint32_t n) {
  return LayerSpec{LayerKind::InnerProduct,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   k,
                   n,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Sum2(const char* name, int16_t a, int16_t b, int16_t top, float ca, float cb) {
  return LayerSpec{LayerKind::Eltwise,
                   name,
                   {a, b, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   1,
                   0,
                   {ca, cb, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Softmax(const char* name, int16_t bottom, int16_t top) {
  return LayerSpec{LayerKind::Softmax,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Slice2(const char* name, int16_t bottom, int16_t top0, int16_t top1,
                           uint32_t axis, uint32_t point) {
  return LayerSpec{LayerKind::Slice,
                   name,
                   {bottom, -1, -1, -1},
                   {top0, top1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   axis,
                   1,
                   {point, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Concat2(const char* name, int16_t a, int16_t b, int16_t top, uint32_t axis) {
  return LayerSpec{LayerKind::Concat,
                   name,
                   {a, b, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   axis,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}
constexpr LayerSpec Reshape(const char* name, int16_t bottom, int16_t top, int32_t n, int32_t c,
                            int32_t h, int32_t w) {
  return LayerSpec{LayerKind::Reshape,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {n, c, h, w}};
}
constexpr LayerSpec Sigmoid(const char* name, int16_t bottom, int16_t top) {
  return LayerSpec{LayerKind::Sigmoid,
                   name,
                   {bottom, -1, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}

// Interp: bottoms are the source and the blob whose width and height the top takes.
constexpr LayerSpec Interp(const char* name, int16_t bottom, int16_t reference, int16_t top) {
  return LayerSpec{LayerKind::Interp,
                   name,
                   {bottom, reference, -1, -1},
                   {top, -1},
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 0, 0},
                   0,
                   0,
                   {0, 0, 0},
                   {0, 0, 0, 0}};
}

// ---- Weight layout. ------------------------------------------------------------------------

// What one stored array holds; the generator fills each role from its raw array.
enum class ArrayRole : uint8_t { Bias, Filter, Slope, FcWeights };

constexpr uint32_t round4(uint32_t v) { return (v + 3u) & ~3u; }
constexpr uint64_t alignFloats(uint64_t floats) { return (floats + 15u) & ~uint64_t(15); }

// Float count of one layer's array i (0 when the layer has no array i). A direct convolution
// stores kernel x kernel x cin/group x round4(cout); im2col (id 2) stores its filter raw and
// first; a depthwise direct filter (one input channel per group) stores 4-channel blocks.
struct ArraySpec {
  ArrayRole role;
  uint64_t floats;
};

constexpr bool isDepthwise(const LayerSpec& l) {
  return l.kind == LayerKind::Convolution && l.group > 1 && l.group == l.cin && l.group == l.cout;
}

constexpr int arrayCount(const LayerSpec& l) {
  switch (l.kind) {
    case LayerKind::Convolution:
    case LayerKind::InnerProduct:
      return 2;
    case LayerKind::ReLU:
    case LayerKind::PReLU:
      return 1;
    default:
      return 0;
  }
}

constexpr uint64_t filterFloats(const LayerSpec& l) {
  const uint64_t taps = uint64_t(l.kernel_w) * l.kernel_h;
  if (l.algorithm == KL_CONV_ALGO_IM2COL) return taps * (l.cin / l.group) * l.cout;
  if (isDepthwise(l)) return taps * round4(l.cout);
  return taps * (l.cin / l.group) * round4(l.cout);
}

constexpr ArraySpec arraySpec(const LayerSpec& l, int i) {
  switch (l.kind) {
    case LayerKind::Convolution: {
      const bool filter_first = l.algorithm == KL_CONV_ALGO_IM2COL;
      if ((i == 0) != filter_first) return {ArrayRole::Bias, l.cout};
      return {ArrayRole::Filter, filterFloats(l)};
    }
    case LayerKind::InnerProduct:
      if (i == 0) return {ArrayRole::FcWeights, uint64_t(round4(l.cin)) * round4(l.cout)};
      return {ArrayRole::Bias, l.cout};
    case LayerKind::ReLU:
      return {ArrayRole::Slope, 1};
    case LayerKind::PReLU:
      return {ArrayRole::Slope, l.cout};
    default:
      return {ArrayRole::Bias, 0};
  }
}

// Offset in floats of array i of layer li; every array starts on a 64-byte boundary.
constexpr uint64_t arrayOffset(const LayerSpec* layers, int li, int i) {
  uint64_t at = 0;
  for (int l = 0; l <= li; ++l) {
    const int n = (l == li) ? i : arrayCount(layers[l]);
    for (int a = 0; a < n; ++a) at = alignFloats(at + arraySpec(layers[l], a).floats);
  }
  return at;
}

// Total floats of the weight blob (with alignment padding).
constexpr uint64_t weightFloats(const LayerSpec* layers, int count) {
  return count == 0 ? 0 : arrayOffset(layers, count - 1, arrayCount(layers[count - 1]));
}

// Stored floats without padding, by role: the figures a network's tables give.
constexpr uint64_t storedFloats(const LayerSpec* layers, int count, ArrayRole role,
                                LayerKind kind) {
  uint64_t sum = 0;
  for (int l = 0; l < count; ++l) {
    if (layers[l].kind != kind) continue;
    for (int a = 0; a < arrayCount(layers[l]); ++a)
      if (arraySpec(layers[l], a).role == role) sum += arraySpec(layers[l], a).floats;
  }
  return sum;
}

constexpr uint64_t blobBytes(const BlobSpec& b) { return uint64_t(b.w) * b.h * b.c * b.n * 4u; }

constexpr uint64_t defaultBlobBytes(const BlobSpec* blobs, int count) {
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i)
    if (blobs[i].alias < 0) sum += blobBytes(blobs[i]);
  return sum;
}

}  // namespace hardcode

#endif
