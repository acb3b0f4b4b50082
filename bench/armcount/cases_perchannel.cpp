// Max pooling, the per-channel affine steps and the element-wise maximum of the networks'
// forwards against XNNPACK's operators (NHWC, the layout conversion outside the counted call).
//
// Max pooling: the windows of the shared graphs and the compiled-in networks (2x2 stride 2 of
// the tiny detector, its 2x2 stride-1 window padded by 1, 3x3 stride 2 of the descriptor); the
// project runs the kernel that the pooling operator runs on one thread. Peer:
// xnn_create_max_pooling2d_nhwc_f32.
// Per-channel affine: the Scale step (vecScaleShift over each channel's plane, as the Scale
// layer runs it) and batch normalisation with given statistics (batchNormPlanes, what
// kl_batch_norm_forward runs), against XNNPACK's 1x1 depthwise convolution, which XNNPACK runs
// as its vmulcaddc micro-kernel (y = x * scale_c + bias_c).
// Element-wise maximum of two inputs (eltwiseMaxN, the Eltwise MAX kernel) against
// xnn_create_maximum_nd_f32.
#include <kl/eltwise_kernels.h>
#include <kl/norm_kernels.h>
#include <kl/pooling_kernels.h>
#include <kl/vecmat_kernels.h>

#include <xnnpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cases.h"

namespace armcount {
namespace {

// Ends the whole run with status 3, so set-up code can go on to use an operator right after its
// status check without a path for the failed case.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(3);
}

// Each XNNPACK case calls this first in its set-up, since no operator can be created before the
// library is initialised. XNNPACK accepts repeated calls, so the cases do not depend on which of
// them runs first.
void xnnInit() {
  if (xnn_initialize(nullptr) != xnn_status_success) fail("xnn_initialize");
}

// Copies bit patterns rather than values: 0.0 and -0.0 compare equal as floats but give different
// bytes here.
std::vector<uint8_t> floatBytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(float));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Moves element i of plane c to slot c of pixel i. With C = 32 and H = W = 72, channel 2 of pixel
// 5 goes from 2 * 5184 + 5 = 10373 to 5 * 32 + 2 = 162. x must hold exactly C * H * W floats, as
// the loops index by the extents and not by its size.
std::vector<float> toNhwc(const std::vector<float>& x, int C, int H, int W) {
  std::vector<float> y(x.size());
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < H * W; ++i)
      y[static_cast<size_t>(i) * C + c] = x[static_cast<size_t>(c) * H * W + i];
  return y;
}
// Inverse of toNhwc. H and W are the extents of the tensor passed in, so a pooled result needs the
// output extents and not those of the pool's input.
std::vector<float> toNchw(const std::vector<float>& x, int C, int H, int W) {
  std::vector<float> y(x.size());
  for (int c = 0; c < C; ++c)
    for (int i = 0; i < H * W; ++i)
      y[static_cast<size_t>(c) * H * W + i] = x[static_cast<size_t>(i) * C + c];
  return y;
}

// Runs inside the counted call, so it adds just a status check. The null thread pool keeps the
// work on the calling thread, to match the project's single-threaded kernels.
void runXnn(xnn_operator_t op) {
  if (xnn_run_operator(op, nullptr) != xnn_status_success) std::abort();
}

// ---- Max pooling ------------------------------------------------------------------------------

struct PoolShape {
  const char* tag;
  // Windows, strides and padding are square: win and stride serve both axes, and pad is added on
  // all four sides.
  int C, H, W, win, stride, pad;
};

// Output extent with the networks' rounding (up for the detector's windows, which divide
// evenly or are padded so that up and down agree, down for the descriptor's).
int pooled(int in, int win, int stride, int pad) { return (in + 2 * pad - win) / stride + 1; }

// Output sides by pooled(): 416 gives (416 - 2) / 2 + 1 = 208, 52 gives 26, 13 with padding 1
// gives (13 + 2 - 2) / 1 + 1 = 14, and 72 gives 69 / 2 + 1 = 35 with the division rounded down. In
// that last case the windows end at index 70, so row and column 71 are not read.
const PoolShape kPools[] = {
    {"det pool0", 16, 416, 416, 2, 2, 0},
    {"det pool3", 128, 52, 52, 2, 2, 0},
    {"det pool5", 512, 13, 13, 2, 1, 1},
    {"rec pool", 32, 72, 72, 3, 2, 0},
};

