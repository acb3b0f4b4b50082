/*
 * Exercises the convolution entry points: descriptor setup, shape rule, argument checks, buffer
 * sizes, the direct forward, the prepared plan and the plan joined with a rectifier. A numeric
 * test follows one path: set the descriptor, ask for the output shape, size and pack the weights,
 * size the workspace, then run the forward and the plan over the same buffers. Results are held to
 * a slow double-precision reference within a tolerance, and to each other across thread counts and
 * call routes bit for bit. Refusal tests fill the output with a marker value first and look for it
 * afterwards, so a kernel that wrote before failing is caught.
 */
#include "kl/ops_conv.h"

#include <limits>

#include "kl/ops_eltwise.h"
#include "oplib_test.h"

using namespace oplib_test;

namespace {

// Owns one descriptor for a scope, so an ASSERT that returns early from a test still frees it. The
// constructor uses EXPECT because the ASSERT macros return from the function, which gtest does not
// allow in a constructor. Do not copy a guard: both copies would destroy the same pointer.
struct ConvDescGuard {
  ConvDesc* d = nullptr;
  ConvDescGuard() { EXPECT_EQ(kl_conv_desc_create(&d), KL_STATUS_SUCCESS); }
  ~ConvDescGuard() { kl_conv_desc_destroy(d); }
};

// A prepared forward, destroyed at scope end.
struct PlanGuard {
  ConvPlan* p = nullptr;
  PlanGuard() { EXPECT_EQ(kl_conv_plan_create(&p), KL_STATUS_SUCCESS); }
  ~PlanGuard() { kl_conv_plan_destroy(p); }
};

// One convolution case with a square kernel: input width, height, channels and batch, output
// channels, then kernel, stride, pad, dilation and groups, the last four shared by both axes. The
// case tables fill it by position, so the order of the fields matters.
struct Shape {
  uint32_t w, h, c, n, oc, k, s, p, dil, group;
};

// Double-precision grouped, dilated convolution of NCHW images.
std::vector<double> referenceConv(const Shape& s, Tensor& in, const float* wts,
                                  const std::vector<float>& bias, uint32_t ow, uint32_t oh) {
  // Input channels per filter and outputs per group. Both divisions must be exact: with c 4, oc 6
  // and group 2 they give 2 and 3, so outputs 3 to 5 belong to group 1 and read input channels 2
  // and 3.
  const uint32_t fc = s.c / s.group, opg = s.oc / s.group;
  std::vector<double> out;
  for (uint32_t b = 0; b < s.n; ++b)
    for (uint32_t o = 0; o < s.oc; ++o) {
      const uint32_t g = o / opg;
      for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x) {
          // The sum starts from the bias, so the vector needs one entry for each output channel; a
          // run without bias is compared by other means than this reference.
          double acc = bias[o];
          for (uint32_t ci = 0; ci < fc; ++ci)
            for (uint32_t ky = 0; ky < s.k; ++ky)
              for (uint32_t kx = 0; kx < s.k; ++kx) {
                // The cast to int comes before the pad is taken off, so positions in the padding
                // turn negative instead of wrapping. With pad 1, the tap y = 0, ky = 0 lands on
                // row -1.
                const int iy = (int)(y * s.s + ky * s.dil) - (int)s.p;
                const int ix = (int)(x * s.s + kx * s.dil) - (int)s.p;
                // Taps outside the image add nothing, which is the same as padding with zeros.
                if (iy < 0 || ix < 0 || iy >= (int)s.h || ix >= (int)s.w) continue;
                // The channel index is offset by the group's first channel, while the weight index
                // below uses ci alone, because a filter stores only the channels of its own group.
                const double xv = in.f()[(((size_t)b * s.c + g * fc + ci) * s.h + iy) * s.w + ix];
                acc += xv * wts[(((size_t)o * fc + ci) * s.k + ky) * s.k + kx];
              }
          // Pushed in batch, channel, row, column order, the memory order of the output tensor, so
          // the two can be compared index by index.
          out.push_back(acc);
        }
    }
  return out;
}

}  // namespace

TEST(ConvOp, DescriptorAndShapeRule) {
  ConvDescGuard d;
  EXPECT_EQ(d.d->rank, 0u);
  EXPECT_EQ(d.d->dilation_w, 1u);
  EXPECT_EQ(d.d->dilation_h, 1u);
  EXPECT_EQ(d.d->group, 1u);
  // Four different values for the pads and strides show that height comes before width in the
  // argument list; equal values would hide a swap.
  ASSERT_EQ(kl_conv_desc_set_2d(d.d, 1, 2, 3, 4, 1, 1), KL_STATUS_SUCCESS);
  EXPECT_EQ(d.d->pad_h, 1u);
  EXPECT_EQ(d.d->pad_w, 2u);
  EXPECT_EQ(d.d->stride_h, 3u);
  EXPECT_EQ(d.d->stride_w, 4u);
  EXPECT_EQ(d.d->rank, 2u);
  EXPECT_EQ(d.d->scale_w, 1u);
  EXPECT_EQ(kl_conv_desc_create(nullptr), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_conv_desc_set_2d(nullptr, 1, 2, 3, 4, 1, 1), KL_STATUS_BAD_PARAM);

  TensorDesc in{}, f{};
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 7, 7, 4, 2, &in);
  kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 3, 3, 4, 6, &f);
  // The expected extent is (7 + 2 * pad - (2 * dil + 1)) / stride + 1, rounded down. Pad 1, stride
  // 2, dilation 1 gives 6 / 2 + 1 = 4, and dilation 2 gives 4 / 2 + 1 = 3. Stride 0 has no answer
  // and is refused with 7.
  struct Case {
    uint32_t pad, stride, dil;
    KernelStatus st;
    uint32_t out;
  } cases[] = {{1, 2, 1, 0, 4},
               {1, 2, 2, 0, 3},
               {0, 1, 1, 0, 5},
               {1, 0, 1, 7, 0},
               {0, 1, 4, 7, 0} /* dilated extent 9 > 7 */};
  for (const Case& c : cases) {
    ASSERT_EQ(
        kl_conv_desc_set_2d_dilated(d.d, c.pad, c.pad, c.stride, c.stride, c.dil, c.dil, 1, 1),
        KL_STATUS_SUCCESS);
    uint32_t rank = 0, dims[4] = {};
    EXPECT_EQ(kl_conv_output_shape(d.d, &in, &f, &rank, dims), c.st) << c.dil << " " << c.stride;
    if (c.st == 0) {
      EXPECT_EQ(rank, 4u);
      EXPECT_EQ(dims[0], c.out);
      EXPECT_EQ(dims[1], c.out);
      // Channels come from the filter's fourth extent and the batch from the input's fourth
      // extent.
      EXPECT_EQ(dims[2], 6u);
      EXPECT_EQ(dims[3], 2u);
    }
  }
  // Groups that do not match the channels.
  kl_conv_desc_set_2d(d.d, 1, 1, 1, 1, 2, 1);
  // With two groups the filter's 4 channels would call for 8 input channels, and the input has 4.
  EXPECT_EQ(kl_conv_output_shape(d.d, &in, &f, nullptr, nullptr), KL_STATUS_BAD_PARAM);
}

