// Depthwise convolutions and the Winograd convolutions against XNNPACK and the Arm Compute
// Library.
//
// Depthwise: the 3x3 depthwise layers of the verification network (pad 1, stride 1 or 2) as the
// compiled-in frame runs them: the four-channel packed kernel with its per-call input packing,
// weights already packed. Peers: XNNPACK's convolution with groups = channels (NCHW, and NHWC
// with the layout conversion outside the counted call) and ACL's NEDepthwiseConvolutionLayer.
//
// Winograd: 3x3 stride-1 pad-1 layers of the detector, the eye-state and the anti-spoofing
// networks, which the engine's timed choice may give to a Winograd id; the whole layer (input
// transform, the products through sgemm, output transform) with the filter transformed
// beforehand. Peers: ACL's NEWinogradConvolutionLayer and XNNPACK's NHWC convolution.
#include <kl/conv.h>
#include <kl/conv_winograd.h>
#include <kl/sgemm.h>

#include <arm_compute/runtime/NEON/NEFunctions.h>
#include <arm_compute/runtime/Scheduler.h>
#include <arm_compute/runtime/Tensor.h>
#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cases.h"

namespace armcount {
namespace {

// Ends the process with status 3, so setup code can carry on after a check without handling the
// failed branch. The counted closures call std::abort instead.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(3);
}

// Each XNNPACK setup calls this itself, so a case can run alone or in any order; repeated
// xnn_initialize calls are harmless.
void xnnInit() {
  if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize");
}

// Copies the bit patterns without rounding or conversion, four bytes per float, so the peers'
// results come out in one common form whatever layout or padding they used inside.
std::vector<uint8_t> floatBytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(float));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// NCHW planes <-> NHWC pixels.
std::vector<float> toNhwc(const std::vector<float>& x, int C, int H, int W) {
  // With C = 2 and H * W = 3, the first pixel of plane 1 moves from index 1 * 3 + 0 = 3 to index 0
  // * 2 + 1 = 1, next to the same pixel of plane 0.
  std::vector<float> y(x.size());
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < H * W; ++i)
      y[static_cast<size_t>(i) * C + c] = x[static_cast<size_t>(c) * H * W + i];
  return y;
}
// Exact inverse of toNhwc. The NHWC cases apply it in their result functions, so the conversion
// back stays outside the run closure and the bytes are in the project's plane order.
std::vector<float> toNchw(const std::vector<float>& x, int C, int H, int W) {
  std::vector<float> y(x.size());
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < H * W; ++i)
      y[static_cast<size_t>(c) * H * W + i] = x[static_cast<size_t>(i) * C + c];
  return y;
}

// ACL tensors may carry row padding: copy plane rows in and out through the strides.
uint8_t* aclRow(arm_compute::Tensor& t, int row, int plane, int plane4 = 0) {
  // Strides are in bytes and buffer() is a byte pointer, so no scaling by sizeof(float) is needed.
  // Dimension 0 is the position within a row, 1 the row, 2 the plane and 3 the outer index, which
  // only the Winograd filter uses.
  const auto& s = t.info()->strides_in_bytes();
  return t.buffer() + t.info()->offset_first_element_in_bytes() + s[1] * row + s[2] * plane +
         (plane4 ? s[3] * plane4 : 0);
}
// The tensor must be allocated before this call, since the copy writes into its buffer. The source
// has no gaps: row r of plane c starts at (c * H + r) * W, so for 3x3 planes row 1 of plane 2
// starts at float 21. Depthwise filters go through here too, as C planes of 3x3.
void aclIn(arm_compute::Tensor& t, const float* x, int C, int H, int W) {
  for (int c = 0; c < C; ++c)
    for (int r = 0; r < H; ++r)
      std::memcpy(aclRow(t, r, c), x + (static_cast<size_t>(c) * H + r) * W, sizeof(float) * W);
}
// Drops any row padding on the way out, so the returned vector has exactly C * H * W floats and
// can be compared with the project's output.
std::vector<float> aclOut(arm_compute::Tensor& t, int C, int H, int W) {
  std::vector<float> y(static_cast<size_t>(C) * H * W);
  for (int c = 0; c < C; ++c)
    for (int r = 0; r < H; ++r)
      std::memcpy(y.data() + (static_cast<size_t>(c) * H + r) * W, aclRow(t, r, c),
                  sizeof(float) * W);
  return y;
}

