/*
 * Exercises the transposed convolution: shape rule, argument checks, workspace size and the
 * forward with its alpha and beta blend. The numeric test sets a descriptor, asks for the output
 * shape, builds a double-precision reference from the output's old contents, and then, for each
 * thread count, restores those contents, sizes a workspace and runs the forward. The restore
 * matters because the forward reads the output it writes whenever beta is not 0. Results must be
 * near the reference and the same bits for 1, 3 and 4 threads.
 */
#include "kl/ops_conv.h"
#include "kl/sgemm.h"
#include "oplib_test.h"

using namespace oplib_test;

namespace {

// One case: input width, height, channels and batch, then output channels, kernel, stride, pad and
// dilation, the last four used for both axes. It is filled by position.
struct Deconv {
  uint32_t w, h, ic, n, oc, k, s, p, dil;
};

// out = beta * old + alpha * (transposed convolution + bias), taps dilation apart.
std::vector<double> referenceDeconv(const Deconv& d, Tensor& in, Tensor& f, const float* bias,
                                    const std::vector<float>& old, uint32_t ow, uint32_t oh,
                                    double alpha, double beta) {
  // Starts at zero and is added to, because each input pixel scatters into several outputs and an
  // output is complete only after the whole loop.
  std::vector<double> acc((size_t)d.n * d.oc * oh * ow, 0.0);
  for (uint32_t b = 0; b < d.n; ++b)
    for (uint32_t i = 0; i < d.ic; ++i)
      for (uint32_t o = 0; o < d.oc; ++o)
        for (uint32_t ky = 0; ky < d.k; ++ky)
          for (uint32_t kx = 0; kx < d.k; ++kx) {
            // The filter is stored by input channel first and output channel second, the reverse
            // of the forward convolution's layout.
            const double wv = f.f()[(((size_t)i * d.oc + o) * d.k + ky) * d.k + kx];
            for (uint32_t y = 0; y < d.h; ++y)
              for (uint32_t x = 0; x < d.w; ++x) {
                // The stride multiplies the input position and the pad crops the result. For a 4
                // wide input, stride 2 and pad 1, the last pixel with the last of 3 taps lands on
                // 6 + 2 - 1 = 7, just outside the 7 wide output, and is dropped.
                const int oy = (int)(y * d.s + ky * d.dil) - (int)d.p;
                const int ox = (int)(x * d.s + kx * d.dil) - (int)d.p;
                if (oy < 0 || ox < 0 || oy >= (int)oh || ox >= (int)ow) continue;
                acc[(((size_t)b * d.oc + o) * oh + oy) * ow + ox] +=
                    wv * in.f()[(((size_t)b * d.ic + i) * d.h + y) * d.w + x];
              }
          }
  std::vector<double> out(acc.size());
  for (size_t j = 0; j < acc.size(); ++j) {
    // Recovers the output channel from the flat index. With 7x7 planes and 5 channels, index 100
    // is in channel 2, and index 245, the start of the second image, is in channel 0 again.
    const size_t o = (j / ((size_t)oh * ow)) % d.oc;
    // Alpha scales the bias as well as the convolution, while beta touches only the old contents.
    out[j] = beta * old[j] + alpha * acc[j] + (bias ? alpha * bias[o] : 0.0);
  }
  return out;
}

}  // namespace