// Starts from a set of descriptors that passes, then changes the filter type, output channels,
// batch, filter channels, mode, stride or input size and expects a refusal each time. The accepted
// call comes first to show that the base set is good.
TEST(ConvOp, CheckRefusals) {
  ConvDescGuard d;
  Tensor in(7, 7, 4, 1), f(3, 3, 4, 6), out(5, 5, 6, 1);
  kl_conv_desc_set_2d(d.d, 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &out.desc), KL_STATUS_SUCCESS);
  // The float64 filter has the right extents, so only its type disagrees with the input. The
  // others differ from the good tensors in one extent each.
  Tensor f64(3, 3, 4, 6, KL_DATA_FLOAT64), badOut(5, 5, 5, 1), badBatch(5, 5, 6, 2), f2(3, 3, 2, 6);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f64.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &badOut.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &badBatch.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f2.desc, &out.desc), KL_STATUS_BAD_PARAM);
  kl_conv_desc_set_2d_dilated(d.d, 0, 0, 1, 1, 2, 1, 1, 1);  // mode 1 with a dilation
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &out.desc), KL_STATUS_BAD_PARAM);
  kl_conv_desc_set_2d(d.d, 0, 0, 1, 1, 1, 3);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &out.desc), KL_STATUS_BAD_PARAM);
  kl_conv_desc_set_2d_dilated(d.d, 0, 0, 0, 1, 1, 1, 1, 1);
  EXPECT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &out.desc), KL_STATUS_BAD_PARAM);
  // A 2x2 input without padding cannot hold a 3x3 window.
  Tensor tiny(2, 2, 4, 1);
  kl_conv_desc_set_2d(d.d, 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(kl_conv_check(d.d, &tiny.desc, &f.desc, &out.desc), KL_STATUS_BAD_PARAM);
}

