// Convolution layers of the face networks: every distinct layer shape of the compiled-in
// networks (detector, eye state, occlusion landmarks, anti-spoofing, verification; the pose
// network has none), run as the frame runs it (the operator library's convolution forward with
// the layer's fixed algorithm id, one-thread handle, weights prepared beforehand), against
// XNNPACK's convolution operator and the Arm Compute Library's convolution functions, NCHW, one
// thread. Layout conversions and weight preparation are done in the prepare step, not counted.
// The detector's layers and one layer of each other network also run as the engine runs a
// model pack's convolution (the Convolution layer's forward, "project layer"): the same work as
// the operator call, with the layer's own steps around it.
#include <kl/handle.h>
#include <kl/ops_conv.h>
#include <kl/tensor.h>

#include <arm_compute/runtime/NEON/NEFunctions.h>
#include <arm_compute/runtime/Scheduler.h>
#include <arm_compute/runtime/Tensor.h>
#include <xnnpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "cases.h"
#include "nrxwrapper/layers/convolution.h"
#include "nrxwrapper/tokenparser.h"

namespace armcount {
namespace {

// One layer shape: batch, input channels x height x width, output channels, square kernel,
// stride, pad, groups, the frame's algorithm id, and how many layers of the network share it.
struct ConvShape {
  // Goes into the case id and the work label. layerRow() also matches on it, so renaming a tag can
  // change which shapes get a layer case.
  const char* tag;
  int N, C, H, W, Cout, k, s, p, g, alg, layers;
};

// Generated from the networks' layer tables (bottom blob shapes at the default inputs).
const ConvShape kShapes[] = {
    {"det00", 1, 1, 480, 640, 4, 3, 2, 1, 1, 3, 1},
    {"det01", 1, 4, 120, 160, 10, 3, 2, 1, 1, 3, 2},
    {"det02", 1, 10, 60, 80, 10, 3, 1, 1, 1, 3, 7},
    {"det03", 1, 10, 60, 80, 16, 3, 2, 1, 1, 3, 2},
    {"det04", 1, 16, 30, 40, 16, 3, 1, 1, 1, 3, 3},
    {"det05", 1, 16, 30, 40, 32, 3, 2, 1, 1, 3, 2},
    {"det06", 1, 32, 15, 20, 32, 3, 1, 1, 1, 3, 3},
    {"det07", 1, 32, 15, 20, 8, 1, 1, 0, 1, 3, 1},
    {"det08", 1, 32, 15, 20, 32, 3, 2, 1, 1, 3, 2},
    {"det09", 1, 32, 8, 10, 32, 3, 1, 1, 1, 3, 1},
    {"det10", 1, 32, 8, 10, 8, 1, 1, 0, 1, 3, 1},
    {"det11", 1, 32, 8, 10, 64, 3, 2, 1, 1, 3, 2},
    {"det12", 1, 64, 4, 5, 64, 3, 1, 1, 1, 3, 1},
    {"det13", 1, 64, 4, 5, 8, 3, 1, 1, 1, 3, 1},
    {"det14", 1, 8, 4, 5, 8, 3, 1, 1, 1, 3, 8},
    {"det15", 1, 8, 4, 5, 12, 1, 1, 0, 1, 3, 1},
    {"det16", 1, 8, 4, 5, 3, 1, 1, 0, 1, 3, 1},
    {"det17", 1, 8, 8, 10, 8, 3, 1, 1, 1, 3, 9},
    {"det18", 1, 8, 8, 10, 12, 1, 1, 0, 1, 3, 1},
    {"det19", 1, 8, 8, 10, 3, 1, 1, 0, 1, 3, 1},
    {"det20", 1, 8, 15, 20, 8, 3, 1, 1, 1, 3, 9},
    {"det21", 1, 8, 15, 20, 12, 1, 1, 0, 1, 3, 1},
    {"det22", 1, 8, 15, 20, 3, 1, 1, 0, 1, 3, 1},
    {"eye00", 2, 1, 64, 64, 8, 3, 2, 1, 1, 3, 1},
    {"eye01", 2, 8, 32, 32, 8, 3, 1, 1, 1, 3, 1},
    {"eye02", 2, 8, 32, 32, 16, 3, 2, 1, 1, 3, 1},
    {"eye03", 2, 16, 16, 16, 16, 3, 1, 1, 1, 3, 1},
    {"eye04", 2, 16, 16, 16, 32, 3, 2, 1, 1, 3, 1},
    {"eye05", 2, 32, 8, 8, 32, 3, 1, 1, 1, 3, 3},
    {"eye06", 2, 32, 8, 8, 64, 3, 2, 1, 1, 3, 1},
    {"eye07", 2, 64, 4, 4, 64, 3, 1, 1, 1, 3, 3},
    {"occ00", 1, 1, 112, 112, 8, 5, 2, 0, 1, 3, 1},
    {"occ01", 1, 8, 27, 27, 16, 3, 1, 0, 1, 3, 1},
    {"occ02", 1, 16, 25, 25, 16, 3, 1, 0, 1, 3, 1},
    {"occ03", 1, 16, 12, 12, 48, 3, 1, 0, 1, 3, 1},
    {"occ04", 1, 48, 10, 10, 48, 3, 1, 0, 1, 3, 1},
    {"occ05", 1, 48, 4, 4, 80, 3, 1, 1, 1, 3, 1},
    {"occ06", 1, 80, 4, 4, 80, 3, 1, 1, 1, 3, 1},
    {"occ07", 1, 80, 4, 4, 40, 3, 1, 1, 1, 3, 2},
    {"spoof00", 1, 3, 224, 224, 24, 3, 2, 1, 1, 3, 1},
    {"spoof01", 1, 24, 112, 112, 12, 3, 1, 1, 1, 3, 1},
    {"spoof02", 1, 12, 112, 112, 96, 3, 2, 1, 1, 3, 1},
    {"spoof03", 1, 96, 28, 28, 24, 1, 1, 0, 1, 3, 1},
    {"spoof04", 1, 96, 28, 28, 48, 1, 1, 0, 1, 3, 2},
    {"spoof05", 1, 48, 28, 28, 48, 3, 1, 1, 1, 3, 7},
    {"spoof06", 1, 120, 28, 28, 250, 1, 1, 0, 1, 3, 2},
    {"spoof07", 1, 96, 28, 28, 250, 1, 1, 0, 1, 3, 1},
    {"spoof08", 1, 250, 28, 28, 24, 1, 1, 0, 1, 3, 1},
    {"spoof09", 1, 250, 28, 28, 48, 1, 1, 0, 1, 3, 4},
    {"spoof10", 1, 250, 28, 28, 24, 1, 2, 0, 1, 3, 1},
    {"spoof11", 1, 48, 28, 28, 48, 3, 2, 1, 1, 3, 2},
    {"spoof12", 1, 120, 14, 14, 68, 1, 1, 0, 1, 3, 2},
    {"spoof13", 1, 250, 28, 28, 68, 1, 2, 0, 1, 3, 1},
    {"spoof14", 1, 68, 14, 14, 24, 1, 1, 0, 1, 3, 1},
    {"spoof15", 1, 68, 14, 14, 48, 1, 1, 0, 1, 3, 2},
    {"spoof16", 1, 48, 14, 14, 48, 3, 1, 1, 1, 3, 3},
    {"spoof17", 1, 68, 14, 14, 48, 1, 2, 0, 1, 3, 1},
    {"spoof18", 1, 68, 14, 14, 96, 1, 1, 0, 1, 3, 2},
    {"spoof19", 1, 96, 14, 14, 96, 3, 2, 1, 1, 3, 2},
    {"spoof20", 1, 96, 14, 14, 96, 3, 1, 1, 1, 3, 1},
    {"spoof21", 1, 240, 7, 7, 250, 1, 1, 0, 1, 3, 1},
    {"spoof22", 1, 68, 14, 14, 250, 1, 2, 0, 1, 3, 1},
    {"spoof23", 1, 250, 7, 7, 82, 1, 1, 0, 1, 3, 1},
    {"spoof24", 1, 250, 7, 7, 164, 1, 1, 0, 1, 3, 2},
    {"spoof25", 1, 164, 7, 7, 164, 3, 1, 1, 1, 3, 3},
    {"spoof26", 1, 410, 7, 7, 250, 1, 1, 0, 1, 3, 1},
    {"ver00", 1, 3, 224, 224, 8, 3, 2, 1, 1, 3, 1},
    {"ver01", 1, 8, 112, 112, 16, 1, 1, 0, 1, 3, 1},
    {"ver02", 1, 16, 112, 112, 16, 3, 1, 1, 16, 3, 1},
    {"ver03", 1, 16, 112, 112, 16, 1, 1, 0, 1, 3, 1},
    {"ver04", 1, 16, 112, 112, 83, 1, 1, 0, 1, 3, 1},
    {"ver05", 1, 83, 112, 112, 83, 3, 2, 1, 83, 3, 1},
    {"ver06", 1, 83, 56, 56, 16, 1, 1, 0, 1, 3, 1},
    {"ver07", 1, 16, 56, 56, 109, 1, 1, 0, 1, 3, 1},
    {"ver08", 1, 109, 56, 56, 109, 3, 1, 1, 109, 3, 1},
    {"ver09", 1, 109, 56, 56, 16, 1, 1, 0, 1, 3, 1},
    {"ver10", 1, 16, 56, 56, 216, 1, 1, 0, 1, 3, 1},
    {"ver11", 1, 216, 56, 56, 216, 3, 2, 1, 216, 3, 1},
    {"ver12", 1, 216, 28, 28, 32, 1, 1, 0, 1, 3, 1},
    {"ver13", 1, 32, 28, 28, 301, 1, 1, 0, 1, 3, 1},
    {"ver14", 1, 301, 28, 28, 301, 3, 1, 1, 301, 3, 1},
    {"ver15", 1, 301, 28, 28, 32, 1, 1, 0, 1, 3, 1},
    {"ver16", 1, 32, 28, 28, 283, 1, 1, 0, 1, 3, 1},
    {"ver17", 1, 283, 28, 28, 283, 3, 1, 1, 283, 3, 1},
    {"ver18", 1, 283, 28, 28, 32, 1, 1, 0, 1, 3, 1},
    {"ver19", 1, 32, 28, 28, 267, 1, 1, 0, 1, 3, 1},
    {"ver20", 1, 267, 28, 28, 267, 3, 1, 1, 267, 3, 1},
    {"ver21", 1, 267, 28, 28, 64, 1, 1, 0, 1, 3, 1},
    {"ver22", 1, 64, 28, 28, 410, 1, 1, 0, 1, 3, 1},
    {"ver23", 1, 410, 28, 28, 410, 3, 1, 1, 410, 3, 1},
    {"ver24", 1, 410, 28, 28, 64, 1, 1, 0, 1, 3, 1},
    {"ver25", 1, 64, 28, 28, 405, 1, 1, 0, 1, 3, 1},
    {"ver26", 1, 405, 28, 28, 405, 3, 1, 1, 405, 3, 1},
    {"ver27", 1, 405, 28, 28, 64, 1, 1, 0, 1, 3, 1},
    {"ver28", 1, 64, 28, 28, 376, 1, 1, 0, 1, 3, 1},
    {"ver29", 1, 376, 28, 28, 376, 3, 1, 1, 376, 3, 1},
    {"ver30", 1, 376, 28, 28, 64, 1, 1, 0, 1, 3, 1},
    {"ver31", 1, 64, 28, 28, 526, 1, 1, 0, 1, 3, 1},
    {"ver32", 1, 526, 28, 28, 526, 3, 2, 1, 526, 3, 1},
    {"ver33", 1, 526, 14, 14, 96, 1, 1, 0, 1, 3, 1},
    {"ver34", 1, 96, 14, 14, 663, 1, 1, 0, 1, 3, 1},
    {"ver35", 1, 663, 14, 14, 663, 3, 1, 1, 663, 3, 1},
    {"ver36", 1, 663, 14, 14, 96, 1, 1, 0, 1, 3, 1},
    {"ver37", 1, 96, 14, 14, 625, 1, 1, 0, 1, 3, 1},
    {"ver38", 1, 625, 14, 14, 625, 3, 1, 1, 625, 3, 1},
    {"ver39", 1, 625, 14, 14, 96, 1, 1, 0, 1, 3, 1},
    {"ver40", 1, 96, 14, 14, 706, 1, 1, 0, 1, 3, 1},
    {"ver41", 1, 706, 14, 14, 706, 3, 2, 1, 706, 3, 1},
    {"ver42", 1, 706, 7, 7, 160, 1, 1, 0, 1, 2, 1},
    {"ver43", 1, 160, 7, 7, 889, 1, 1, 0, 1, 3, 1},
    {"ver44", 1, 889, 7, 7, 889, 3, 1, 1, 889, 3, 1},
    {"ver45", 1, 889, 7, 7, 160, 1, 1, 0, 1, 2, 1},
    {"ver46", 1, 160, 7, 7, 769, 1, 1, 0, 1, 3, 1},
    {"ver47", 1, 769, 7, 7, 769, 3, 1, 1, 769, 3, 1},
    {"ver48", 1, 769, 7, 7, 160, 1, 1, 0, 1, 2, 1},
    {"ver49", 1, 160, 7, 7, 813, 1, 1, 0, 1, 3, 1},
    {"ver50", 1, 813, 7, 7, 813, 3, 1, 1, 813, 3, 1},
    {"ver51", 1, 813, 7, 7, 320, 1, 1, 0, 1, 2, 1},
    {"ver52", 1, 320, 7, 7, 239, 1, 1, 0, 1, 3, 1},
};

// The division rounds down. For det08, height 15 with kernel 3, stride 2 and pad 1 gives 14 / 2 +
// 1 = 8, and width 20 gives 19 / 2 + 1 = 10, the 8x10 plane that det09 takes as input.
int outExtent(int in, int k, int s, int p) { return (in + 2 * p - k) / s + 1; }

// Dense NCHW input, weights, bias and output for one shape. The seeds are fixed, so each
// implementation that builds its own ConvData for a shape starts from the same numbers and the
// outputs can be compared.
struct ConvData {
  // Held by reference, so the shape must outlive this object; the rows of kShapes do.
  const ConvShape& sh;
  // Declared before the vectors because members are initialised in declaration order and the size
  // of out is computed from both.
  int oh, ow;
  std::vector<float> in, w, bias, out;
  // Weights cover only the input channels of one group: ver02 has 16 * (16 / 16) * 3 * 3 = 144 of
  // them, while det01 has 10 * 4 * 3 * 3 = 360.
  explicit ConvData(const ConvShape& s)
      : sh(s),
        oh(outExtent(s.H, s.k, s.s, s.p)),
        ow(outExtent(s.W, s.k, s.s, s.p)),
        in(randomFloats(size_t(s.N) * s.C * s.H * s.W, 11)),
        w(randomFloats(size_t(s.Cout) * (s.C / s.g) * s.k * s.k, 12)),
        bias(randomFloats(size_t(s.Cout), 13)),
        out(size_t(s.N) * s.Cout * oh * ow) {}
  long outputs() const { return long(out.size()); }
  // Copies the raw float representation without converting values; a consumer has to read the
  // bytes back as floats.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> v(out.size() * sizeof(float));
    std::memcpy(v.data(), out.data(), v.size());
    return v;
  }
};

// Ends the whole harness for a set-up error, naming the shape. The counted closures call
// std::abort instead, which keeps message handling out of them.
[[noreturn]] void fail(const char* what, const char* tag) {
  std::fprintf(stderr, "%s failed (%s)\n", what, tag);
  std::exit(3);
}

// True only with one filter per channel and as many outputs as inputs. A one-channel layer such as
// det00 has g equal to C as well, and the g > 1 test keeps it an ordinary convolution.
bool depthwise(const ConvShape& s) { return s.g > 1 && s.g == s.C && s.g == s.Cout; }

// ---- The project: the operator library's forward, as the compiled-in frame calls it. ---------

struct ProjectState {
  // The forward call receives raw pointers into this data and into the two buffers below, so the
  // returned closure shares ownership of the whole state.
  std::shared_ptr<ConvData> d;
  KernelHandle* h = nullptr;
  ConvDesc* conv = nullptr;
  TensorDesc in{}, filter{}, bias{}, out{};
  void* ws = nullptr;
  void* packed = nullptr;
};

// Does everything except the forward itself: descriptors, output shape, buffer sizes, then weight
// packing. The data is also stored in holder, which is how the case's result function later finds
// the output.
std::function<void()> prepareProject(const ConvShape& s, std::shared_ptr<ConvData>& holder) {
  auto st = std::make_shared<ProjectState>();
  st->d = holder = std::make_shared<ConvData>(s);
  ConvData& d = *st->d;
  uint32_t ws = 0, wb = 0, rank = 0, dims[4] = {1, 1, 1, 1};
  // The chain stops at the first non-zero status. Its order matters: the output shape query reads
  // the convolution, input and filter descriptors, and the output descriptor is then built from
  // the dims it returns. Extents are listed innermost first, so dims[0] is the width.
  if (kl_handle_create(&st->h, 1) || kl_conv_desc_create(&st->conv) ||
      kl_conv_desc_set_2d(st->conv, s.p, s.p, s.s, s.s, s.g, 1) ||
      kl_tensor_desc_set_4d(KL_DATA_FLOAT32, s.k, s.k, s.C / s.g, s.Cout, &st->filter) ||
      kl_tensor_desc_set_1d(KL_DATA_FLOAT32, s.Cout, &st->bias) ||
      kl_tensor_desc_set_4d(KL_DATA_FLOAT32, s.W, s.H, s.C, s.N, &st->in) ||
      kl_conv_output_shape(st->conv, &st->in, &st->filter, &rank, dims) ||
      kl_tensor_desc_set_4d(KL_DATA_FLOAT32, dims[0], dims[1], dims[2], dims[3], &st->out))
    fail("project set-up", s.tag);
  // The output vector was sized by outExtent(), so a library that computed another shape would
  // write a different number of elements than the buffer holds. Stopping here prevents that.
  if (int(dims[0]) != d.ow || int(dims[1]) != d.oh) fail("project output shape", s.tag);
  const ConvAlgorithm alg = s.alg;
  // Both sizes are queried for the same algorithm id that packing and the forward use, so changing
  // the id means repeating the queries and the packing.
  if (kl_conv_workspace_size(st->h, &st->in, &st->filter, &st->out, st->conv, &alg, &ws) ||
      kl_conv_weight_size(st->h, st->conv, &st->filter, alg, &wb))
    fail("project query", s.tag);
  if (!alignedAlloc(&st->ws, ws) || !alignedAlloc(&st->packed, wb)) fail("alignedAlloc", s.tag);
  // A zero packed size means there is nothing to prepare, and the step is skipped. No bias is
  // passed here; the forward call receives it separately.
  if (wb &&
      kl_conv_pack_weights(st->h, st->conv, &st->filter, alg, d.w.data(), nullptr, st->packed))
    fail("project weight preparation", s.tag);
  return [st, alg] {
    ConvData& d = *st->d;
    // The frame passes raw weights for id 2 only; its other ids read the prepared ones.
    const void* prepared = alg == 2 ? static_cast<const void*>(d.w.data()) : st->packed;
    // For id 2, as in ver42, the raw weights go in as both the filter data and the prepared
    // argument. For the other ids the filter data is null and the packed buffer is the only source
    // of weights.
    if (kl_conv_forward(st->h, &st->in, d.in.data(), &st->filter, alg == 2 ? d.w.data() : nullptr,
                        &st->bias, d.bias.data(), st->conv, alg, st->ws, prepared, &st->out,
                        d.out.data()) != KL_STATUS_SUCCESS)
      std::abort();
  };
}

// ---- The project through the engine: the Convolution layer set up as a net sets it up. ------

struct LayerState {
  // The parameter, layer and workspace members are linked to each other by raw pointers, so the
  // state lives on the heap and is shared, never copied.
  std::shared_ptr<ConvData> d;
  KernelHandle* h = nullptr;
  hpc::nrxwrapper::Tensor in{false}, out{false};
  hpc::nrxwrapper::ConvParameter param;
  hpc::nrxwrapper::Conv layer;
  hpc::nrxwrapper::MemoryBlock ws;
};

// Describes the shape as layer text, parses it, sets sizes and weights, then initialises the
// layer. The closure it returns runs only forward(), so parsing and loading stay outside the
// count.
std::function<void()> prepareLayer(const ConvShape& s, std::shared_ptr<LayerState>& holder) {
  using namespace hpc::nrxwrapper;
  auto st = holder = std::make_shared<LayerState>();
  st->d = std::make_shared<ConvData>(s);
  ConvData& d = *st->d;
  if (kl_handle_create(&st->h, 1)) fail("layer handle", s.tag);
  char text[200];
  // For det00 this produces num_output 4, kernel_size 3, stride 2, pad 1 and group 1. Input
  // extents are not part of the text; they come from the reshape of the bottom tensor.
  std::snprintf(text, sizeof text,
                "convolution_param { num_output: %d kernel_size: %d stride: %d pad: %d group: %d }",
                s.Cout, s.k, s.s, s.p, s.g);
  std::istringstream is(text);
  TokenTree tree;
  if (!TokenParser::parse(is, tree)) fail("layer description", s.tag);
  ConvParameter& p = st->param;
  p.parseFromTokens(tree);
  p.handle = st->h;
  p.bottoms = {&st->in};
  p.tops = {&st->out};
  // Set after parsing and before calculate(). The comparison after calculate() makes sure the
  // layer kept this id, since otherwise it would be measured on a different path from the operator
  // case.
  p.algorithm = uint32_t(s.alg);
  st->in.reshape(uint32_t(s.W), uint32_t(s.H), uint32_t(s.C), uint32_t(s.N));
  p.calculate();
  if (p.algorithm != uint32_t(s.alg)) fail("layer algorithm", s.tag);
  // The layer takes one contiguous blob, weights first and bias after them. For det00 that is 36
  // weights followed by 4 bias values, 40 floats in all.
  std::vector<float> blobs(d.w);
  blobs.insert(blobs.end(), d.bias.begin(), d.bias.end());
  p.loadWeights(blobs.data());
  Conv& l = st->layer;
  l.param = &p;
  l.bottoms = {&st->in};
  l.tops = {&st->out};
  l.init();
  // The size is read after init(), and the block is attached before the first forward().
  st->ws.allocate(l.workspaceBytes);
  l.workspace = &st->ws;
  st->in.copyFrom(d.in.data());
  // Compares element counts before anything runs, so the layer and the operator case are known to
  // produce outputs of equal length.
  if (st->out.desc.count != d.out.size()) fail("layer output shape", s.tag);
  return [st] { st->layer.forward(); };
}

// Reads the layer's own top tensor, because the out vector inside its ConvData is used only for
// its size.
std::vector<uint8_t> layerResult(const LayerState& st) {
  std::vector<uint8_t> v(st.out.desc.bytes);
  std::memcpy(v.data(), st.out.floatData(), v.size());
  return v;
}

// The detector's layers (small planes: the per-call steps weigh most there) and one layer of
// each other network.
bool layerRow(const ConvShape& s) {
  // rfind with position 0 tests for a prefix, so it accepts det00 to det22. The other four tags
  // must match in full; ver02 among them is a depthwise shape.
  const std::string t = s.tag;
  return t.rfind("det", 0) == 0 || t == "eye07" || t == "occ05" || t == "spoof14" || t == "ver02";
}

// ---- XNNPACK: NCHW where the operator takes the shape, else NHWC. ----------------------------

enum class XnnLayout { Nchw, NchwFromNhwc, Nhwc };

// The layout records which copies are in use: Nchw needs neither activation copy, NchwFromNhwc
// needs inT, and Nhwc needs both inT and outT. The operator keeps pointers to the activations, so
// these vectors must not be resized after set-up.
struct XnnState {
  std::shared_ptr<ConvData> d;
  XnnLayout layout = XnnLayout::Nchw;
  std::vector<float> inT, outT, wT;  // transposed copies
  xnn_operator_t op = nullptr;
};

// XNNPACK's weights are [groups][output][kh][kw][input] of one group.
std::vector<float> ohwiWeights(const ConvData& d) {
  const ConvShape& s = d.sh;
  // Kernel positions are flattened into kk, so the change from OIHW is a swap of the two inner
  // axes. In det01, with ci 4 and kk 9, output 1, input 2, position 3 moves from index (1 * 4 + 2)
  // * 9 + 3 = 57 to (1 * 9 + 3) * 4 + 2 = 50. With one input channel per group the order does not
  // change.
  const int ci = s.C / s.g, co = s.Cout / s.g, kk = s.k * s.k;
  std::vector<float> w(d.w.size());
  for (int g = 0; g < s.g; ++g)
    for (int o = 0; o < co; ++o)
      for (int c = 0; c < ci; ++c)
        for (int t = 0; t < kk; ++t)
          w[((size_t(g) * co + o) * kk + t) * ci + c] =
              d.w[((size_t(g) * co + o) * ci + c) * kk + t];
  return w;
}

// Row and column are treated as one index, since only the channel axis moves. For ver00, channel 1
// at position 5 goes from 50176 + 5 = 50181 to 5 * 3 + 1 = 16.
std::vector<float> toNhwc(const float* x, int N, int C, int H, int W) {
  std::vector<float> v(size_t(N) * C * H * W);
  for (int n = 0; n < N; ++n)
    for (int c = 0; c < C; ++c)
      for (int i = 0; i < H * W; ++i)
        v[(size_t(n) * H * W + i) * C + c] = x[(size_t(n) * C + c) * H * W + i];
  return v;
}

// Reports refusal as false instead of ending the run, because xnnLayoutFor() uses it to try
// layouts that may not be accepted.
bool xnnCreate(const ConvShape& s, XnnLayout layout, const float* w, const float* b,
               xnn_operator_t* op) {
  const uint32_t flags = layout == XnnLayout::NchwFromNhwc ? XNN_FLAG_INPUT_NHWC : 0;
  const size_t ci = s.C / s.g, co = s.Cout / s.g;
  auto create = layout == XnnLayout::Nhwc ? xnn_create_convolution2d_nhwc_f32
                                          : xnn_create_convolution2d_nchw_f32;
  // Padding is equal on all four sides and dilation is 1. The channel strides are the full C and
  // Cout, meaning densely packed pixels, and the infinite limits turn output clamping off.
  return create(s.p, s.p, s.p, s.p, s.k, s.k, s.s, s.s, 1, 1, s.g, ci, co, s.C, s.Cout, w, b,
                -INFINITY, INFINITY, flags, op) == xnn_status_success;
}

// Which form XNNPACK takes for the shape (decided once, without data).
XnnLayout xnnLayoutFor(const ConvShape& s) {
  if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize", s.tag);
  // Only the creation status matters here, so constant non-zero weights and a zero bias stand for
  // real data.
  std::vector<float> w(size_t(s.Cout) * (s.C / s.g) * s.k * s.k, 0.5f), b(s.Cout, 0.f);
  for (XnnLayout l : {XnnLayout::Nchw, XnnLayout::NchwFromNhwc}) {
    // The NHWC-to-NCHW convolution is a 3-channel kernel; this XNNPACK release accepts other
    // channel counts at creation and then computes something else.
    if (l == XnnLayout::NchwFromNhwc && (s.C != 3 || s.g != 1)) continue;
    xnn_operator_t op = nullptr;
    if (xnnCreate(s, l, w.data(), b.data(), &op)) {
      // The trial operator is discarded; prepareXnn() creates the one that runs, with the real
      // weights.
      xnn_delete_operator(op);
      return l;
    }
  }
  // The fallback is returned without a trial. If XNNPACK refused it too, prepareXnn() would stop
  // with the shape's tag.
  return XnnLayout::Nhwc;
}

// Creates the operator for the layout chosen at registration, transposes what that layout needs
// and binds the buffers. The closure then runs the operator alone, so no transposition is counted.
std::function<void()> prepareXnn(const ConvShape& s, XnnLayout layout,
                                 std::shared_ptr<XnnState>& holder) {
  auto st = holder = std::make_shared<XnnState>();
  st->d = std::make_shared<ConvData>(s);
  ConvData& d = *st->d;
  st->layout = layout;
  if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize", s.tag);
  st->wT = ohwiWeights(d);
  if (!xnnCreate(s, layout, st->wT.data(), d.bias.data(), &st->op))
    fail("xnn_create_convolution2d", s.tag);
  const float* in = d.in.data();
  float* out = d.out.data();
  // Both remaining layouts read NHWC input, but only the full NHWC operator also writes NHWC. That
  // is why the input and output copies are decided by separate tests.
  if (layout != XnnLayout::Nchw) {
    st->inT = toNhwc(d.in.data(), s.N, s.C, s.H, s.W);
    in = st->inT.data();
  }
  if (layout == XnnLayout::Nhwc) {
    st->outT.assign(d.out.size(), 0.f);
    out = st->outT.data();
  }
  auto setup = layout == XnnLayout::Nhwc ? xnn_setup_convolution2d_nhwc_f32
                                         : xnn_setup_convolution2d_nchw_f32;
  // Binds the final addresses, so it has to follow the choice of in and out above. The null thread
  // pool keeps the work on the calling thread.
  if (setup(st->op, s.N, s.H, s.W, in, out, nullptr) != xnn_status_success)
    fail("xnn_setup_convolution2d", s.tag);
  return [st] {
    if (xnn_run_operator(st->op, nullptr) != xnn_status_success) std::abort();
  };
}

std::vector<uint8_t> xnnResult(const XnnState& st) {
  const ConvData& d = *st.d;
  // The two NCHW operators wrote straight into the ConvData output, so there is nothing to
  // reorder.
  if (st.layout != XnnLayout::Nhwc) return d.bytes();
  const ConvShape& s = d.sh;
  // Undoes the channel-last order of outT, the inverse of toNhwc(), so that the bytes line up with
  // the project's NCHW output.
  std::vector<float> o(d.out.size());
  const int hw = d.oh * d.ow;
  for (int n = 0; n < s.N; ++n)
    for (int c = 0; c < s.Cout; ++c)
      for (int i = 0; i < hw; ++i)
        o[(size_t(n) * s.Cout + c) * hw + i] = st.outT[(size_t(n) * hw + i) * s.Cout + c];
  std::vector<uint8_t> v(o.size() * sizeof(float));
  std::memcpy(v.data(), o.data(), v.size());
  return v;
}

// ---- The Arm Compute Library, NCHW, one thread. -----------------------------------------------

enum class AclFn { Auto, Direct, Winograd, WinogradFast, Depthwise };

// The function object refers to the tensors. As the last member it is destroyed first, while they
// still exist.
struct AclState {
  std::shared_ptr<ConvData> d;
  arm_compute::Tensor in, w, b, out;
  std::unique_ptr<arm_compute::IFunction> fn;
};

struct AclInfos {
  arm_compute::TensorInfo in, w, b, out;
  arm_compute::PadStrideInfo ps;
};

// TensorShape lists extents innermost first, so an NCHW tensor is written W, H, C, N. The result
// is returned by value, giving each caller its own set of infos.
AclInfos aclInfos(const ConvShape& s) {
  using namespace arm_compute;
  const int oh = outExtent(s.H, s.k, s.s, s.p), ow = outExtent(s.W, s.k, s.s, s.p);
  // A depthwise kernel has three dimensions: ver02 gives 3x3x16, while the ordinary det01 gives
  // 3x3x4x10.
  const TensorShape wshape =
      depthwise(s) ? TensorShape(s.k, s.k, s.C) : TensorShape(s.k, s.k, s.C / s.g, s.Cout);
  return {TensorInfo(TensorShape(s.W, s.H, s.C, s.N), 1, DataType::F32),
          TensorInfo(wshape, 1, DataType::F32), TensorInfo(TensorShape(s.Cout), 1, DataType::F32),
          TensorInfo(TensorShape(ow, oh, s.Cout, s.N), 1, DataType::F32),
          PadStrideInfo(s.s, s.s, s.p, s.p)};
}

// Asks the library's static validate functions, so no tensor is allocated to find out. Group tests
// come first: the ordinary functions are offered only ungrouped shapes, and the depthwise one only
// shapes that depthwise() accepts.
bool aclSupports(const ConvShape& s, AclFn f) {
  using namespace arm_compute;
  AclInfos i = aclInfos(s);
  Status st;
  switch (f) {
    case AclFn::Auto:
      if (s.g != 1) return false;
      st = NEConvolutionLayer::validate(&i.in, &i.w, &i.b, &i.out, i.ps);
      break;
    case AclFn::Direct:
      if (s.g != 1) return false;
      st = NEDirectConvolutionLayer::validate(&i.in, &i.w, &i.b, &i.out, i.ps);
      break;
    case AclFn::Winograd:
    case AclFn::WinogradFast:
      if (s.g != 1) return false;
      // The two Winograd variants differ only in the last argument, which permits fast math. The
      // default ActivationLayerInfo means no activation is fused into the layer.
      st = NEWinogradConvolutionLayer::validate(&i.in, &i.w, &i.b, &i.out, i.ps,
                                                ActivationLayerInfo(), f == AclFn::WinogradFast);
      break;
    case AclFn::Depthwise:
      if (!depthwise(s)) return false;
      st = NEDepthwiseConvolutionLayer::validate(&i.in, &i.w, &i.b, &i.out, i.ps);
      break;
  }
  // A Status converts to true when it carries no error.
  return bool(st);
}

// Finds out which method NEConvolutionLayer selects for the shape, so the case can name the
// algorithm behind the generic function. Methods without a branch of their own are labelled
// "other".
std::string aclMethod(const ConvShape& s) {
  using namespace arm_compute;
  AclInfos i = aclInfos(s);
  switch (NEConvolutionLayer::get_convolution_method(&i.in, &i.w, &i.out, i.ps)) {
    case ConvolutionMethod::GEMM:
      return "GEMM";
    case ConvolutionMethod::DIRECT:
      return "direct";
    case ConvolutionMethod::WINOGRAD:
      return "Winograd";
    case ConvolutionMethod::FFT:
      return "FFT";
    default:
      return "other";
  }
}

// Copies between dense NCHW floats and a (possibly padded) tensor.
void aclCopy(arm_compute::Tensor& t, float* dense, bool toTensor) {
  const arm_compute::ITensorInfo& i = *t.info();
  const auto& sh = i.tensor_shape();
  const auto& st = i.strides_in_bytes();
  // Dimensions beyond those the tensor reports count as 1. A bias is therefore one row of Cout
  // floats, and the strides of missing dimensions are multiplied only by zero.
  const size_t W = sh[0], H = sh.num_dimensions() > 1 ? sh[1] : 1,
               C = sh.num_dimensions() > 2 ? sh[2] : 1, N = sh.num_dimensions() > 3 ? sh[3] : 1;
  for (size_t n = 0; n < N; ++n)
    for (size_t c = 0; c < C; ++c)
      for (size_t y = 0; y < H; ++y) {
        // The address is built from the tensor's byte strides and first-element offset, which
        // include any padding. The dense side has none, so only W floats are copied per row.
        uint8_t* row =
            t.buffer() + i.offset_first_element_in_bytes() + n * st[3] + c * st[2] + y * st[1];
        float* dr = dense + ((n * C + c) * H + y) * W;
        if (toTensor)
          std::memcpy(row, dr, W * sizeof(float));
        else
          std::memcpy(dr, row, W * sizeof(float));
      }
}

// Follows the order the library needs: describe the tensors, configure the function, allocate,
// then fill. The closure runs the configured function alone.
std::function<void()> prepareAcl(const ConvShape& s, AclFn f, std::shared_ptr<AclState>& holder) {
  using namespace arm_compute;
  // The scheduler is global to the process, so the limit is set in each preparation and does not
  // depend on which case ran before.
  Scheduler::get().set_num_threads(1);
  auto st = holder = std::make_shared<AclState>();
  st->d = std::make_shared<ConvData>(s);
  ConvData& d = *st->d;
  AclInfos i = aclInfos(s);
  st->in.allocator()->init(i.in);
  st->w.allocator()->init(i.w);
  st->b.allocator()->init(i.b);
  st->out.allocator()->init(i.out);
  switch (f) {
    case AclFn::Auto: {
      auto fn = std::make_unique<NEConvolutionLayer>();
      fn->configure(&st->in, &st->w, &st->b, &st->out, i.ps);
      st->fn = std::move(fn);
      break;
    }
    case AclFn::Direct: {
      auto fn = std::make_unique<NEDirectConvolutionLayer>();
      fn->configure(&st->in, &st->w, &st->b, &st->out, i.ps);
      st->fn = std::move(fn);
      break;
    }
    case AclFn::Winograd:
    // The fast math flag passed here is derived from the same enum value that aclSupports()
    // validated, so the checked and configured variants match.
    case AclFn::WinogradFast: {
      auto fn = std::make_unique<NEWinogradConvolutionLayer>();
      fn->configure(&st->in, &st->w, &st->b, &st->out, i.ps, ActivationLayerInfo(),
                    f == AclFn::WinogradFast);
      st->fn = std::move(fn);
      break;
    }
    case AclFn::Depthwise: {
      auto fn = std::make_unique<NEDepthwiseConvolutionLayer>();
      fn->configure(&st->in, &st->w, &st->b, &st->out, i.ps);
      st->fn = std::move(fn);
      break;
    }
  }
  // Allocation follows configure() because configuring may enlarge a tensor's padding, and the
  // memory must be sized for the final layout.
  st->in.allocator()->allocate();
  st->w.allocator()->allocate();
  st->b.allocator()->allocate();
  st->out.allocator()->allocate();
  aclCopy(st->in, d.in.data(), true);
  // OIHW (depthwise: C x kh x kw) is the tensor's own element order; the direct kernels pad
  // the weights tensor, so every tensor is copied by rows.
  aclCopy(st->w, d.w.data(), true);
  aclCopy(st->b, d.bias.data(), true);
  return [st] { st->fn->run(); };
}

// Takes the state by non-const reference because it first unpacks the output tensor into the dense
// vector, dropping any padding, and then returns those bytes.
std::vector<uint8_t> aclResult(AclState& st) {
  aclCopy(st.out, st.d->out.data(), false);
  return st.d->bytes();
}

}  // namespace