// Rounds the address up to a multiple of 64 by adding 63 and clearing the low six bits: 0x1010
// becomes 0x1040, and an aligned address stays put. Up to 63 bytes are skipped, so callers
// allocate 64 more than they need. The pointer dies if the vector reallocates.
void* align64(std::vector<uint8_t>& v) {
  uintptr_t w = reinterpret_cast<uintptr_t>(v.data());
  return reinterpret_cast<void*>((w + 63) & ~uintptr_t{63});
}

// ---- Depthwise --------------------------------------------------------------------------------

struct DwShape {
  // The tag becomes part of the case id, so it has to be unique within the table.
  const char* tag;  // layer of the verification network
  int side, C, stride;
};

// Input side, channels and stride of the verification network's seventeen depthwise layers.
const DwShape kDw[] = {
    {"resx1", 112, 16, 1},  {"resx2", 112, 83, 2},  {"resx3", 56, 109, 1},  {"resx4", 56, 216, 2},
    {"resx5", 28, 301, 1},  {"resx6", 28, 283, 1},  {"resx7", 28, 267, 1},  {"resx8", 28, 410, 1},
    {"resx9", 28, 405, 1},  {"resx10", 28, 376, 1}, {"resx11", 28, 526, 2}, {"resx12", 14, 663, 1},
    {"resx13", 14, 625, 1}, {"resx14", 14, 706, 2}, {"resx15", 7, 889, 1},  {"resx16", 7, 769, 1},
    {"resx17", 7, 813, 1},
};

// Inputs, weights and project buffers of one layer, held through a shared_ptr by the setup and
// result functions of its four cases. The peers read x, w and bias from here but write to outputs
// of their own.
struct DwData {
  // OH must stay declared before OW, because members are initialised in declaration order and OW
  // copies OH.
  int C, H, W, s, OH, OW;
  // packed and ws stay empty until the project case's setup sizes them. Only the project kernel
  // writes y; the XNNPACK cases just take its size.
  std::vector<float> x, w, bias, packed, y;
  std::vector<uint8_t> ws;
  // The output side is (side + 2 - 3) / stride + 1 for pad 1 and a 3x3 kernel, which simplifies to
  // (side - 1) / stride + 1. Side 112 with stride 2 gives 111 / 2 + 1 = 56; stride 1 keeps the
  // side.
  DwData(int c, int side, int stride)
      : C(c),
        H(side),
        W(side),
        s(stride),
        OH((side - 1) / stride + 1),
        OW(OH),
        x(randomFloats(static_cast<size_t>(c) * side * side, 11)),
        w(randomFloats(static_cast<size_t>(c) * 9, 12)),
        bias(randomFloats(c, 13)),
        y(static_cast<size_t>(c) * OH * OW) {}
};