void addPool(std::vector<Case>& cs, const PoolShape& s) {
  struct Data {
    int OH, OW;
    std::vector<float> x, y;
  };
  // Shared because the lambdas stored in cs outlive this function; their copies of the pointer
  // keep the input and output buffers alive.
  auto d = std::make_shared<Data>();
  d->OH = pooled(s.H, s.win, s.stride, s.pad);
  d->OW = pooled(s.W, s.win, s.stride, s.pad);
  d->x = randomFloats(static_cast<size_t>(s.C) * s.H * s.W, 31);
  d->y.assign(static_cast<size_t>(s.C) * d->OH * d->OW, 0.0f);
  const std::string work = std::string("pool max ") + s.tag + " " + std::to_string(s.C) + "x" +
                           std::to_string(s.H) + "x" + std::to_string(s.W) + " k" +
                           std::to_string(s.win) + " s" + std::to_string(s.stride) + " p" +
                           std::to_string(s.pad);
  const long outs = static_cast<long>(d->y.size());
  std::string id = std::string("pool_") + s.tag;
  // The tag has a space for the work label, but the id must be one word: "det pool0" becomes
  // pool_det_pool0, and the suffix then tells the two contenders apart.
  for (char& ch : id)
    if (ch == ' ') ch = '_';
  // The first lambda is the set-up and returns the function to count; the second reads d->y, which
  // holds the result only once that function has run.
  cs.push_back({id + "_project", work, "project", outs,
                [d, s] {
                  return std::function<void()>([d, s] {
                    maxPoolKernel(1, s.C, s.H, s.W, d->OH, d->OW, s.win, s.win, s.stride, s.stride,
                                  s.pad, s.pad, d->x.data(), nullptr, d->y.data());
                  });
                },
                [d] { return floatBytes(d->y); }});

  struct Xnn {
    std::vector<float> x, y;
  };
  // Created here but filled in the set-up, because the result lambda needs the same buffers. The
  // input comes from d->x, so both contenders pool the same numbers.
  auto xn = std::make_shared<Xnn>();
  cs.push_back({id + "_xnnpack", work, "XNNPACK max_pooling2d_nhwc_f32", outs,
                [d, s, xn] {
                  xnnInit();
                  xn->x = toNhwc(d->x, s.C, s.H, s.W);
                  xn->y.assign(d->y.size(), 0.0f);
                  xnn_operator_t op = nullptr;
                  const uint32_t p = static_cast<uint32_t>(s.pad);
                  // The 1, 1 after the strides is the dilation. Channel count and both pixel
                  // strides are C, meaning densely packed pixels, and the infinite limits turn
                  // output clamping off.
                  if (xnn_create_max_pooling2d_nhwc_f32(p, p, p, p, s.win, s.win, s.stride,
                                                        s.stride, 1, 1, s.C, s.C, s.C, -INFINITY,
                                                        INFINITY, 0, &op) != xnn_status_success)
                    fail("xnn_create_max_pooling2d_nhwc_f32");
                  // Stores the raw data pointers in the operator, so xn->x and xn->y must have
                  // their final size before this call and must not be reallocated after it.
                  if (xnn_setup_max_pooling2d_nhwc_f32(op, 1, s.H, s.W, xn->x.data(), xn->y.data(),
                                                       nullptr) != xnn_status_success)
                    fail("xnn_setup_max_pooling2d_nhwc_f32");
                  // The returned function holds op alone. The buffers op points into are kept
                  // alive by the set-up and result lambdas of the case, so the case must outlive
                  // this function.
                  return std::function<void()>([op] { runXnn(op); });
                },
                [d, s, xn] { return floatBytes(toNchw(xn->y, s.C, d->OH, d->OW)); }});
}

// ---- Per-channel affine -----------------------------------------------------------------------

struct PlaneShape {
  const char* tag;
  int C, H, W;
};

// The order matters: addPerChannelCases picks entries 0 and 2 by index for the element-wise
// maximum.
const PlaneShape kAffine[] = {
    {"rec conv32_down", 32, 72, 72},
    {"rec conv64", 64, 18, 18},
    {"det conv3", 128, 52, 52},
};