// For each shape this registers the project's operator, the layer where layerRow() selects it, one
// XNNPACK case and the ACL functions that accept the shape. Closures keep references to the
// shapes, which is sound because the table has static storage.
void addConvCases(std::vector<Case>& cs) {
  for (const ConvShape& s : kShapes) {
    const int oh = outExtent(s.H, s.k, s.s, s.p), ow = outExtent(s.W, s.k, s.s, s.p);
    char work[160];
    // Depthwise is tested first, so such shapes are labelled dw whatever their algorithm id. The
    // path describes the project's choice, and peers carry the same label so that their rows group
    // together.
    const char* path = depthwise(s) ? "dw" : s.alg == 2 ? "gemm" : "direct";
    std::snprintf(work, sizeof work, "conv %s %dx%dx%dx%d->%d k%d s%d p%d %s", s.tag, s.N, s.C, s.H,
                  s.W, s.Cout, s.k, s.s, s.p, path);
    // Counted in floats over the batch: det00 gives 1 * 4 * 240 * 320 = 307200.
    const long outs = long(s.N) * s.Cout * oh * ow;
    const std::string base = std::string("conv_") + s.tag;
    {
      // The outer pointer is shared by both closures and the inner one is empty until prepare
      // fills it. The result function dereferences it, so prepare must have run first, and the
      // call too for meaningful output.
      auto holder = std::make_shared<std::shared_ptr<ConvData>>();
      cs.push_back({base + "_project", work, "project", outs,
                    [&s, holder] { return prepareProject(s, *holder); },
                    [holder] { return (*holder)->bytes(); }});
    }
    if (layerRow(s)) {
      auto holder = std::make_shared<std::shared_ptr<LayerState>>();
      cs.push_back({base + "_layer", work, "project layer", outs,
                    [&s, holder] { return prepareLayer(s, *holder); },
                    [holder] { return layerResult(**holder); }});
    }
    {
      // The layout is decided once at registration and captured, so the name shown and the
      // operator prepared later agree.
      const XnnLayout l = xnnLayoutFor(s);
      const char* who = l == XnnLayout::Nchw           ? "XNNPACK convolution2d_nchw_f32"
                        : l == XnnLayout::NchwFromNhwc ? "XNNPACK convolution2d_nchw_f32 (NHWC in)"
                                                       : "XNNPACK convolution2d_nhwc_f32";
      auto holder = std::make_shared<std::shared_ptr<XnnState>>();
      cs.push_back({base + "_xnnpack", work, who, outs,
                    [&s, l, holder] { return prepareXnn(s, l, *holder); },
                    [holder] { return xnnResult(**holder); }});
    }
    struct AclCase {
      AclFn f;
      const char* suffix;
      std::string who;
    };
    // Order matters, since plain Winograd must come before its fast math variant for the skip
    // below to work. The method is queried only for ungrouped shapes; for grouped ones
    // aclSupports() rejects the first entry, so its empty method name is not shown.
    const AclCase acl[] = {
        {AclFn::Auto, "_acl", "ACL NEConvolutionLayer (" + (s.g == 1 ? aclMethod(s) : "") + ")"},
        {AclFn::Direct, "_acl_direct", "ACL NEDirectConvolutionLayer"},
        {AclFn::Winograd, "_acl_winograd", "ACL NEWinogradConvolutionLayer"},
        {AclFn::WinogradFast, "_acl_winograd_fast", "ACL NEWinogradConvolutionLayer fast math"},
        {AclFn::Depthwise, "_acl_dw", "ACL NEDepthwiseConvolutionLayer"},
    };
    bool winograd = false;
    for (const AclCase& a : acl) {
      // Fast math gets a case only when plain Winograd was refused for the shape.
      if (a.f == AclFn::WinogradFast && winograd) continue;
      if (!aclSupports(s, a.f)) continue;
      if (a.f == AclFn::Winograd) winograd = true;
      auto holder = std::make_shared<std::shared_ptr<AclState>>();
      // Copied out because the array ends with this iteration, while the closure runs later.
      const AclFn f = a.f;
      cs.push_back({base + a.suffix, work, a.who, outs,
                    [&s, f, holder] { return prepareAcl(s, f, *holder); },
                    [holder] { return aclResult(**holder); }});
    }
  }
}

}  // namespace armcount