// Appends four cases for one layer. Each holds a setup function that prepares buffers and returns
// the closure to be counted, and a result function that reads the output afterwards. The result
// means something only after that closure has run.
void addDepthwise(std::vector<Case>& cs, const DwShape& s) {
  // The arrays are filled at registration, not in setup, so every registered layer occupies memory
  // for as long as its cases exist.
  auto d = std::make_shared<DwData>(s.C, s.side, s.stride);
  const std::string work = std::string("depthwise ") + s.tag + " " + std::to_string(s.side) + "x" +
                           std::to_string(s.side) + "x" + std::to_string(s.C) + " s" +
                           std::to_string(s.stride);
  // Output element count, the same for all four cases: resx2 gives 83 * 56 * 56 = 260288. The cast
  // to long comes first so the product is not formed in int.
  const long outs = static_cast<long>(d->C) * d->OH * d->OW;
  const std::string id = std::string("dw_") + s.tag;
  cs.push_back({id + "_project", work, "project", outs,
                [d] {
                  // Starts at 0 so that a size query which leaves it untouched is treated as a
                  // failure.
                  int ok = 0;
                  int64_t bytes = 0;
                  convPacked4WorkspaceSize(1, d->H, d->W, 3, 3, d->s, d->s, 1, 1, d->C, &ok,
                                           &bytes);
                  if (!ok) fail("convPacked4WorkspaceSize");
                  // The extra 64 bytes are the room align64 may skip. Filling the workspace here
                  // also touches its pages before the counted run.
                  d->ws.assign(static_cast<size_t>(bytes) + 64, 0);
                  // The size is used as a byte count, so dividing by 4 turns it into floats.
                  // Packing must follow this assign, which would otherwise overwrite the packed
                  // weights with zeros.
                  d->packed.assign(convPacked4PackedWeightSize(3, 3, d->C) / 4, 0.0f);
                  convPacked4PackWeights(d->w.data(), 3, 3, d->C, d->packed.data());
                  // Any stride other than 1 selects the s2 kernel, so a new table entry with
                  // stride 3 would need its own branch. Alignment is worked out on each call from
                  // the current ws.
                  return std::function<void()>([d] {
                    (d->s == 1 ? convPacked4Run : convPacked4s2Run)(
                        d->x.data(), d->H, d->W, 1, 1, d->packed.data(), d->bias.data(), d->C,
                        align64(d->ws), d->y.data());
                  });
                },
                [d] { return floatBytes(d->y); }});

  // x is filled only for the NHWC case, which needs converted input; the NCHW case reads the
  // shared planes directly.
  struct Xnn {
    std::vector<float> x, y;
  };
  auto xn = std::make_shared<Xnn>();
  cs.push_back({id + "_xnnpack", work, "XNNPACK convolution2d_nchw_f32 (dwconv2d_chw)", outs,
                [d, xn] {
                  xnnInit();
                  xn->y.assign(d->y.size(), 0.0f);
                  xnn_operator_t op = nullptr;
                  // Groups equal C with one input and one output channel each, which makes the
                  // convolution depthwise. The infinite bounds switch off output clamping.
                  if (xnn_create_convolution2d_nchw_f32(
                          1, 1, 1, 1, 3, 3, d->s, d->s, 1, 1, d->C, 1, 1, d->C, d->C, d->w.data(),
                          d->bias.data(), -INFINITY, INFINITY, 0, &op) != xnn_status_success)
                    fail("xnn_create_convolution2d_nchw_f32");
                  // The operator keeps the raw x and y pointers, so neither vector may be resized
                  // after this. The null thread pool keeps the work on the calling thread.
                  if (xnn_setup_convolution2d_nchw_f32(op, 1, d->H, d->W, d->x.data(), xn->y.data(),
                                                       nullptr) != xnn_status_success)
                    fail("xnn_setup_convolution2d_nchw_f32");
                  // Captures just the operator handle. The buffers behind it stay alive through
                  // the shared pointers in the case's setup and result functions, so the case must
                  // outlive this closure.
                  return std::function<void()>([op] {
                    if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
                  });
                },
                [xn] { return floatBytes(xn->y); }});

  // A second holder, so the NHWC run does not overwrite the output of the NCHW case.
  auto xh = std::make_shared<Xnn>();
  cs.push_back({id + "_xnnpack_nhwc", work, "XNNPACK convolution2d_nhwc_f32 (dwconv up x9)", outs,
                [d, xh] {
                  xnnInit();
                  xh->x = toNhwc(d->x, d->C, d->H, d->W);
                  xh->y.assign(d->y.size(), 0.0f);
                  xnn_operator_t op = nullptr;
                  // The weights need no reordering here: with a single input channel per group,
                  // the channel-last filter layout is the same C blocks of 3x3 that the NCHW
                  // operator takes.
                  if (xnn_create_convolution2d_nhwc_f32(
                          1, 1, 1, 1, 3, 3, d->s, d->s, 1, 1, d->C, 1, 1, d->C, d->C, d->w.data(),
                          d->bias.data(), -INFINITY, INFINITY, 0, &op) != xnn_status_success)
                    fail("xnn_create_convolution2d_nhwc_f32");
                  if (xnn_setup_convolution2d_nhwc_f32(op, 1, d->H, d->W, xh->x.data(),
                                                       xh->y.data(), nullptr) != xnn_status_success)
                    fail("xnn_setup_convolution2d_nhwc_f32");
                  return std::function<void()>([op] {
                    if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
                  });
                },
                [d, xh] { return floatBytes(toNchw(xh->y, d->C, d->OH, d->OW)); }});

  // The tensors are declared before the layer, so the layer, which is configured with their
  // addresses, is destroyed first.
  struct Acl {
    arm_compute::Tensor x, w, b, y;
    arm_compute::NEDepthwiseConvolutionLayer dw;
  };
  auto acl = std::make_shared<Acl>();
  cs.push_back(
      {id + "_acl", work, "Arm Compute Library NEDepthwiseConvolutionLayer (NCHW)", outs,
       [d, acl] {
         using namespace arm_compute;
         // The scheduler is a process-wide singleton, so this holds for later ACL work too. It
         // matches the single-threaded XNNPACK runs.
         Scheduler::get().set_num_threads(1);
         // ACL shapes list the innermost dimension first, so W, H, C describes the same memory
         // order as the project's planes.
         acl->x.allocator()->init(TensorInfo(TensorShape(d->W, d->H, d->C), 1, DataType::F32));
         acl->w.allocator()->init(TensorInfo(TensorShape(3, 3, d->C), 1, DataType::F32));
         acl->b.allocator()->init(TensorInfo(TensorShape(d->C), 1, DataType::F32));
         acl->y.allocator()->init(TensorInfo(TensorShape(d->OW, d->OH, d->C), 1, DataType::F32));
         // Configuring comes before allocation because the layer may ask for extra padding, which
         // changes the strides and the buffer size. The copies below then have to follow
         // allocation.
         acl->dw.configure(&acl->x, &acl->w, &acl->b, &acl->y, PadStrideInfo(d->s, d->s, 1, 1));
         acl->x.allocator()->allocate();
         acl->w.allocator()->allocate();
         acl->b.allocator()->allocate();
         acl->y.allocator()->allocate();
         aclIn(acl->x, d->x.data(), d->C, d->H, d->W);
         aclIn(acl->w, d->w.data(), d->C, 3, 3);
         // The bias has one dimension and so no row stride to respect; one copy from the first
         // element's offset is enough.
         std::memcpy(acl->b.buffer() + acl->b.info()->offset_first_element_in_bytes(),
                     d->bias.data(), sizeof(float) * d->C);
         return std::function<void()>([acl] { acl->dw.run(); });
       },
       [d, acl] { return floatBytes(aclOut(acl->y, d->C, d->OH, d->OW)); }});
}