struct AffineData {
  int C, H, W;
  // Members are initialised in this order, and y takes its length from x, so x must stay declared
  // before y. ws is scratch space of two floats per channel for batchNormPlanes.
  std::vector<float> x, scale, bias, mean, var, y, ws;
  AffineData(const PlaneShape& s)
      : C(s.C),
        H(s.H),
        W(s.W),
        x(randomFloats(static_cast<size_t>(s.C) * s.H * s.W, 41)),
        scale(randomFloats(s.C, 42)),
        bias(randomFloats(s.C, 43)),
        mean(randomFloats(s.C, 44)),
        var(s.C),
        y(x.size()),
        ws(2 * static_cast<size_t>(s.C)) {
    const std::vector<float> v = randomFloats(s.C, 45);
    // Keeps each variance at 0.5 or more, so the square root is real and its reciprocal stays
    // below about 1.42.
    for (int c = 0; c < s.C; ++c) var[c] = 0.5f + std::fabs(v[c]);
  }
};

// XNNPACK's 1x1 depthwise convolution, NHWC: one multiply and one add per element.
void addXnnAffine(std::vector<Case>& cs, const std::string& id, const std::string& work,
                  std::shared_ptr<AffineData> d, bool fromStatistics) {
  struct Xnn {
    std::vector<float> x, y, w, b;
  };
  auto xn = std::make_shared<Xnn>();
  cs.push_back({id + "_xnnpack", work, "XNNPACK convolution2d_nhwc_f32 1x1 depthwise (vmulcaddc)",
                static_cast<long>(d->y.size()),
                [d, xn, fromStatistics] {
                  xnnInit();
                  xn->x = toNhwc(d->x, d->C, d->H, d->W);
                  xn->y.assign(d->y.size(), 0.0f);
                  // Copies, because the statistics branch overwrites them while d is shared with
                  // the project's case.
                  xn->w = d->scale;
                  xn->b = d->bias;
                  if (fromStatistics)  // y = (x - mean) / root as x * (1 / root) + (-mean / root)
                    for (int c = 0; c < d->C; ++c) {
                      // The 1e-5 must equal the one addBatchNorm passes to batchNormPlanes, or the
                      // two results drift apart. With mean 0.5 and variance 0.63999 the root is
                      // 0.8, so r = 1.25 and the bias is -0.625; x = 2 then gives 1.875, the same
                      // as (2 - 0.5) / 0.8.
                      const float r = 1.0f / std::sqrt(d->var[c] + 1e-5f);
                      xn->w[c] = r;
                      xn->b[c] = -d->mean[c] * r;
                    }
                  xnn_operator_t op = nullptr;
                  // C groups with one input and one output channel each make the convolution
                  // depthwise: channel c sees just w[c] and b[c]. Without padding and with stride
                  // 1 the output has the input's extents.
                  if (xnn_create_convolution2d_nhwc_f32(
                          0, 0, 0, 0, 1, 1, 1, 1, 1, 1, d->C, 1, 1, d->C, d->C, xn->w.data(),
                          xn->b.data(), -INFINITY, INFINITY, 0, &op) != xnn_status_success)
                    fail("xnn_create_convolution2d_nhwc_f32");
                  if (xnn_setup_convolution2d_nhwc_f32(op, 1, d->H, d->W, xn->x.data(),
                                                       xn->y.data(), nullptr) != xnn_status_success)
                    fail("xnn_setup_convolution2d_nhwc_f32");
                  return std::function<void()>([op] { runXnn(op); });
                },
                [d, xn] { return floatBytes(toNchw(xn->y, d->C, d->H, d->W)); }});
}

// Both contenders get this same label, for example "scale rec conv32_down 32x72x72", which marks
// their counts as belonging to the same work.
std::string planeWork(const char* what, const PlaneShape& s) {
  return std::string(what) + " " + s.tag + " " + std::to_string(s.C) + "x" + std::to_string(s.H) +
         "x" + std::to_string(s.W);
}

std::string idOf(const char* prefix, const char* tag) {
  std::string id = std::string(prefix) + tag;
  for (char& ch : id)
    if (ch == ' ') ch = '_';
  return id;
}

