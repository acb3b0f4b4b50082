// Whole networks, one thread: the engine against OpenCV's dnn module on the same graph and the
// same random weights, in the same process.
//
//   verify:   the verification feature network (inverted residual blocks, depthwise
//             convolutions, global average pooling, fully connected head) at 112 x 112 x 3;
//   detector: the detector's proposal network (residual stages, feature pyramid, score and
//             regression branches) at 640 x 480 x 1.
//
// The detector's two Interp layers take their output size from another blob; both runtimes run
// them here as single-input resizes to that blob's size at this input, and the three score
// sigmoids are left out (not yet an engine type; they act on 1,500 values in all). OpenCV runs
// its own CPU backend with layer fusion on. Peak memory is the blob blocks plus the workspace of
// the engine's net, and OpenCV's own estimate of its blobs (getMemoryConsumption).
//
// Limit OpenCV to its 128-bit paths with
//   OPENCV_CPU_DISABLE=AVX,AVX2,FMA3,FP16
// (the dispatch line printed first confirms it), pin to one core and repeat:
//   taskset -c 5 bench_nrxwrapper --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "dnn_oracle.h"
#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/net.h"
#include "nrxwrapper/netmodel.h"

namespace {

namespace oracle = ov::test::oracle;

// Uniform weights of variance 2 / fan-in, so that activations keep their scale down the net.
void scaleWeights(oracle::OracleNet& net) {
  // Only bounds are written here, not values, and only for layers already in the list, so both
  // network functions call this last. Layers without weights, or whose first weight array has
  // fewer than two dimensions, keep the bounds they came with, as do the later arrays of every
  // layer.
  for (auto& l : net.layers)
    if (!l.weights.empty() && l.weights[0].shape.size() >= 2) {
      // Fan-in is the product of all dimensions after the first: a shape of 8 x 3 x 3 x 3 gives 3
      // * 3 * 3 = 27.
      int fanIn = 1;
      for (size_t i = 1; i < l.weights[0].shape.size(); ++i) fanIn *= l.weights[0].shape[i];
      // A uniform distribution on [-r, r] has variance r * r / 3, so r = sqrt(6 / fanIn) yields 2
      // / fanIn. A fan-in of 27 gives r of about 0.47.
      const float r = std::sqrt(6.0f / float(fanIn));
      l.weights[0].lo = -r;
      l.weights[0].hi = r;
    }
}

// Square kernels with equal stride and padding both ways. The networks here pair k = 3 with pad 1
// and k = 1 with pad 0, so stride 1 keeps the map size and stride 2 halves it, rounding up: 15
// rows become (15 + 2 - 3) / 2 + 1 = 8.
oracle::ConvSpec conv(int out, int k, int stride, int pad, int group = 1) {
  oracle::ConvSpec s;
  s.num_output = out;
  s.kernel_h = s.kernel_w = k;
  s.stride_h = s.stride_w = stride;
  s.pad_h = s.pad_w = pad;
  s.group = group;
  return s;
}

// Layers are wired purely by blob name. At side 112, conv1 and the four stride-2 blocks shrink the
// maps to 56, 28, 14, 7 and finally 4, so the global pooling averages 4 x 4 maps.
oracle::OracleNet verifyNetwork(int side) {
  struct Block {
    // Input channels, channels inside the block, stride of the depthwise convolution, and output
    // channels.
    int cin, e, s, cout;
  };
  // Each cin must equal the cout of the entry before it. The first 8 matches conv1's output and
  // the last 320 matches the input count given to conv2, so changing either end means changing
  // those calls too.
  const Block blocks[] = {{8, 16, 1, 16},     {16, 83, 2, 16},   {16, 109, 1, 16},
                          {16, 216, 2, 32},   {32, 301, 1, 32},  {32, 283, 1, 32},
                          {32, 267, 1, 64},   {64, 410, 1, 64},  {64, 405, 1, 64},
                          {64, 376, 1, 64},   {64, 526, 2, 96},  {96, 663, 1, 96},
                          {96, 625, 1, 96},   {96, 706, 2, 160}, {160, 889, 1, 160},
                          {160, 769, 1, 160}, {160, 813, 1, 320}};
  oracle::OracleNet net;
  net.addInput("data", 1, 3, side, side);
  oracle::addConvolution(net, "conv1", "data", "conv1_bn", 3, conv(8, 3, 2, 1));
  // Bottom and top are the same blob, so whoever reads conv1_bn afterwards gets the activated
  // values.
  oracle::addReLU(net, "conv1_relu", "conv1_bn", "conv1_bn");
  // The name of the blob the next block reads; each pass of the loop ends by moving it to that
  // block's result.
  std::string x = "conv1_bn";
  // The bound is the length of blocks written out by hand; keep the two in step when adding or
  // removing an entry.
  for (int i = 0; i < 17; ++i) {
    const Block& b = blocks[i];
    const std::string p = "resx" + std::to_string(i + 1);
    // A 1 x 1 convolution widens the block from cin to e channels without changing the map size.
    oracle::addConvolution(net, p + "_conv1", x, p + "_conv1_bn", b.cin, conv(b.e, 1, 1, 0));
    oracle::addReLU(net, p + "_conv1_relu", p + "_conv1_bn", p + "_conv1_bn");
    // With the group count equal to both channel counts, each 3 x 3 filter sees a single channel.
    // This is the only place in the block where the stride applies.
    oracle::addConvolution(net, p + "_conv2", p + "_conv1_bn", p + "_conv2_bn", b.e,
                           conv(b.e, 3, b.s, 1, b.e));
    oracle::addReLU(net, p + "_conv2_relu", p + "_conv2_bn", p + "_conv2_bn");
    // Projects back down to cout channels. No ReLU follows, so the sum below, or the next block,
    // gets the signed values.
    oracle::addConvolution(net, p + "_conv3", p + "_conv2_bn", p + "_conv3_bn", b.e,
                           conv(b.cout, 1, 1, 0));
    // The sum needs two blobs of the same shape, which holds only when the block keeps both map
    // size and channel count. {16, 109, 1, 16} gets a shortcut; {16, 83, 2, 16} halves the map and
    // {32, 267, 1, 64} changes the channels, so neither does.
    if (b.s == 1 && b.cin == b.cout) {
      // This must read x before the next line moves it, since x still names the block's input
      // here.
      oracle::addEltwise(net, p + "_add", {x, p + "_conv3_bn"}, p + "_add", "SUM", {1.0f, 1.0f});
      x = p + "_add";
    } else {
      x = p + "_conv3_bn";
    }
  }
  oracle::addConvolution(net, "conv2", x, "conv2_bn", 320, conv(239, 1, 1, 0));
  oracle::addReLU(net, "conv2_relu", "conv2_bn", "conv2_bn");
  // Global average pooling leaves one value per channel whatever the input side is, so the inner
  // product below can take a fixed 239 inputs, the channel count of conv2.
  oracle::PoolSpec global;
  global.global = true;
  global.max = false;
  oracle::addPooling(net, "pool_ave", "conv2_bn", "pool_ave", global);
  oracle::addInnerProduct(net, "feature_ga", "pool_ave", "feature", 239, 128);
  scaleWeights(net);
  return net;
}

// The kind decides which fields of a Row detectorNetwork reads. A new kind needs a case in its
// switch, which has no default.
enum Kind { kConv, kRelu, kPool, kSum, kSigmoid, kInterp };
struct Row {
  Kind kind;
  const char* name;
  // Sums read the first two entries; the other kinds read only the first.
  std::vector<const char*> bottoms;
  const char* top;
  // The first five matter only to convolutions, and topW and topH only to Interp rows; elsewhere
  // they are 0 and ignored. The zeros in the pooling row therefore do not describe its window,
  // which comes from the PoolSpec defaults.
  int k, stride, pad, cin, cout, topW, topH;
};

// Layer by layer in forward order; Interp rows carry their output size at 640 x 480.
const std::vector<Row>& detectorRows() {
  // Each bottom is either the input crystal0 or the top of an earlier row. The first sum of a
  // residual stage adds a strided convolution of the stage's input, as in Eltwise141 with
  // Scale145, because size and channels change there. Later sums add the previous ReLU blob
  // directly, as in Eltwise134 with ReLU138. Maps go from 640 x 480 through 320 x 240, 160 x 120,
  // 80 x 60, 40 x 30, 20 x 15 and 10 x 8 to 5 x 4.
  static const std::vector<Row> rows = {
      {kConv, "Convolution156", {"crystal0"}, "Scale155", 3, 2, 1, 1, 4, 0, 0},
      {kRelu, "ReLU153", {"Scale155"}, "ReLU153", 0, 0, 0, 0, 0, 0, 0},
      {kPool, "Pooling151", {"ReLU153"}, "Pooling151", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution148", {"Pooling151"}, "Scale145", 3, 2, 1, 4, 10, 0, 0},
      {kConv, "Convolution154", {"Pooling151"}, "Scale152", 3, 2, 1, 4, 10, 0, 0},
      {kRelu, "ReLU150", {"Scale152"}, "ReLU150", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution147", {"ReLU150"}, "Scale144", 3, 1, 1, 10, 10, 0, 0},
      {kSum, "Eltwise141", {"Scale144", "Scale145"}, "Eltwise141", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU138", {"Eltwise141"}, "ReLU138", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution149", {"ReLU138"}, "Scale146", 3, 1, 1, 10, 10, 0, 0},
      {kRelu, "ReLU143", {"Scale146"}, "ReLU143", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution140", {"ReLU143"}, "Scale137", 3, 1, 1, 10, 10, 0, 0},
      {kSum, "Eltwise134", {"Scale137", "ReLU138"}, "Eltwise134", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU131", {"Eltwise134"}, "ReLU131", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution142", {"ReLU131"}, "Scale139", 3, 1, 1, 10, 10, 0, 0},
      {kRelu, "ReLU136", {"Scale139"}, "ReLU136", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution133", {"ReLU136"}, "Scale130", 3, 1, 1, 10, 10, 0, 0},
      {kSum, "Eltwise128", {"Scale130", "ReLU131"}, "Eltwise128", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU126", {"Eltwise128"}, "ReLU126", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution135", {"ReLU126"}, "Scale132", 3, 1, 1, 10, 10, 0, 0},
      {kRelu, "ReLU129", {"Scale132"}, "ReLU129", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution127", {"ReLU129"}, "Scale125", 3, 1, 1, 10, 10, 0, 0},
      {kSum, "Eltwise123", {"Scale125", "ReLU126"}, "Eltwise123", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU121", {"Eltwise123"}, "ReLU121", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution118", {"ReLU121"}, "Scale115", 3, 2, 1, 10, 16, 0, 0},
      {kConv, "Convolution124", {"ReLU121"}, "Scale122", 3, 2, 1, 10, 16, 0, 0},
      {kRelu, "ReLU120", {"Scale122"}, "ReLU120", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution117", {"ReLU120"}, "Scale114", 3, 1, 1, 16, 16, 0, 0},
      {kSum, "Eltwise112", {"Scale114", "Scale115"}, "Eltwise112", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU110", {"Eltwise112"}, "ReLU110", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution119", {"ReLU110"}, "Scale116", 3, 1, 1, 16, 16, 0, 0},
      {kRelu, "ReLU113", {"Scale116"}, "ReLU113", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution111", {"ReLU113"}, "Scale109", 3, 1, 1, 16, 16, 0, 0},
      {kSum, "Eltwise107", {"Scale109", "ReLU110"}, "Eltwise107", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU104", {"Eltwise107"}, "ReLU104", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution100", {"ReLU104"}, "Scale95", 3, 2, 1, 16, 32, 0, 0},
      {kConv, "Convolution108", {"ReLU104"}, "Scale106", 3, 2, 1, 16, 32, 0, 0},
      {kRelu, "ReLU103", {"Scale106"}, "ReLU103", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution99", {"ReLU103"}, "Scale94", 3, 1, 1, 32, 32, 0, 0},
      {kSum, "Eltwise89", {"Scale94", "Scale95"}, "Eltwise89", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU84", {"Eltwise89"}, "ReLU84", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution102", {"ReLU84"}, "Scale98", 3, 1, 1, 32, 32, 0, 0},
      {kRelu, "ReLU93", {"Scale98"}, "ReLU93", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution88", {"ReLU93"}, "Scale83", 3, 1, 1, 32, 32, 0, 0},
      {kSum, "Eltwise79", {"Scale83", "ReLU84"}, "Eltwise79", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU75", {"Eltwise79"}, "ReLU75", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution71", {"ReLU75"}, "Convolution71", 1, 1, 0, 32, 8, 0, 0},
      {kConv, "Convolution91", {"ReLU75"}, "Scale86", 3, 2, 1, 32, 32, 0, 0},
      {kConv, "Convolution105", {"ReLU75"}, "Scale101", 3, 2, 1, 32, 32, 0, 0},
      {kRelu, "ReLU96", {"Scale101"}, "ReLU96", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution90", {"ReLU96"}, "Scale85", 3, 1, 1, 32, 32, 0, 0},
      {kSum, "Eltwise80", {"Scale85", "Scale86"}, "Eltwise80", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU76", {"Eltwise80"}, "ReLU76", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution73", {"ReLU76"}, "Convolution73", 1, 1, 0, 32, 8, 0, 0},
      {kConv, "Convolution82", {"ReLU76"}, "Scale78", 3, 2, 1, 32, 64, 0, 0},
      {kConv, "Convolution97", {"ReLU76"}, "Scale92", 3, 2, 1, 32, 64, 0, 0},
      {kRelu, "ReLU87", {"Scale92"}, "ReLU87", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution81", {"ReLU87"}, "Scale77", 3, 1, 1, 64, 64, 0, 0},
      {kSum, "Eltwise74", {"Scale77", "Scale78"}, "Eltwise74", 0, 0, 0, 0, 0, 0, 0},
      {kRelu, "ReLU69", {"Eltwise74"}, "ReLU69", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution66", {"ReLU69"}, "Convolution66", 3, 1, 1, 64, 8, 0, 0},
      {kConv, "Convolution60", {"Convolution66"}, "Convolution60", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU54", {"Convolution60"}, "ReLU54", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution48", {"ReLU54"}, "Convolution48", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU42", {"Convolution48"}, "ReLU42", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution36", {"ReLU42"}, "Convolution36", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU30", {"Convolution36"}, "ReLU30", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution24", {"ReLU30"}, "Convolution24", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU18", {"Convolution24"}, "ReLU18", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution12", {"ReLU18"}, "chance5", 1, 1, 0, 8, 12, 0, 0},
      {kConv, "Convolution65", {"Convolution66"}, "Convolution65", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU59", {"Convolution65"}, "ReLU59", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution53", {"ReLU59"}, "Convolution53", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU47", {"Convolution53"}, "ReLU47", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution41", {"ReLU47"}, "Convolution41", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU35", {"Convolution41"}, "ReLU35", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution29", {"ReLU35"}, "Convolution29", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU23", {"Convolution29"}, "ReLU23", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution17", {"ReLU23"}, "Convolution17", 1, 1, 0, 8, 3, 0, 0},
      {kSigmoid, "Sigmoid11", {"Convolution17"}, "chance4", 0, 0, 0, 0, 0, 0, 0},
      {kInterp, "Interp72", {"Convolution66"}, "Interp72", 0, 0, 0, 0, 0, 10, 8},
      {kSum, "Eltwise68", {"Interp72", "Convolution73"}, "Eltwise68", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution64", {"Eltwise68"}, "Convolution64", 3, 1, 1, 8, 8, 0, 0},
      {kConv, "Convolution58", {"Convolution64"}, "Convolution58", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU52", {"Convolution58"}, "ReLU52", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution46", {"ReLU52"}, "Convolution46", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU40", {"Convolution46"}, "ReLU40", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution34", {"ReLU40"}, "Convolution34", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU28", {"Convolution34"}, "ReLU28", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution22", {"ReLU28"}, "Convolution22", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU16", {"Convolution22"}, "ReLU16", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution10", {"ReLU16"}, "chance3", 1, 1, 0, 8, 12, 0, 0},
      {kConv, "Convolution63", {"Convolution64"}, "Convolution63", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU57", {"Convolution63"}, "ReLU57", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution51", {"ReLU57"}, "Convolution51", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU45", {"Convolution51"}, "ReLU45", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution39", {"ReLU45"}, "Convolution39", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU33", {"Convolution39"}, "ReLU33", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution27", {"ReLU33"}, "Convolution27", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU21", {"Convolution27"}, "ReLU21", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution15", {"ReLU21"}, "Convolution15", 1, 1, 0, 8, 3, 0, 0},
      {kSigmoid, "Sigmoid9", {"Convolution15"}, "chance2", 0, 0, 0, 0, 0, 0, 0},
      {kInterp, "Interp70", {"Eltwise68"}, "Interp70", 0, 0, 0, 0, 0, 20, 15},
      {kSum, "Eltwise67", {"Interp70", "Convolution71"}, "Eltwise67", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution62", {"Eltwise67"}, "Convolution62", 3, 1, 1, 8, 8, 0, 0},
      {kConv, "Convolution56", {"Convolution62"}, "Convolution56", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU50", {"Convolution56"}, "ReLU50", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution44", {"ReLU50"}, "Convolution44", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU38", {"Convolution44"}, "ReLU38", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution32", {"ReLU38"}, "Convolution32", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU26", {"Convolution32"}, "ReLU26", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution20", {"ReLU26"}, "Convolution20", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU14", {"Convolution20"}, "ReLU14", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution8", {"ReLU14"}, "chance1", 1, 1, 0, 8, 12, 0, 0},
      {kConv, "Convolution61", {"Convolution62"}, "Convolution61", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU55", {"Convolution61"}, "ReLU55", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution49", {"ReLU55"}, "Convolution49", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU43", {"Convolution49"}, "ReLU43", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution37", {"ReLU43"}, "Convolution37", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU31", {"Convolution37"}, "ReLU31", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution25", {"ReLU31"}, "Convolution25", 3, 1, 1, 8, 8, 0, 0},
      {kRelu, "ReLU19", {"Convolution25"}, "ReLU19", 0, 0, 0, 0, 0, 0, 0},
      {kConv, "Convolution13", {"ReLU19"}, "Convolution13", 1, 1, 0, 8, 3, 0, 0},
      {kSigmoid, "Sigmoid7", {"Convolution13"}, "chance0", 0, 0, 0, 0, 0, 0, 0},

  };
  // The table is built on the first call and lives until the program ends, so the reference stays
  // valid.
  return rows;
}

oracle::OracleNet detectorNetwork() {
  oracle::OracleNet net;
  // Batch, channels, height, width: height comes before width here, unlike the 640 x 480 of the
  // comments.
  net.addInput("crystal0", 1, 1, 480, 640);
  for (const Row& r : detectorRows()) {
    switch (r.kind) {
      case kConv:
        oracle::addConvolution(net, r.name, r.bottoms[0], r.top, r.cin,
                               conv(r.cout, r.k, r.stride, r.pad));
        break;
      case kRelu:
        oracle::addReLU(net, r.name, r.bottoms[0], r.top);
        break;
      case kPool: {
        oracle::PoolSpec s;  // max 2 x 2, stride 2, rounding up
        oracle::addPooling(net, r.name, r.bottoms[0], r.top, s);
        break;
      }
      case kSum:
        // Both inputs must have the same shape. On the pyramid levels this depends on the Interp
        // sizes in the table matching the lateral convolutions, 10 x 8 for Convolution73 and 20 x
        // 15 for Convolution71.
        oracle::addEltwise(net, r.name, {r.bottoms[0], r.bottoms[1]}, r.top, "SUM", {1.0f, 1.0f});
        break;
      case kInterp:
        // Height goes first in this call although the row stores width first. A fixed size is
        // needed rather than a factor of two, since doubling 10 x 8 would give 20 x 16 and not the
        // 20 x 15 of Convolution71.
        oracle::addInterp(net, r.name, r.bottoms[0], r.top, r.topH, r.topW);
        break;
      case kSigmoid:
        // No layer is added, so chance4, chance2 and chance0 do not exist as blobs, and those
        // branches end at Convolution17, Convolution15 and Convolution13.
        break;
    }
  }
  scaleWeights(net);
  return net;
}

// Everything both runtimes need for one network, shared by its two benchmarks. The input array in
// data must stay in place, because the OpenCV benchmark wraps it without copying.
struct Fixture {
  oracle::OracleNet net;
  oracle::OracleData data;
  oracle::EngineRun engine;
  cv::dnn::Net cvNet;
  // Names of layers, not of blobs, in the order of the compared outputs.
  std::vector<cv::String> cvOutputs;
};

// Sums whole memory blocks rather than individual blobs, and leaves the weights out.
uint64_t engineBytes(const hpc::nrxwrapper::Net& net) {
  uint64_t bytes = net.workspace.bytes;
  for (const auto* b : net.blocks) bytes += b->bytes;
  return bytes;
}

// Builds a network on first use and returns the stored one afterwards. The benchmark library may
// call a benchmark function several times while it settles on an iteration count, and this keeps
// the build and the check from being repeated.
Fixture& fixture(const std::string& which) {
  static std::map<std::string, std::unique_ptr<Fixture>> all;
  auto& f = all[which];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  // Any name other than "verify" selects the detector.
  f->net = which == "verify" ? verifyNetwork(112) : detectorNetwork();
  f->data = oracle::makeData(f->net, 7);
  oracle::EngineOptions options;
  options.convPolicy = 4;
  f->engine = oracle::buildEngine(f->net, f->data, options);
  f->cvNet = oracle::openCvNet(f->net, f->data, true);

  // The same outputs from both, checked once before anything is timed.
  oracle::Blobs ours = oracle::engineBlobs(f->engine);
  // The engine's result decides which blobs are compared; OpenCV is then asked for the same names.
  std::vector<std::string> names;
  for (const auto& kv : ours) names.push_back(kv.first);
  oracle::Blobs theirs = oracle::openCvBlobs(f->net, f->cvNet, names);
  double worst = 0;
  for (const auto& [name, want] : theirs) {
    const auto& got = ours[name];
    // OpenCV's value is the reference. The divisor is at least 1, so small values are compared
    // absolutely and large ones relatively: 0.012 against 0.010 counts as 0.002, and 50.5 against
    // 50 as 0.01. The result is only printed and does not stop the benchmarks.
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
      worst = std::max(
          worst, std::fabs(double(got[i]) - want[i]) / std::max(1.0, std::fabs(double(want[i]))));
  }
  std::map<int, int> ids;
  std::string chosen = f->engine.model->getConvAlgorithms();
  // The ids start after the first four characters of the string. The cast keeps an id above 127
  // from turning negative where char is signed.
  for (size_t i = 4; i < chosen.size(); ++i) ++ids[uint8_t(chosen[i])];
  std::printf("%s: %zu outputs, largest relative difference %.2e; algorithm ids:", which.c_str(),
              names.size(), worst);
  for (const auto& [id, count] : ids) std::printf(" %d x%d", id, count);
  std::printf("\n");

  // OpenCV's forward takes layer names while the outputs are known by blob name, and the two can
  // differ: chance5 is made by Convolution12, and feature by feature_ga. When several layers write
  // one blob in place, the later one overwrites the entry, so the name points at the final value.
  std::map<std::string, std::string> producer;
  for (const auto& l : f->net.layers)
    for (int t = 0; t < l.engine.top_size(); ++t) producer[l.engine.top(t)] = l.engine.name();
  for (const auto& n : names) f->cvOutputs.push_back(producer[n]);

  size_t cvWeights = 0, cvBlobs = 0;
  const auto& in = f->net.inputs[0];
  // OpenCV works this out from the input shape, so it must be the shape that is actually run.
  f->cvNet.getMemoryConsumption(cv::dnn::MatShape{in.n, in.c, in.h, in.w}, cvWeights, cvBlobs);
  std::printf(
      "%s: peak blobs + workspace: engine %.2f MB, OpenCV %.2f MB (weights: OpenCV %.2f MB)\n",
      which.c_str(), double(engineBytes(*f->engine.net)) / 1e6, double(cvBlobs) / 1e6,
      double(cvWeights) / 1e6);
  return *f;
}

// The fixture is fetched before the loop, so building and checking the network stay out of the
// timing.
void BM_Engine(benchmark::State& state, const char* which) {
  Fixture& f = fixture(which);
  for (auto _ : state) oracle::runEngine(f.engine, f.data);
  state.counters["peak_MB"] = double(engineBytes(*f.engine.net)) / 1e6;
}

void BM_OpenCV(benchmark::State& state, const char* which) {
  Fixture& f = fixture(which);
  const auto& in = f.net.inputs[0];
  // The Mat only points at the fixture's input; the constructor wants a non-const pointer, hence
  // the cast.
  cv::Mat input(std::vector<int>{in.n, in.c, in.h, in.w}, CV_32F,
                const_cast<float*>(f.data.inputs[0].data()));
  // Declared outside the loop so the same containers serve every pass; each named layer gets its
  // own vector of outputs.
  std::vector<std::vector<cv::Mat>> outs;
  for (auto _ : state) {
    f.cvNet.setInput(input, in.name);
    f.cvNet.forward(outs, f.cvOutputs);
  }
  size_t weights = 0, blobs = 0;
  f.cvNet.getMemoryConsumption(cv::dnn::MatShape{in.n, in.c, in.h, in.w}, weights, blobs);
  state.counters["peak_MB"] = double(blobs) / 1e6;
}

// The bare word is the label in the benchmark's name and the string is the key passed to fixture.
// Networks are built only when one of their benchmarks runs, so a filter that picks verify never
// builds the detector.
BENCHMARK_CAPTURE(BM_Engine, verify, "verify")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCV, verify, "verify")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Engine, detector, "detector")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenCV, detector, "detector")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, since the engine nets are built inside them.
  hpc::nrxwrapper::registerAllLayerTypes();
  // Keeps OpenCV on the calling thread, so that both runtimes are measured on one core.
  cv::setNumThreads(1);
  std::printf("OpenCV %s dispatch: AVX %d AVX2 %d FMA3 %d AVX512F %d (%s)\n", CV_VERSION,
              int(cv::checkHardwareSupport(CV_CPU_AVX)), int(cv::checkHardwareSupport(CV_CPU_AVX2)),
              int(cv::checkHardwareSupport(CV_CPU_FMA3)),
              int(cv::checkHardwareSupport(CV_CPU_AVX_512F)), cv::getCPUFeaturesLine().c_str());
  // Takes the library's own flags out of argc and argv, and has to precede the run for filters and
  // repetitions to apply.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