// ---- Winograd ---------------------------------------------------------------------------------

struct WgShape {
  // Pad 1 and stride 1 with a 3x3 filter keep the size, so H and W describe the output as well as
  // the input.
  const char* tag;  // network and layer
  int H, W, Cin, Cout;
};

const WgShape kWg[] = {
    {"det147", 60, 80, 10, 10},     // detector Convolution147
    {"det117", 30, 40, 16, 16},     // detector Convolution117
    {"det99", 15, 20, 32, 32},      // detector Convolution99
    {"eye11", 32, 32, 8, 8},        // eye state conv1_1
    {"eye31", 8, 8, 32, 32},        // eye state conv3_1
    {"spoof12", 112, 112, 24, 12},  // anti-spoofing conv1_2
    {"spoof05", 28, 28, 48, 48},    // the anti-spoofing layers whose best peer is ACL's Winograd
    {"spoof20", 14, 14, 96, 96},   {"spoof25", 7, 7, 164, 164},
};

// Filters are stored as [Cout][Cin][3][3]. The full project case and the products-only case share
// U and ws, and each setup refills both, so finish one case before setting up the other.
struct WgData {
  int H, W, Cin, Cout;
  std::vector<float> x, w, bias, U, y;
  std::vector<uint8_t> ws;
  WgData(const WgShape& s)
      : H(s.H),
        W(s.W),
        Cin(s.Cin),
        Cout(s.Cout),
        x(randomFloats(static_cast<size_t>(s.Cin) * s.H * s.W, 21)),
        w(randomFloats(static_cast<size_t>(s.Cout) * s.Cin * 9, 22)),
        bias(randomFloats(s.Cout, 23)),
        y(static_cast<size_t>(s.Cout) * s.H * s.W) {}
};