void addScale(std::vector<Case>& cs, const PlaneShape& s) {
  auto d = std::make_shared<AffineData>(s);
  const std::string work = planeWork("scale", s), id = idOf("scale_", s.tag);
  cs.push_back({id + "_project", work, "project", static_cast<long>(d->y.size()),
                [d] {
                  return std::function<void()>([d] {
                    // Floats per plane, so channel c starts at c * inner in both x and y. The loop
                    // over channels is part of the counted work, as one vecScaleShift call handles
                    // a single scale and bias.
                    const uint32_t inner = static_cast<uint32_t>(d->H * d->W);
                    for (int c = 0; c < d->C; ++c)
                      vecScaleShift(inner, d->scale[c], d->x.data() + c * inner, d->bias[c],
                                    d->y.data() + c * inner);
                  });
                },
                [d] { return floatBytes(d->y); }});
  addXnnAffine(cs, id, work, d, false);
}

void addBatchNorm(std::vector<Case>& cs, const PlaneShape& s) {
  auto d = std::make_shared<AffineData>(s);
  const std::string work = planeWork("batchnorm", s), id = idOf("bn_", s.tag);
  cs.push_back({id + "_project", work, "project", static_cast<long>(d->y.size()),
                [d] {
                  return std::function<void()>([d] {
                    // W goes before H here, unlike in toNhwc. The shapes in kAffine are all
                    // square, so swapping the two would not show in the results.
                    batchNormPlanes(d->W, d->H, d->C, 1, d->x.data(), true, d->mean.data(),
                                    d->var.data(), 1.0f, 1e-5f, 1.0f, 0.0f, d->y.data(),
                                    d->ws.data());
                  });
                },
                [d] { return floatBytes(d->y); }});
  // true makes the peer derive its factors from mean and var; the scale and bias drawn in
  // AffineData are then not used.
  addXnnAffine(cs, id, work, d, true);
}

// ---- Element-wise maximum ---------------------------------------------------------------------

void addEltwiseMax(std::vector<Case>& cs, const PlaneShape& s) {
  struct Data {
    std::vector<float> a, b, y;
  };
  auto d = std::make_shared<Data>();
  const size_t n = static_cast<size_t>(s.C) * s.H * s.W;
  d->a = randomFloats(n, 51);
  // A different seed from a's, so that the maximum takes values from both inputs instead of
  // comparing equal ones.
  d->b = randomFloats(n, 52);
  d->y.assign(n, 0.0f);
  const std::string work = planeWork("eltwise max2", s), id = idOf("emax_", s.tag);
  cs.push_back({id + "_project", work, "project", static_cast<long>(n),
                [d] {
                  return std::function<void()>([d] {
                    const float* ins[2] = {d->a.data(), d->b.data()};
                    eltwiseMaxN(2, 0, static_cast<uint32_t>(d->y.size()), ins, d->y.data());
                  });
                },
                [d] { return floatBytes(d->y); }});
  // The peer needs an output buffer of its own but reads d->a and d->b in place: an element-wise
  // operation does not depend on the layout, so neither inputs nor result are converted.
  auto yx = std::make_shared<std::vector<float>>(n);
  cs.push_back({id + "_xnnpack", work, "XNNPACK maximum_nd_f32", static_cast<long>(n),
                [d, yx] {
                  xnnInit();
                  xnn_operator_t op = nullptr;
                  if (xnn_create_maximum_nd_f32(0, &op) != xnn_status_success)
                    fail("xnn_create_maximum_nd_f32");
                  // The planes are treated as one flat dimension, and the same shape for both
                  // inputs means nothing is broadcast.
                  const size_t shape[1] = {d->y.size()};
                  if (xnn_setup_maximum_nd_f32(op, 1, shape, 1, shape, d->a.data(), d->b.data(),
                                               yx->data(), nullptr) != xnn_status_success)
                    fail("xnn_setup_maximum_nd_f32");
                  return std::function<void()>([op] { runXnn(op); });
                },
                [yx] { return floatBytes(*yx); }});
}

}  // namespace

void addPerChannelCases(std::vector<Case>& cs) {
  for (const PoolShape& s : kPools) addPool(cs, s);
  for (const PlaneShape& s : kAffine) addScale(cs, s);
  for (const PlaneShape& s : kAffine) addBatchNorm(cs, s);
  // The smallest and the largest extents by element count are not both covered: these two entries
  // have 32 * 72 * 72 = 165888 and 128 * 52 * 52 = 346112 elements.
  addEltwiseMax(cs, kAffine[0]);
  addEltwiseMax(cs, kAffine[2]);
}

}  // namespace armcount