TEST(DeconvOp, ShapeCheckAndWorkspace) {
  ConvDesc* d = nullptr;
  ASSERT_EQ(kl_conv_desc_create(&d), KL_STATUS_SUCCESS);
  kl_conv_desc_set_2d(d, 1, 1, 2, 2, 1, 1);
  // The output extent is (4 - 1) * 2 + 3 - 2 * 1 = 7. The filter names its 5 output channels third
  // and its 3 input channels fourth.
  Tensor in(4, 4, 3, 2), f(3, 3, 5, 3), out(7, 7, 5, 2);
  uint32_t rank = 0, dims[4] = {};
  ASSERT_EQ(kl_deconv_output_shape(d, &in.desc, &f.desc, &rank, dims), KL_STATUS_SUCCESS);
  EXPECT_EQ(rank, 4u);
  EXPECT_EQ(dims[0], 7u);
  EXPECT_EQ(dims[1], 7u);
  EXPECT_EQ(dims[2], 5u);
  EXPECT_EQ(dims[3], 2u);
  EXPECT_EQ(kl_deconv_check(d, &in.desc, &f.desc, &out.desc), KL_STATUS_SUCCESS);
  Tensor badF(3, 3, 5, 4), badOut(7, 7, 4, 2);
  EXPECT_EQ(kl_deconv_output_shape(d, &in.desc, &badF.desc, nullptr, dims), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_deconv_check(d, &in.desc, &badF.desc, &out.desc), KL_STATUS_BAD_PARAM);
  EXPECT_EQ(kl_deconv_check(d, &in.desc, &f.desc, &badOut.desc), KL_STATUS_BAD_PARAM);
  // Pads that leave no output would wrap the unsigned extent.
  kl_conv_desc_set_2d(d, 5, 5, 1, 1, 1, 1);
  // Here the extent would be 3 * 1 + 3 - 10 = -4.
  EXPECT_EQ(kl_deconv_output_shape(d, &in.desc, &f.desc, nullptr, dims), KL_STATUS_BAD_PARAM);
  kl_conv_desc_set_2d(d, 1, 1, 0, 2, 1, 1);
  EXPECT_EQ(kl_deconv_check(d, &in.desc, &f.desc, &out.desc), KL_STATUS_BAD_PARAM);

  kl_conv_desc_set_2d(d, 1, 1, 2, 2, 1, 1);
  Handle h1(1), h3(3);
  uint32_t kind = 0, bytes = 0;
  ASSERT_EQ(kl_deconv_workspace_size(h1.h, &in.desc, &f.desc, &out.desc, d, -1, &kind, &bytes),
            KL_STATUS_SUCCESS);
  EXPECT_EQ(kind, 4u);
  // The two terms are the 3 * 5 filter planes of 9 floats, and 9 * 5 rows of one float for each of
  // the 16 input pixels. The product's own workspace is added on top.
  EXPECT_EQ(bytes, 4u * 9 * (3 * 5 + 16 * 5) + SGEMM_WORKSPACE_BYTES);
  ASSERT_EQ(kl_deconv_workspace_size(h3.h, &in.desc, &f.desc, &out.desc, d, -1, &kind, &bytes),
            KL_STATUS_SUCCESS);
  // Three threads share the first part, and only the matrix product's workspace is needed once per
  // thread, with 56 bytes more for each.
  EXPECT_EQ(bytes, 4u * 9 * (3 * 5 + 16 * 5) + 3 * (SGEMM_WORKSPACE_BYTES + 56));
  EXPECT_EQ(kl_deconv_workspace_size(h1.h, &in.desc, &f.desc, &out.desc, d, -1, nullptr, &bytes),
            KL_STATUS_BAD_PARAM);

  Tensor in64(4, 4, 3, 2, KL_DATA_FLOAT64), f64(3, 3, 5, 3, KL_DATA_FLOAT64),
      o64(7, 7, 5, 2, KL_DATA_FLOAT64);
  o64.fill(2);
  const float one = 1, zero = 0;
  Workspace ws(bytes);
  EXPECT_EQ(kl_deconv_forward(h1.h, &one, &in64.desc, in64.f(), &f64.desc, f64.f(), nullptr,
                              nullptr, d, -1, bytes, ws.p, &zero, &o64.desc, o64.f()),
            KL_STATUS_NOT_COMPUTED);
  // The marker is still there, so the refused type left the start of the output alone.
  EXPECT_EQ(o64.f()[0], 2.0f);
  kl_conv_desc_destroy(d);
}