// One row per output tile size, which lets addWinograd stay free of branches on the variant. The
// rows are filled by position, so a new member has to be added to each row in the same place.
struct WgVariant {
  const char* tag;
  int64_t (*packedSize)(int, int);
  void (*transform)(const float*, int, int, void*, float*);
  int64_t (*wsSize)(int, int, int, int, int, int, int);
  void (*run)(const float*, int, int, int, int, int, const float*, int, const float*, void*,
              float*);
  // A 3x3 filter needs a = m + 2 input points for m outputs: 4 for 2, 6 for 4, 8 for 6.
  // scratchBytes sets where the products-only case places its sgemm workspace, so it has to agree
  // with what the input task uses.
  int a, m, scratchBytes;  // input tile, output tile, per-thread scratch
  void (*inputTask)(void*, uint32_t);
  void (*gemmTask)(void*, uint32_t);
};

const WgVariant kVariants[] = {
    {"f23", convWinograd23PackedWeightSize, convWinograd23TransformWeights,
     convWinograd23WorkspaceSize, convWinograd23Run, 4, 2, 512, convWinograd23InputTask,
     convWinograd23GemmTask},
    {"f43", convWinograd43PackedWeightSize, convWinograd43TransformWeights,
     convWinograd43WorkspaceSize, convWinograd43Run, 6, 4, 1152, convWinograd43InputTask,
     convWinograd43GemmTask},
    {"f63", convWinograd63PackedWeightSize, convWinograd63TransformWeights,
     convWinograd63WorkspaceSize, convWinograd63Run, 8, 6, 2048, convWinograd63InputTask,
     convWinograd63GemmTask},
};