// Pins which algorithm ids are offered for a given shape, type, dilation and mode, and the exact
// byte counts where callers depend on them. Nothing is computed here; the tensors only supply
// descriptors.
TEST(ConvOp, WorkspaceAndWeightSizeAnswers) {
  Handle h1(1);
  ConvDescGuard d;
  // Both outputs are 9x9 because the pad makes up for the kernel: 9 + 2 - 3 + 1 for the 3x3 with
  // pad 1, and 9 + 4 - 5 + 1 for the 5x5 with pad 2.
  Tensor in(9, 9, 4, 1), f3(3, 3, 4, 8), f5(5, 5, 4, 8), out(9, 9, 8, 1), out5(9, 9, 8, 1);
  uint32_t bytes = 0;
  kl_conv_desc_set_2d(d.d, 1, 1, 1, 1, 1, 1);
  for (ConvAlgorithm id : {0, 1, 4, 5, 9, -1}) {
    // A marker: a refused size query must leave the caller's count as it was. The weight size
    // query further down behaves differently and sets it to 0.
    bytes = 77;
    EXPECT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f3.desc, &out.desc, d.d, &id, &bytes),
              KL_STATUS_NOT_SUPPORTED)
        << id;
    EXPECT_EQ(bytes, 77u);
  }
  for (ConvAlgorithm id : {2, 3, 6, 7, 8}) {
    // The id goes in through a pointer the call could write to, so a copy is passed and then
    // compared to show that an explicit request is not replaced by another algorithm.
    ConvAlgorithm asked = id;
    ASSERT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f3.desc, &out.desc, d.d, &asked, &bytes),
              KL_STATUS_SUCCESS)
        << id;
    // For these shapes the answer is a multiple of 64; the depthwise case below is not rounded.
    EXPECT_EQ(bytes % 64, 0u) << id;
    EXPECT_EQ(asked, id);
  }
  // F(2x2,3x3) and F(6x6,3x3) do not take 5x5 kernels.
  kl_conv_desc_set_2d(d.d, 2, 2, 1, 1, 1, 1);
  for (ConvAlgorithm id : {6, 8}) {
    EXPECT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f5.desc, &out5.desc, d.d, &id, &bytes),
              KL_STATUS_NOT_SUPPORTED)
        << id;
  }
  // Id 2 for any data type; Winograd and direct only for float32.
  Tensor in64(9, 9, 4, 1, KL_DATA_FLOAT64), f64(3, 3, 4, 8, KL_DATA_FLOAT64),
      o64(9, 9, 8, 1, KL_DATA_FLOAT64);
  kl_conv_desc_set_2d(d.d, 1, 1, 1, 1, 1, 1);
  ConvAlgorithm id = 2;
  EXPECT_EQ(kl_conv_workspace_size(h1.h, &in64.desc, &f64.desc, &o64.desc, d.d, &id, &bytes),
            KL_STATUS_SUCCESS);
  id = 3;
  // The same descriptors that id 2 has just accepted are refused here, so it is the pairing of
  // type and algorithm that decides.
  EXPECT_EQ(kl_conv_workspace_size(h1.h, &in64.desc, &f64.desc, &o64.desc, d.d, &id, &bytes),
            KL_STATUS_NOT_SUPPORTED);
  // Dilated: id 8 is never offered; ids 3, 6, 7 take the phase-split path.
  Tensor outD(5, 5, 8, 1);
  // Dilation 2 spreads the 3x3 kernel over 5 pixels, so the 9x9 input leaves 9 - 5 + 1 = 5, the
  // extent of outD. Mode 2 goes with it because mode 1 is refused with a dilation.
  kl_conv_desc_set_2d_dilated(d.d, 0, 0, 1, 1, 2, 2, 1, 2);
  id = 8;
  EXPECT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f3.desc, &outD.desc, d.d, &id, &bytes),
            KL_STATUS_NOT_SUPPORTED);
  for (ConvAlgorithm dil : {2, 3, 6, 7}) {
    EXPECT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f3.desc, &outD.desc, d.d, &dil, &bytes),
              KL_STATUS_SUCCESS)
        << dil;
  }
  // Depthwise 3x3 stride 2: the packed kernels' size as it is, 16 * 9 * 9 for a 7x7 input.
  Tensor dwIn(7, 7, 6, 1), dwF(3, 3, 1, 6), dwOut(4, 4, 6, 1);
  kl_conv_desc_set_2d_dilated(d.d, 1, 1, 2, 2, 1, 1, 6, 1);  // the plain setter keeps dilations
  id = 3;
  ASSERT_EQ(kl_conv_workspace_size(h1.h, &dwIn.desc, &dwF.desc, &dwOut.desc, d.d, &id, &bytes),
            KL_STATUS_SUCCESS);
  // The input with its pads is 7 + 2 = 9 on a side, and 16 * 81 = 1296. That is 16 more than 20 *
  // 64, so rounding this size up to 64 would fail here.
  EXPECT_EQ(bytes, 1296u);

  // Weight sizes by mode: mode 0 offers id 2 and the depthwise id 3 only.
  kl_conv_desc_set_2d(d.d, 1, 1, 2, 2, 6, 0);
  ASSERT_EQ(kl_conv_weight_size(nullptr, d.d, &dwF.desc, 3, &bytes), KL_STATUS_SUCCESS);
  // Six channels take two blocks of 144 bytes, so a partly filled second block is paid for in
  // full.
  EXPECT_EQ(bytes, 144u * 2);
  ASSERT_EQ(kl_conv_weight_size(nullptr, d.d, &dwF.desc, 2, &bytes), KL_STATUS_SUCCESS);
  // Id 2 works from the raw weights, so it has nothing to prepare and 0 is a successful answer.
  EXPECT_EQ(bytes, 0u);
  kl_conv_desc_set_2d(d.d, 1, 1, 1, 1, 1, 0);
  for (ConvAlgorithm a : {3, 6, 7, 8}) {
    // Set to a nonzero value so that the 0 checked below must have been written by the refused
    // call.
    bytes = 5;
    EXPECT_EQ(kl_conv_weight_size(nullptr, d.d, &f3.desc, a, &bytes), KL_STATUS_BAD_PARAM) << a;
    EXPECT_EQ(bytes, 0u);
  }
  // The expected bytes are bytes per input and output channel pair times 4 inputs times 8 outputs.
  // Id 3 keeps the 9 floats of a 3x3 kernel, 36 bytes. A Winograd kernel is stored at its
  // transformed size, output tile plus kernel minus 1 on a side: 4x4 floats or 64 bytes for id 6,
  // 6x6 or 144 for id 7, 8x8 or 256 for id 8 and for id 7 with a 5x5 kernel.
  struct W {
    ConvAlgorithm id;
    uint32_t mode, k;
    KernelStatus st;
    uint32_t bytes;
  } sizes[] = {
      {3, 1, 3, 0, 4 * 36 * 8},  {6, 1, 3, 0, 64 * 4 * 8},  {7, 1, 3, 0, 144 * 4 * 8},
      {7, 1, 5, 0, 256 * 4 * 8}, {8, 1, 3, 0, 256 * 4 * 8}, {8, 2, 3, 7, 0},
      {5, 1, 3, 7, 0},           {3, 3, 3, 7, 0},
  };
  for (const W& w : sizes) {
    kl_conv_desc_set_2d(d.d, 0, 0, 1, 1, 1, w.mode);
    bytes = 5;
    EXPECT_EQ(kl_conv_weight_size(nullptr, d.d, w.k == 3 ? &f3.desc : &f5.desc, w.id, &bytes), w.st)
        << w.id << " mode " << w.mode;
    EXPECT_EQ(bytes, w.bytes) << w.id << " mode " << w.mode;
  }
}