// Against the reference with blends, bias and dilation; 1, 3 and 4 threads give the same bits
// (3 threads split 10 column rows as 4, 3, 3).
TEST(DeconvOp, ForwardMatchesReference) {
  // The case with 10 outputs and a 1x1 kernel is the one with 10 column rows, which 3 threads
  // cannot share evenly. The dilated case turns 6x5 into 10x9: 5 + 5 wide and 4 + 5 high, as its
  // taps span 5 pixels.
  struct Case {
    Deconv d;
    float alpha, beta;
    bool bias;
  } cases[] = {
      {{4, 4, 3, 1, 5, 3, 2, 1, 1}, 1, 0, false}, {{4, 4, 3, 2, 5, 3, 2, 1, 1}, 1, 1, true},
      {{5, 3, 2, 1, 4, 4, 2, 1, 1}, 2, 0, true},  {{6, 5, 4, 1, 3, 3, 1, 0, 2}, 1, 0.5f, true},
      {{3, 3, 1, 1, 10, 1, 1, 0, 1}, 1, 0, true}, {{7, 2, 3, 1, 2, 5, 3, 2, 1}, 0.5f, 0, false},
  };
  Handle h1(1), h3(3), h4(4);
  for (const Case& c : cases) {
    const Deconv& s = c.d;
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << "x" << s.ic << " n" << s.n << " oc"
                                    << s.oc << " k" << s.k << " s" << s.s << " p" << s.p << " d"
                                    << s.dil << " a" << c.alpha << " b" << c.beta);
    ConvDesc* d = nullptr;
    ASSERT_EQ(kl_conv_desc_create(&d), KL_STATUS_SUCCESS);
    // The mode stays 1 even for the dilated case, a pairing that kl_conv_check refuses but
    // kl_deconv_check accepts below.
    kl_conv_desc_set_2d_dilated(d, s.p, s.p, s.s, s.s, s.dil, s.dil, 1, 1);
    Tensor in(s.w, s.h, s.ic, s.n), f(s.k, s.k, s.oc, s.ic);
    in.random(s.w + s.oc);
    f.random(s.k + s.ic);
    std::vector<float> bias(s.oc);
    for (uint32_t o = 0; o < s.oc; ++o) bias[o] = 0.5f - 0.25f * (float)o;
    uint32_t dims[4];
    ASSERT_EQ(kl_deconv_output_shape(d, &in.desc, &f.desc, nullptr, dims), KL_STATUS_SUCCESS);
    std::vector<float> old((size_t)dims[0] * dims[1] * dims[2] * dims[3]);
    // A different value in each element, so blending with the wrong old element would show.
    for (size_t i = 0; i < old.size(); ++i) old[i] = 0.001f * (float)i;
    const auto ref = referenceDeconv(s, in, f, c.bias ? bias.data() : nullptr, old, dims[0],
                                     dims[1], c.alpha, c.beta);
    std::vector<float> results[3];
    int slot = 0;
    for (KernelHandle* h : {h1.h, h3.h, h4.h}) {
      Tensor out(dims[0], dims[1], dims[2], dims[3]);
      // Each handle needs the same starting contents, or the blend would differ between thread
      // counts and from the reference.
      std::memcpy(out.f(), old.data(), old.size() * 4);
      ASSERT_EQ(kl_deconv_check(d, &in.desc, &f.desc, &out.desc), KL_STATUS_SUCCESS);
      uint32_t kind = 0, bytes = 0;
      ASSERT_EQ(kl_deconv_workspace_size(h, &in.desc, &f.desc, &out.desc, d, -1, &kind, &bytes),
                KL_STATUS_SUCCESS);
      Workspace ws(bytes);
      ASSERT_EQ(kl_deconv_forward(h, &c.alpha, &in.desc, in.f(), &f.desc, f.f(), nullptr,
                                  c.bias ? bias.data() : nullptr, d, -1, bytes, ws.p, &c.beta,
                                  &out.desc, out.f()),
                KL_STATUS_SUCCESS);
      EXPECT_LT(maxRelError(out.f(), ref), 1e-5);
      results[slot++] = out.values();
    }
    // Comparing the single-threaded result with both others also settles that 3 and 4 threads
    // agree with each other.
    EXPECT_TRUE(sameBits(results[0], results[1]));
    EXPECT_TRUE(sameBits(results[0], results[2]));
    kl_conv_desc_destroy(d);
  }
}