// The peers run the same layer once per project variant, so that each variant has a row of its
// own against them.
void addWinograd(std::vector<Case>& cs, const WgShape& s, const WgVariant& v) {
  auto d = std::make_shared<WgData>(s);
  const std::string work = std::string("winograd ") + v.tag + " " + s.tag + " " +
                           std::to_string(s.H) + "x" + std::to_string(s.W) + " " +
                           std::to_string(s.Cin) + "->" + std::to_string(s.Cout);
  const long outs = static_cast<long>(s.Cout) * s.H * s.W;
  // The variant is part of the id, which keeps the peers' repeated rows distinct.
  const std::string id = std::string("wg_") + s.tag + "_" + v.tag;
  cs.push_back({id + "_project", work, "project", outs,
                [d, v] {
                  // U is sized per variant, since the transformed filter depends on the tile size;
                  // the byte count is divided by 4 to get floats.
                  d->U.assign(v.packedSize(d->Cin, d->Cout) / 4, 0.0f);
                  std::vector<float> scratch(512);
                  v.transform(d->w.data(), d->Cin, d->Cout, scratch.data(), d->U.data());
                  d->ws.assign(
                      static_cast<size_t>(v.wsSize(1, d->H, d->W, d->Cin, 1, 1, d->Cout)) + 64, 0);
                  // v is captured by value, so the closure has its own copy of the function
                  // pointers.
                  return std::function<void()>([d, v] {
                    v.run(d->x.data(), d->H, d->W, d->Cin, 1, 1, d->U.data(), d->Cout,
                          d->bias.data(), align64(d->ws), d->y.data());
                  });
                },
                [d] { return floatBytes(d->y); }});

  // The product stage alone (one product per tile position), on the input stage's panels: the
  // split of the full row between the products and the transforms.
  cs.push_back({"wgmm_" + std::string(s.tag) + "_" + v.tag + "_project",
                std::string("winograd products ") + v.tag + " " + s.tag, "project", outs,
                [d, v] {
                  // Repeats the preparation of the full case, so this one does not depend on the
                  // other having been set up.
                  d->U.assign(v.packedSize(d->Cin, d->Cout) / 4, 0.0f);
                  std::vector<float> scratch(512);
                  v.transform(d->w.data(), d->Cin, d->Cout, scratch.data(), d->U.data());
                  d->ws.assign(
                      static_cast<size_t>(v.wsSize(1, d->H, d->W, d->Cin, 1, 1, d->Cout)) + 64, 0);
                  char* ws = static_cast<char*>(align64(d->ws));
                  // Output sides are rounded up to whole tiles. For det147 with f63, 60 stays 60
                  // and 80 becomes 84, giving 10 * 14 = 140 tiles and P = 64 tile positions.
                  const int OHr = (d->H + v.m - 1) / v.m * v.m, OWr = (d->W + v.m - 1) / v.m * v.m;
                  const int tiles = (OHr / v.m) * (OWr / v.m), P = v.a * v.a;
                  char* gemm = ws + v.scratchBytes;
                  // The aligned workspace is cut up in order: scratch, sgemm workspace, A, then B.
                  // A holds the input stage's panels and B receives the products.
                  float* A = reinterpret_cast<float*>(gemm + SGEMM_WORKSPACE_BYTES);
                  // For det99 with f43 the sides round to 16 and 20, so there are 20 tiles and the
                  // first size is 4 * 36 * 20 * 32 = 92160 bytes, against 4 * 16 * 20 = 1280 for
                  // the second. The size_t casts keep the products out of int arithmetic.
                  const size_t aBytes =
                      std::max<size_t>((size_t)4 * P * tiles * d->Cin, (size_t)4 * OHr * OWr);
                  float* B = reinterpret_cast<float*>(reinterpret_cast<char*>(A) + aBytes);
                  auto in = std::make_shared<WinogradInputTaskRecord>(WinogradInputTaskRecord{
                      d->x.data(), d->H, d->W, d->Cin, 0, d->Cin, 1, 1, B, ws, A});
                  // Runs once during setup, so the transform is not counted. It must come before
                  // the product task, which reads the panels from A.
                  v.inputTask(in.get(), 0);
                  auto gm = std::make_shared<WinogradGemmTaskRecord>(WinogradGemmTaskRecord{
                      d->U.data(), A, tiles, d->Cout, d->Cin, 0, P, gemm, B});
                  // The closure owns the record, but the record holds raw pointers into U and ws;
                  // those vectors live on through d in the case's setup function. Repeated runs
                  // read the same panels. The result function returns no bytes, so this case
                  // offers nothing to compare.
                  return std::function<void()>([v, gm] { v.gemmTask(gm.get(), 0); });
                },
                [] { return std::vector<uint8_t>(); }});

  struct Xnn {
    std::vector<float> x, k, y;
  };
  auto xn = std::make_shared<Xnn>();
  cs.push_back({id + "_xnnpack", work, "XNNPACK convolution2d_nhwc_f32 (igemm)", outs,
                [d, xn] {
                  xnnInit();
                  xn->x = toNhwc(d->x, d->Cin, d->H, d->W);
                  // [Cout][Cin][3][3] -> [Cout][3][3][Cin]
                  xn->k.assign(d->w.size(), 0.0f);
                  // Moves the input channel innermost, with t counting the nine taps row by row.
                  // For Cin = 10, o = 0, c = 3, t = 4 the value goes from index 3 * 9 + 4 = 31 to
                  // index 4 * 10 + 3 = 43.
                  for (int o = 0; o < d->Cout; ++o)
                    for (int c = 0; c < d->Cin; ++c)
                      for (int t = 0; t < 9; ++t)
                        xn->k[(static_cast<size_t>(o) * 9 + t) * d->Cin + c] =
                            d->w[(static_cast<size_t>(o) * d->Cin + c) * 9 + t];
                  xn->y.assign(d->y.size(), 0.0f);
                  xnn_operator_t op = nullptr;
                  // An ordinary convolution this time: one group with Cin inputs and Cout outputs,
                  // and channel strides equal to the channel counts, so pixels are packed without
                  // gaps.
                  if (xnn_create_convolution2d_nhwc_f32(1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, d->Cin,
                                                        d->Cout, d->Cin, d->Cout, xn->k.data(),
                                                        d->bias.data(), -INFINITY, INFINITY, 0,
                                                        &op) != xnn_status_success)
                    fail("xnn_create_convolution2d_nhwc_f32");
                  if (xnn_setup_convolution2d_nhwc_f32(op, 1, d->H, d->W, xn->x.data(),
                                                       xn->y.data(), nullptr) != xnn_status_success)
                    fail("xnn_setup_convolution2d_nhwc_f32");
                  return std::function<void()>([op] {
                    if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
                  });
                },
                [d, xn] { return floatBytes(toNchw(xn->y, d->Cout, d->H, d->W)); }});

  struct Acl {
    arm_compute::Tensor x, w, b, y;
    arm_compute::NEWinogradConvolutionLayer wg;
  };
  auto acl = std::make_shared<Acl>();
  cs.push_back(
      {id + "_acl", work, "Arm Compute Library NEWinogradConvolutionLayer (NCHW)", outs,
       [d, acl] {
         using namespace arm_compute;
         Scheduler::get().set_num_threads(1);
         acl->x.allocator()->init(TensorInfo(TensorShape(d->W, d->H, d->Cin), 1, DataType::F32));
         // Innermost first, this is the project's [Cout][Cin][3][3] order, so only row padding can
         // differ between the two.
         acl->w.allocator()->init(TensorInfo(TensorShape(3, 3, d->Cin, d->Cout), 1, DataType::F32));
         acl->b.allocator()->init(TensorInfo(TensorShape(d->Cout), 1, DataType::F32));
         acl->y.allocator()->init(TensorInfo(TensorShape(d->W, d->H, d->Cout), 1, DataType::F32));
         // The empty activation leaves the output unclamped. The final true is ACL's fast-math
         // flag, which lets it choose faster Winograd forms that may lose some accuracy, so
         // compare results with a tolerance.
         acl->wg.configure(&acl->x, &acl->w, &acl->b, &acl->y, PadStrideInfo(1, 1, 1, 1),
                           ActivationLayerInfo(), true);
         acl->x.allocator()->allocate();
         acl->w.allocator()->allocate();
         acl->b.allocator()->allocate();
         acl->y.allocator()->allocate();
         aclIn(acl->x, d->x.data(), d->Cin, d->H, d->W);
         // Copies three floats at a time, because each filter row may be padded. The source row
         // starts at ((o * Cin + c) * 3 + r) * 3.
         for (int o = 0; o < d->Cout; ++o)
           for (int c = 0; c < d->Cin; ++c)
             for (int r = 0; r < 3; ++r)
               std::memcpy(aclRow(acl->w, r, c, o),
                           d->w.data() + ((static_cast<size_t>(o) * d->Cin + c) * 3 + r) * 3,
                           sizeof(float) * 3);
         std::memcpy(acl->b.buffer() + acl->b.info()->offset_first_element_in_bytes(),
                     d->bias.data(), sizeof(float) * d->Cout);
         // Has to follow the weight copy above, since it reads the filter values.
         acl->wg.prepare();  // the filter transform, as the project's is done beforehand
         return std::function<void()>([acl] { acl->wg.run(); });
       },
       [d, acl] { return floatBytes(aclOut(acl->y, d->Cout, d->H, d->W)); }});
}

}  // namespace

// Registers 17 * 4 = 68 depthwise cases and 9 * 3 * 4 = 108 Winograd cases, the latter from
// crossing each shape with each tile variant. Existing entries in cs are kept.
void addDepthwiseCases(std::vector<Case>& cs) {
  for (const DwShape& s : kDw) addDepthwise(cs, s);
  for (const WgShape& s : kWg)
    for (const WgVariant& v : kVariants) addWinograd(cs, s, v);
}

}  // namespace armcount