// Every algorithm id reaches its kernel: the result matches the double reference, and one and
// four threads give the same bits.
TEST(ConvOp, EveryAlgorithmMatchesReference) {
  // The tolerance follows the arithmetic: ids 2 and 3 are held to 1e-5, while the Winograd ids get
  // more room because their transforms add rounding, up to 1e-3 for id 8. The shape reads in field
  // order, so the first case is a 7x7x3 image, 5 outputs, a 3x3 kernel, stride 2 and pad 1, giving
  // 4x4.
  struct Case {
    Shape s;
    ConvAlgorithm id;
    double tol;
  } cases[] = {
      {{7, 7, 3, 1, 5, 3, 2, 1, 1, 1}, 2, 1e-5},   {{9, 8, 4, 2, 6, 3, 1, 1, 2, 1}, 2, 1e-5},
      {{8, 8, 4, 2, 6, 3, 1, 1, 1, 2}, 2, 1e-5},   {{6, 5, 3, 1, 5, 1, 1, 0, 1, 1}, 3, 1e-5},
      {{9, 9, 3, 1, 9, 1, 2, 0, 1, 1}, 3, 1e-5},   {{10, 7, 4, 1, 5, 3, 1, 1, 1, 1}, 3, 1e-5},
      {{11, 9, 3, 1, 12, 3, 2, 1, 1, 1}, 3, 1e-5}, {{9, 9, 2, 1, 4, 5, 1, 2, 1, 1}, 3, 1e-5},
      {{12, 11, 2, 1, 3, 5, 2, 2, 1, 1}, 3, 1e-5}, {{8, 8, 4, 2, 6, 3, 1, 1, 1, 2}, 3, 1e-5},
      {{9, 7, 6, 2, 6, 3, 1, 1, 1, 6}, 3, 1e-5},   {{9, 8, 5, 1, 5, 3, 2, 1, 1, 5}, 3, 1e-5},
      {{6, 6, 7, 2, 7, 1, 1, 0, 1, 7}, 3, 1e-5},   {{6, 5, 4, 2, 6, 1, 1, 0, 1, 2}, 3, 1e-5},
      {{10, 9, 3, 1, 5, 3, 1, 1, 1, 1}, 6, 1e-4},  {{10, 9, 3, 1, 5, 3, 1, 1, 1, 1}, 7, 1e-4},
      {{11, 10, 3, 1, 4, 5, 1, 2, 1, 1}, 7, 2e-4}, {{13, 12, 3, 1, 5, 3, 1, 1, 1, 1}, 8, 1e-3},
      {{12, 12, 3, 1, 4, 3, 1, 2, 2, 1}, 3, 1e-5}, {{12, 12, 3, 1, 4, 3, 1, 2, 2, 1}, 6, 1e-4},
      {{12, 12, 3, 1, 4, 3, 1, 2, 2, 1}, 7, 1e-4}, {{14, 14, 2, 1, 3, 5, 1, 4, 2, 1}, 7, 2e-4},
  };
  Handle h1(1), h4(4);
  for (const Case& c : cases) {
    const Shape& s = c.s;
    SCOPED_TRACE(testing::Message() << "id " << c.id << " " << s.w << "x" << s.h << "x" << s.c
                                    << " n" << s.n << " oc" << s.oc << " k" << s.k << " s" << s.s
                                    << " p" << s.p << " d" << s.dil << " g" << s.group);
    ConvDescGuard d;
    // Mode 2 is chosen as soon as there is a dilation, since the check refuses mode 1 for such a
    // descriptor.
    ASSERT_EQ(kl_conv_desc_set_2d_dilated(d.d, s.p, s.p, s.s, s.s, s.dil, s.dil, s.group,
                                          s.dil > 1 ? 2 : 1),
              KL_STATUS_SUCCESS);
    Tensor in(s.w, s.h, s.c, s.n), f(s.k, s.k, s.c / s.group, s.oc);
    in.random(s.w * 13 + s.k);
    f.random(s.oc * 7 + s.c);
    std::vector<float> bias(s.oc);
    // Steps of 0.125 from -0.5 give both signs and are exact in float, so the bias brings no
    // rounding of its own into the comparison.
    for (uint32_t o = 0; o < s.oc; ++o) bias[o] = 0.125f * (float)o - 0.5f;
    uint32_t dims[4];
    ASSERT_EQ(kl_conv_output_shape(d.d, &in.desc, &f.desc, nullptr, dims), KL_STATUS_SUCCESS);
    // Computed once and shared by both handles, since the reference does not depend on the thread
    // count.
    const auto ref = referenceConv(s, in, f.f(), bias, dims[0], dims[1]);
    uint32_t wbytes = 0;
    ASSERT_EQ(kl_conv_weight_size(nullptr, d.d, &f.desc, c.id, &wbytes), KL_STATUS_SUCCESS);
    Workspace prepared(wbytes);
    std::vector<float> results[2];
    int slot = 0;
    for (KernelHandle* h : {h1.h, h4.h}) {
      Tensor out(dims[0], dims[1], dims[2], dims[3]);
      ASSERT_EQ(kl_conv_check(d.d, &in.desc, &f.desc, &out.desc), KL_STATUS_SUCCESS);
      uint32_t bytes = 0;
      // A copy, because the query takes a pointer it may write through and the case is const.
      ConvAlgorithm id = c.id;
      ASSERT_EQ(kl_conv_workspace_size(h, &in.desc, &f.desc, &out.desc, d.d, &id, &bytes),
                KL_STATUS_SUCCESS);
      Workspace ws(bytes);
      // Packing is repeated for each handle because it is given the workspace, which is sized for
      // that handle and made anew in each pass.
      ASSERT_EQ(kl_conv_pack_weights(nullptr, d.d, &f.desc, c.id, f.f(), ws.p, prepared.p),
                KL_STATUS_SUCCESS);
      ASSERT_EQ(kl_conv_forward(h, &in.desc, in.f(), &f.desc, f.f(), nullptr, bias.data(), d.d,
                                c.id, ws.p, prepared.p, &out.desc, out.f()),
                KL_STATUS_SUCCESS);
      EXPECT_LT(maxRelError(out.f(), ref), c.tol);
      // The values must be saved here: the run without bias further down overwrites the same
      // output tensor.
      results[slot++] = out.values();
      // The prepared forward gives the same bits, with the bias and without one.
      PlanGuard plan;
      // The plan is prepared with the handle of this pass, so each thread count gets a plan of its
      // own.
      ASSERT_EQ(kl_conv_plan_prepare(plan.p, h, &in.desc, &f.desc, d.d, c.id, &out.desc),
                KL_STATUS_SUCCESS);
      Tensor again(dims[0], dims[1], dims[2], dims[3]);
      ASSERT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), f.f(), bias.data(), ws.p, prepared.p,
                                     &again.desc, again.f()),
                KL_STATUS_SUCCESS);
      EXPECT_TRUE(sameBits(again.values(), out.values()));
      // The reference includes the bias, so the run without it is judged only by the agreement of
      // the direct and the prepared forward.
      ASSERT_EQ(kl_conv_forward(h, &in.desc, in.f(), &f.desc, f.f(), nullptr, nullptr, d.d, c.id,
                                ws.p, prepared.p, &out.desc, out.f()),
                KL_STATUS_SUCCESS);
      ASSERT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), f.f(), nullptr, ws.p, prepared.p,
                                     &again.desc, again.f()),
                KL_STATUS_SUCCESS);
      EXPECT_TRUE(sameBits(again.values(), out.values()));
    }
    // Exact equality, not a tolerance: splitting the work among four threads must not change the
    // order of the arithmetic behind any output value.
    EXPECT_TRUE(sameBits(results[0], results[1]));
  }
}

// Asks the forward and the plan preparation for combinations that end in a refusal and pins the
// status of each, since callers can tell an unsupported algorithm from a type that is not computed
// and from bad arguments.
TEST(ConvOp, ForwardRefusesWhatNoKernelServes) {
  Handle h1(1);
  ConvDescGuard d;
  Tensor in(9, 9, 2, 1), f5(5, 5, 2, 3), out(9, 9, 3, 1);
  out.fill(6);
  kl_conv_desc_set_2d(d.d, 2, 2, 1, 1, 1, 1);
  // Real buffers are passed throughout, so a null pointer cannot be what causes these refusals.
  std::vector<float> bias(3, 0.0f), prepared(4096), ws(65536);
  // F(2x2,3x3) on a 5x5 kernel reaches no kernel: a failure, nothing written.
  EXPECT_EQ(kl_conv_forward(h1.h, &in.desc, in.f(), &f5.desc, f5.f(), nullptr, bias.data(), d.d, 6,
                            ws.data(), prepared.data(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_conv_forward(h1.h, &in.desc, in.f(), &f5.desc, f5.f(), nullptr, bias.data(), d.d, 4,
                            ws.data(), prepared.data(), &out.desc, out.f()),
            KL_STATUS_NOT_SUPPORTED);
  Tensor in64(9, 9, 2, 1, KL_DATA_FLOAT64), f64(5, 5, 2, 3, KL_DATA_FLOAT64),
      o64(9, 9, 3, 1, KL_DATA_FLOAT64);
  // The workspace query accepts id 2 for float64, yet the forward answers that it did not compute,
  // so a successful size query is no promise that the forward will run.
  EXPECT_EQ(kl_conv_forward(h1.h, &in64.desc, in64.f(), &f64.desc, f64.f(), nullptr, bias.data(),
                            d.d, 2, ws.data(), prepared.data(), &o64.desc, o64.f()),
            KL_STATUS_NOT_COMPUTED);
  // An output descriptor smaller than the shape rule would be written past its end.
  Tensor small(8, 8, 3, 1);
  EXPECT_EQ(kl_conv_forward(h1.h, &in.desc, in.f(), &f5.desc, f5.f(), nullptr, bias.data(), d.d, 2,
                            ws.data(), prepared.data(), &small.desc, small.f()),
            KL_STATUS_BAD_PARAM);
  for (float v : out.values()) EXPECT_EQ(v, 6.0f);
  // The preparation refuses the same calls with the same statuses, and keeps no plan.
  PlanGuard plan;
  EXPECT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &in.desc, &f5.desc, d.d, 6, &out.desc),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &in.desc, &f5.desc, d.d, 4, &out.desc),
            KL_STATUS_NOT_SUPPORTED);
  EXPECT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &in64.desc, &f64.desc, d.d, 2, &o64.desc),
            KL_STATUS_NOT_COMPUTED);
  EXPECT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &in.desc, &f5.desc, d.d, 2, &small.desc),
            KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_conv_plan_prepare(plan.p, nullptr, &in.desc, &f5.desc, d.d, 2, &out.desc),
            KL_STATUS_BAD_PARAM);
  // After nothing but refused preparations the plan matches no descriptors, so running it reports
  // a shape mismatch.
  EXPECT_EQ(kl_conv_plan_forward(plan.p, &small.desc, in.f(), f5.f(), bias.data(), ws.data(),
                                 prepared.data(), &small.desc, small.f()),
            KL_STATUS_SHAPE_MISMATCH);
  for (float v : out.values()) EXPECT_EQ(v, 6.0f);
}

// The prepared forward runs only the descriptors it was prepared for, and checks the data
// pointers as the forward does; nothing is written when it refuses.
TEST(ConvOp, PreparedForwardChecksShapesAndPointers) {
  Handle h1(1);
  ConvDescGuard d;
  kl_conv_desc_set_2d(d.d, 1, 1, 1, 1, 1, 1);
  for (ConvAlgorithm id : {2, 3, 6}) {
    SCOPED_TRACE(testing::Message() << "id " << id);
    // Each of the last two differs from the prepared shapes in one extent: one more column for the
    // input, a second image for the output.
    Tensor in(6, 5, 2, 1), f(3, 3, 2, 3), out(6, 5, 3, 1), wider(7, 5, 2, 1), batch(6, 5, 3, 2);
    out.fill(6);
    in.random(3);
    f.random(4);
    std::vector<float> bias(3, 0.5f);
    uint32_t wbytes = 0, bytes = 0;
    ASSERT_EQ(kl_conv_weight_size(nullptr, d.d, &f.desc, id, &wbytes), KL_STATUS_SUCCESS);
    ASSERT_EQ(kl_conv_workspace_size(h1.h, &in.desc, &f.desc, &out.desc, d.d, &id, &bytes),
              KL_STATUS_SUCCESS);
    // The prepared size can be 0 for id 2, so the extra 64 bytes give the packed pointer real
    // storage for the call that offers it in place of the raw weights.
    Workspace packed(wbytes + 64), ws(bytes);
    // Packing succeeds without scratch memory for these three ids with a 3x3 kernel.
    ASSERT_EQ(kl_conv_pack_weights(nullptr, d.d, &f.desc, id, f.f(), nullptr, packed.p),
              KL_STATUS_SUCCESS);
    PlanGuard plan;
    ASSERT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &in.desc, &f.desc, d.d, id, &out.desc),
              KL_STATUS_SUCCESS);
    const float* raw = f.f();
    void* pk = packed.p;
    // From here each call spoils one argument of an otherwise good set, so the status can be put
    // down to that argument.
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &wider.desc, wider.f(), raw, bias.data(), ws.p, pk,
                                   &out.desc, out.f()),
              KL_STATUS_SHAPE_MISMATCH);
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), raw, bias.data(), ws.p, pk,
                                   &batch.desc, batch.f()),
              KL_STATUS_SHAPE_MISMATCH);
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, nullptr, raw, bias.data(), ws.p, pk, &out.desc,
                                   out.f()),
              KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), raw, bias.data(), ws.p, pk, &out.desc,
                                   nullptr),
              KL_STATUS_BAD_PARAM);
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), raw, bias.data(), nullptr, pk,
                                   &out.desc, out.f()),
              KL_STATUS_BAD_PARAM);
    // Im2col reads the raw weights, the other ids the prepared ones.
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), id == 2 ? nullptr : raw, bias.data(),
                                   ws.p, id == 2 ? pk : nullptr, &out.desc, out.f()),
              KL_STATUS_BAD_PARAM);
    // This must come before the last forward, which succeeds and replaces the marker.
    for (float v : out.values()) ASSERT_EQ(v, 6.0f);
    // A null plan gets the same answer as a plan that fits no descriptors, not the bad parameter
    // status used for null data.
    EXPECT_EQ(kl_conv_plan_forward(nullptr, &in.desc, in.f(), raw, bias.data(), ws.p, pk, &out.desc,
                                   out.f()),
              KL_STATUS_SHAPE_MISMATCH);
    // The same plan still runs after the refusals, so a refused call does not spoil it.
    EXPECT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), raw, bias.data(), ws.p, pk, &out.desc,
                                   out.f()),
              KL_STATUS_SUCCESS);
  }
}

// A dense float descriptor of w x h x c x n.
void set4(TensorDesc* t, uint32_t w, uint32_t h, uint32_t c, uint32_t n) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller would go
  // on with the descriptor as it stands.
  ASSERT_EQ(kl_tensor_desc_set_4d(KL_DATA_FLOAT32, w, h, c, n, t), KL_STATUS_SUCCESS);
}

// The forward refuses, with 7 and nothing written, every record that the check, the shape rule
// against the output, a self-consistent descriptor or the kernels' size limits refuse; each
// case corrupts one thing of a good 7x7x4 -> 5x5x6 call.
TEST(ConvOp, ForwardRefusesEveryBadRecord) {
  Handle h1(1);
  // Held by value so that each case can copy the good set, damage the copy and leave nothing
  // behind for the next case.
  struct Records {
    ConvDesc d;
    TensorDesc in, f, out;
  };
  Records good{};
  // Filled by position, so this line depends on the order of the fields in ConvDesc.
  good.d = ConvDesc{2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  set4(&good.in, 7, 7, 4, 1);
  set4(&good.f, 3, 3, 4, 6);
  set4(&good.out, 5, 5, 6, 1);
  // A plain function pointer is enough because the lambdas capture nothing. Where a case resizes a
  // tensor to test a limit, the output is resized with it so that the shape rule still holds: the
  // large image is 16384x8192x4, which is 2^29 floats or 2^31 bytes, one past the largest int32,
  // and its output is 16382x8190. The group 4 case gives the filter 1 channel to match 4 inputs,
  // leaving only the 6 outputs that 4 does not divide.
  struct Case {
    const char* what;
    void (*corrupt)(Records&);
  } cases[] = {
      {"mode 3", [](Records& r) { r.d.mode = 3; }},
      {"mode 1 dilated", [](Records& r) { r.d.dilation_h = 2; }},
      {"filter type", [](Records& r) { r.f.dataType = KL_DATA_FLOAT64; }},
      {"output type", [](Records& r) { r.out.dataType = KL_DATA_FLOAT16; }},
      {"input rank", [](Records& r) { r.in.rank = 3; }},
      {"output rank", [](Records& r) { r.out.rank = 5; }},
      {"strided input", [](Records& r) { r.in.strides[1] = 8; }},
      {"filter count", [](Records& r) { r.f.count += 1; }},
      {"output stride 3", [](Records& r) { r.out.strides[3] += 1; }},
      {"output width", [](Records& r) { set4(&r.out, 6, 5, 6, 1); }},
      {"output height", [](Records& r) { set4(&r.out, 5, 4, 6, 1); }},
      {"output batch", [](Records& r) { set4(&r.out, 5, 5, 6, 2); }},
      {"output channels", [](Records& r) { set4(&r.out, 5, 5, 5, 1); }},
      {"input channels", [](Records& r) { set4(&r.in, 7, 7, 5, 1); }},
      {"stride 0", [](Records& r) { r.d.stride_w = 0; }},
      {"dilation 0", [](Records& r) { r.d.dilation_w = 0, r.d.mode = 2; }},
      {"group 0", [](Records& r) { r.d.group = 0; }},
      {"groups not dividing outputs", [](Records& r) { r.d.group = 4, set4(&r.f, 3, 3, 1, 6); }},
      {"pad past int32", [](Records& r) { r.d.pad_w = 0x80000000u; }},
      {"stride past int32", [](Records& r) { r.d.stride_h = 0x80000001u; }},
      {"kernel past padded input", [](Records& r) { set4(&r.f, 9, 3, 4, 6); }},
      {"zero-width filter",
       [](Records& r) {
         // The strides and the count are brought down to 0 with the width, so the descriptor stays
         // consistent and the empty extent itself has to be refused.
         r.f.dims[0] = 0;
         r.f.strides[1] = r.f.strides[2] = r.f.strides[3] = r.f.count = 0;
       }},
      // Element counts whose byte sizes pass a signed 32-bit size: the per-image product, the
      // whole batch, the filter.
      {"large image",
       [](Records& r) { set4(&r.in, 1 << 14, 1 << 13, 4, 1), set4(&r.out, 16382, 8190, 6, 1); }},
      {"large batch",
       [](Records& r) { set4(&r.in, 7, 7, 4, 1 << 22), set4(&r.out, 5, 5, 6, 1 << 22); }},
      {"large filter",
       [](Records& r) { set4(&r.f, 3, 3, 4, 1 << 24), set4(&r.out, 5, 5, 1 << 24, 1); }},
  };
  // The buffers fit only the good call, 7 * 7 * 4 = 196 inputs and 5 * 5 * 6 = 150 outputs. The
  // corrupted descriptors may claim far more, so a refusal has to come before any data is touched.
  std::vector<float> in(196, 1.0f), prepared(4096, 0.5f), ws(65536), bias(8, 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records r = good;
    c.corrupt(r);
    std::vector<float> out(150, 3.0f);
    // The raw weights are null in every call here, which id 3 allows because it reads the prepared
    // ones; the good call at the end succeeds the same way.
    EXPECT_EQ(kl_conv_forward(h1.h, &r.in, in.data(), &r.f, nullptr, nullptr, bias.data(), &r.d, 3,
                              ws.data(), prepared.data(), &r.out, out.data()),
              KL_STATUS_BAD_PARAM);
    for (float v : out) ASSERT_EQ(v, 3.0f);
    PlanGuard plan;
    EXPECT_EQ(kl_conv_plan_prepare(plan.p, h1.h, &r.in, &r.f, &r.d, 3, &r.out),
              KL_STATUS_BAD_PARAM);
  }
  std::vector<float> out(150, 3.0f);
  // The undamaged set goes through with the same buffers, which shows that the refusals above came
  // from the corrupted field.
  EXPECT_EQ(kl_conv_forward(h1.h, &good.in, in.data(), &good.f, nullptr, nullptr, bias.data(),
                            &good.d, 3, ws.data(), prepared.data(), &good.out, out.data()),
            KL_STATUS_SUCCESS);
}

// The rectifier in the convolution's stores gives the bytes of the prepared forward followed by
// the rectifier kernel in place, on every route (the 1x1, im2col and Winograd stores, the pass
// after the others) and where the single pass is not taken (two threads, a count that leaves the
// rectifier a scalar tail), over outputs that hold NaN, infinities, signed zeros and
// subnormals.
TEST(ConvOp, RectifiedForwardGivesTheTwoCallsBytes) {
  // The scalar tail cases are those with 5 * 1 * 3 = 15 and 5 * 3 * 3 = 45 output floats, neither
  // a multiple of four.
  struct Case {
    Shape s;
    ConvAlgorithm id;
  } cases[] = {
      {{2, 2, 3, 1, 4, 1, 1, 0, 1, 1}, 3},
      {{3, 1, 5, 1, 4, 1, 1, 0, 1, 1}, 3},
      {{6, 5, 4, 1, 2, 1, 1, 0, 1, 1}, 3},
      {{2, 2, 6, 2, 5, 1, 1, 0, 1, 1}, 3},
      {{5, 6, 7, 1, 8, 1, 1, 0, 1, 1}, 3},
      {{7, 5, 3, 1, 12, 1, 1, 0, 1, 1}, 3},
      {{4, 4, 9, 1, 13, 1, 1, 0, 1, 1}, 3},
      {{9, 4, 2, 1, 7, 1, 1, 0, 1, 1}, 3},
      {{6, 4, 16, 1, 16, 1, 1, 0, 1, 1}, 3},
      {{13, 1, 11, 1, 8, 1, 1, 0, 1, 1}, 3},
      {{7, 7, 3, 1, 6, 3, 2, 1, 1, 1}, 2},
      {{5, 4, 6, 2, 4, 1, 1, 0, 1, 1}, 2},
      {{8, 8, 4, 1, 6, 3, 1, 1, 1, 2}, 2},
      {{6, 5, 3, 1, 4, 3, 1, 1, 1, 1}, 3},
      {{9, 9, 4, 1, 4, 3, 1, 1, 1, 4}, 3},
      {{6, 6, 3, 1, 4, 3, 1, 1, 1, 1}, 6},
      {{5, 1, 3, 1, 3, 1, 1, 0, 1, 1}, 3},
      {{5, 3, 2, 1, 3, 3, 1, 1, 1, 1}, 2},
      // Winograd stores: F(2x2,3x3) with straight-to-image runs (two tile rows, the second's
      // starting mid-row), a half tile row and scalar tails; F(4x4,3x3), F(6x6,3x3) with tails.
      {{34, 5, 2, 1, 4, 3, 1, 1, 1, 1}, 6},
      {{10, 7, 3, 1, 4, 3, 1, 1, 1, 1}, 7},
      {{9, 6, 2, 1, 4, 3, 1, 1, 1, 1}, 8},
      // F(4x4,3x3) straight to the image: two tile rows (the second's run starting mid-row) over
      // a half tile row, a whole image of runs in two images, and every width tail behind a run.
      {{42, 10, 2, 1, 4, 3, 1, 1, 1, 1}, 7},
      {{32, 8, 3, 2, 4, 3, 1, 1, 1, 1}, 7},
      {{33, 6, 2, 1, 4, 3, 1, 1, 1, 1}, 7},
      {{34, 9, 2, 1, 4, 3, 1, 1, 1, 1}, 7},
      {{35, 4, 2, 1, 4, 3, 1, 1, 1, 1}, 7},
      {{36, 5, 2, 1, 4, 3, 1, 1, 1, 1}, 7},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The values 1e-40 and -1e-40 lie below the smallest normal float. The results are compared as
  // bits because a NaN is not equal to itself and -0 equals 0, so a comparison by value would fail
  // on the first and miss the second.
  const float special[] = {nan, inf, -inf, -0.0f, 1e-40f, -1e-40f, 0.0f, -nan};
  Handle h1(1), h2(2);
  for (const Case& c : cases) {
    const Shape& s = c.s;
    SCOPED_TRACE(testing::Message()
                 << "id " << c.id << " " << s.w << "x" << s.h << "x" << s.c << " n" << s.n << " oc"
                 << s.oc << " k" << s.k << " s" << s.s << " p" << s.p << " g" << s.group);
    ConvDescGuard d;
    ASSERT_EQ(kl_conv_desc_set_2d(d.d, s.p, s.p, s.s, s.s, s.group, 1), KL_STATUS_SUCCESS);
    Tensor in(s.w, s.h, s.c, s.n), f(s.k, s.k, s.c / s.group, s.oc);
    in.random(s.w * 5 + s.oc, -2.0f, 2.0f);
    f.random(s.oc * 3 + s.c);
    // Sparse enough under a larger window that most outputs stay finite, of either sign.
    const uint32_t every = s.k == 1 ? 3 : 61;
    // With a larger window one input in 61 is special: a 6x6x3 image of 108 floats gets a NaN at
    // index 0 and an infinity at index 61. A 1x1 kernel touches one pixel per output, so it can
    // take a special value at every third input.
    for (uint32_t i = 0, j = 0; i < in.count(); i += every, ++j) in.f()[i] = special[j % 8];
    // A zero weight meeting an infinity gives NaN, so the kernels also make NaNs of their own
    // besides passing on those in the input.
    f.f()[0] = 0.0f;
    std::vector<float> bias(s.oc);
    // The offset of 3 starts the biases at -0, so an image with four outputs gets -0, the two
    // subnormals and 0, and NaN and the infinities appear only from output 5 on. From output 8 the
    // biases are ordinary, starting at 0.25 * 8 - 1 = 1.
    for (uint32_t o = 0; o < s.oc; ++o) bias[o] = o < 8 ? special[(o + 3) % 8] : 0.25f * o - 1;
    uint32_t dims[4];
    ASSERT_EQ(kl_conv_output_shape(d.d, &in.desc, &f.desc, nullptr, dims), KL_STATUS_SUCCESS);
    uint32_t wbytes = 0;
    ASSERT_EQ(kl_conv_weight_size(nullptr, d.d, &f.desc, c.id, &wbytes), KL_STATUS_SUCCESS);
    Workspace prepared(wbytes);
    for (KernelHandle* convHandle : {h1.h, h2.h}) {
      Tensor want(dims[0], dims[1], dims[2], dims[3]), got(dims[0], dims[1], dims[2], dims[3]);
      uint32_t bytes = 0;
      ConvAlgorithm id = c.id;
      ASSERT_EQ(kl_conv_workspace_size(convHandle, &in.desc, &f.desc, &want.desc, d.d, &id, &bytes),
                KL_STATUS_SUCCESS);
      Workspace ws(bytes);
      ASSERT_EQ(kl_conv_pack_weights(nullptr, d.d, &f.desc, c.id, f.f(), ws.p, prepared.p),
                KL_STATUS_SUCCESS);
      PlanGuard plan;
      ASSERT_EQ(kl_conv_plan_prepare(plan.p, convHandle, &in.desc, &f.desc, d.d, c.id, &want.desc),
                KL_STATUS_SUCCESS);
      // The rectifier's handle varies apart from the convolution's, so mixed thread counts are
      // covered too: 2 handles, 3 slopes and 2 bias choices make 12 comparisons for each
      // convolution handle.
      for (KernelHandle* reluHandle : {h1.h, h2.h})
        for (const float slope : {0.0f, 0.1f, -2.5f})
          for (const float* b : {(const float*)bias.data(), (const float*)nullptr}) {
            // Slope 0 selects the plain rectifier; the other slopes, one of them negative, use the
            // leaky one.
            const uint32_t mode = slope == 0.0f ? KL_RELU_PLAIN : KL_RELU_LEAKY;
            const TensorDesc slopeDesc = want.desc;
            // The expected output must be computed again in each round because the rectifier below
            // works in place and destroys it.
            ASSERT_EQ(kl_conv_plan_forward(plan.p, &in.desc, in.f(), f.f(), b, ws.p, prepared.p,
                                           &want.desc, want.f()),
                      KL_STATUS_SUCCESS);
            ASSERT_EQ(kl_relu_forward(reluHandle, mode, &want.desc, want.f(), &slopeDesc, &slope,
                                      &want.desc, want.f()),
                      KL_STATUS_SUCCESS);
            // Clears the previous round's result, so a joined forward that skipped some outputs
            // could not pass on old values.
            got.fillValue(7.0f);
            ASSERT_EQ(
                kl_conv_plan_relu_forward(plan.p, &in.desc, in.f(), f.f(), b, ws.p, prepared.p,
                                          reluHandle, mode, &slopeDesc, &slope, &got.desc, got.f()),
                KL_STATUS_SUCCESS);
            EXPECT_TRUE(sameBits(got.values(), want.values()))
                << "slope " << slope << (b ? "" : " no bias") << " relu threads "
                << reluHandle->threadCount;
          }
      // The two calls' statuses where the single pass is not taken or cannot run.
      const float slope = 0.1f;
      EXPECT_EQ(
          kl_conv_plan_relu_forward(plan.p, &in.desc, nullptr, f.f(), bias.data(), ws.p, prepared.p,
                                    h1.h, KL_RELU_LEAKY, &want.desc, &slope, &got.desc, got.f()),
          KL_STATUS_BAD_PARAM);
      EXPECT_EQ(
          kl_conv_plan_relu_forward(plan.p, &in.desc, in.f(), f.f(), bias.data(), ws.p, prepared.p,
                                    h1.h, KL_RELU_LEAKY, &want.desc, nullptr, &got.desc, got.f()),
          KL_STATUS_BAD_PARAM);
      // Mode 3 is neither of the two modes used above and gets the status for an unsupported
      // request, not the one for bad parameters.
      EXPECT_EQ(
          kl_conv_plan_relu_forward(plan.p, &in.desc, in.f(), f.f(), bias.data(), ws.p, prepared.p,
                                    h1.h, 3, &want.desc, &slope, &got.desc, got.f()),
          KL_STATUS_NOT_SUPPORTED);
      // One column wider than the plan's output.
      Tensor other(dims[0] + 1, dims[1], dims[2], dims[3]);
      EXPECT_EQ(kl_conv_plan_relu_forward(plan.p, &in.desc, in.f(), f.f(), bias.data(), ws.p,
                                          prepared.p, h1.h, KL_RELU_PLAIN, &want.desc, &slope,
                                          &other.desc, other.f()),
                KL_STATUS_SHAPE_MISMATCH);
    }
  }
}
