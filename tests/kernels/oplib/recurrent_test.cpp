// Sllstm and Slgrnn against double-precision step-by-step references.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kl/recurrent.h"
#include "oplib_test.h"

namespace {

// One recurrent layer with its inputs, weights and tensor records. The same data feeds the
// operator through run() and the double-precision loop in reference(). The records are kept apart
// from the vectors, so a test can spoil a record without touching the storage.
struct Net {
  bool lstm;
  uint32_t D, H, N, T, G;
  std::vector<float> X, cont, st, Wh, bias, Wx, Ws;
  TensorDesc Xd{}, contD{}, stD{}, Yd{}, WhD{}, bD{}, WxD{}, WsD{};
  // G counts the rows of the weight matrices: 4 blocks of H for the LSTM and 3 for the other
  // layer. With H = 7 that is 28 or 21.
  Net(bool l, uint32_t d, uint32_t h, uint32_t n, uint32_t t, ov::test::Rng& rng)
      : lstm(l), D(d), H(h), N(n), T(t), G((l ? 4 : 3) * h) {
    X = rng.floats(size_t(N) * T * D);
    cont.assign(size_t(N) * T, 1.0f);
    st = rng.floats(size_t(D) * N);
    Wh = rng.floats(size_t(G) * H, -0.5f, 0.5f);
    bias = rng.floats(G, -0.5f, 0.5f);
    Wx = rng.floats(size_t(G) * D, -0.5f, 0.5f);
    Ws = rng.floats(size_t(G) * D, -0.5f, 0.5f);
    // The first extent varies fastest, so element k of sequence n at step t is X[(t * N + n) * D +
    // k].
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, D, N, T, &Xd);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, N, T, &contD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, D, N, &stD);
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, H, N, T, &Yd);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, H, G, &WhD);
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, G, &bD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, D, G, &WxD);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, D, G, &WsD);
  }
  KernelStatus check() {
    return lstm ? kl_sllstm_check(H, &Xd, &contD, &stD, &Yd, &WhD, &bD, &WxD, &WsD)
                : kl_slgrnn_check(H, &Xd, &contD, &stD, &Yd, &WhD, &bD, &WxD, &WsD);
  }
  KernelStatus run(KernelHandle* h, bool withCont, bool withStatic, std::vector<float>& Y) {
    uint32_t bytes = 0;
    // The size query does not take the weight and bias records, so it still succeeds when a test
    // has spoiled the bias.
    EXPECT_EQ(lstm ? kl_sllstm_workspace_size(h, &Xd, &contD, &stD, &Yd, &bytes)
                   : kl_slgrnn_workspace_size(h, &Xd, &contD, &stD, &Yd, &bytes),
              0u);
    ov::test::GuardedBuffer ws(bytes);
    // A sentinel refilled on every run: a refused forward must leave 77 behind.
    Y.assign(size_t(N) * T * H, 77.0f);
    auto f = lstm ? kl_sllstm_forward : kl_slgrnn_forward;
    // An absent continuation or static input is expressed by a null data pointer; its record is
    // passed either way.
    return f(h, &Xd, X.data(), &contD, withCont ? cont.data() : nullptr, &stD,
             withStatic ? st.data() : nullptr, &WhD, Wh.data(), &bD, bias.data(), &WxD, Wx.data(),
             &WsD, Ws.data(), &Yd, Y.data(), ws.data());
  }
  std::vector<double> reference(bool withCont, bool withStatic) const {
    std::vector<double> Y(size_t(N) * T * H), C(size_t(N) * T * H);
    auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    // Time is the outer loop because a step reads the finished output and cell state of step t -
    // 1.
    for (uint32_t t = 0; t < T; ++t)
      for (uint32_t n = 0; n < N; ++n) {
        // The first step starts from zero state whatever its marker says. Later steps carry state
        // over unless a marker is supplied and is not positive.
        bool keep = t > 0 && (!withCont || cont[size_t(t) * N + n] > 0);
        std::vector<double> hp(H, 0.0), cp(H, 0.0), a(G), b(G, 0.0);
        if (keep)
          for (uint32_t u = 0; u < H; ++u)
            hp[u] = Y[(size_t(t - 1) * N + n) * H + u], cp[u] = C[(size_t(t - 1) * N + n) * H + u];
        // Sums input and recurrent parts per gate row. The LSTM can add them at once, while the
        // other layer keeps them apart because its reset gate scales the recurrent part alone.
        for (uint32_t g = 0; g < G; ++g) {
          double s = bias[g];
          for (uint32_t k = 0; k < D; ++k) {
            s += double(X[(size_t(t) * N + n) * D + k]) * Wx[size_t(g) * D + k];
            if (withStatic) s += double(st[size_t(n) * D + k]) * Ws[size_t(g) * D + k];
          }
          double r = 0;
          for (uint32_t k = 0; k < H; ++k) r += hp[k] * Wh[size_t(g) * H + k];
          if (lstm)
            a[g] = s + r;
          else
            a[g] = s, b[g] = r;
        }
        for (uint32_t u = 0; u < H; ++u) {
          size_t o = (size_t(t) * N + n) * H + u;
          if (lstm) {
            // The blocks of H rows are input gate, forget gate, output gate and candidate; with H
            // = 7 the forget gate starts at row 7.
            double i = sig(a[u]), f = sig(a[H + u]), og = sig(a[2 * H + u]),
                   g = std::tanh(a[3 * H + u]);
            C[o] = cp[u] * f + g * i;
            Y[o] = og * std::tanh(C[o]);
          } else {
            // The blocks are update gate, reset gate and candidate. The reset gate multiplies the
            // finished matrix product, not the previous state before it. An update gate near 1
            // keeps the old state.
            double z = sig(a[u] + b[u]), r = sig(a[H + u] + b[H + u]);
            double m = std::tanh(a[2 * H + u] + r * b[2 * H + u]);
            Y[o] = m * (1 - z) + z * hp[u];
          }
        }
      }
    return Y;
  }
};

TEST(Recurrent, StepsMatchTheReference) {
  ov::test::Rng rng(21);
  KernelHandle* h = nullptr;
  ASSERT_EQ(kl_handle_create(&h, 2), KL_STATUS_SUCCESS);
  for (bool lstm : {true, false})
    for (auto [T, N] : {std::pair{1u, 1u}, std::pair{4u, 3u}, std::pair{6u, 10u}})
      for (int variant = 0; variant < 3; ++variant) {
        Net net(lstm, 5, 7, N, T, rng);
        // One sequence restarts in the middle; the others continue.
        if (T > 2) net.cont[size_t(2) * N + (N - 1)] = 0.0f;
        // Variant 0 drops the static input, variant 1 the markers, and variant 2 uses both. Under
        // variant 1 the restart written above has no effect on either side.
        const bool withCont = variant != 1, withStatic = variant != 0;
        ASSERT_EQ(net.check(), 0u);
        std::vector<float> Y;
        ASSERT_EQ(net.run(h, withCont, withStatic, Y), 0u);
        auto want = net.reference(withCont, withStatic);
        for (size_t i = 0; i < want.size(); ++i)
          ASSERT_NEAR(Y[i], want[i], 2e-5)
              << (lstm ? "lstm" : "gru") << " T" << T << " v" << variant << " " << i;
      }
  kl_handle_destroy(h);
}

TEST(Recurrent, ShapeChecksAndRefusals) {
  ov::test::Rng rng(2);
  for (bool lstm : {true, false}) {
    Net net(lstm, 3, 4, 2, 3, rng);
    uint32_t rank = 0, dims[6] = {};
    ASSERT_EQ((lstm ? kl_sllstm_output_shape : kl_slgrnn_output_shape)(4, &net.Xd, &rank, dims),
              0u);
    EXPECT_EQ(std::vector<uint32_t>(dims, dims + 4), (std::vector<uint32_t>{1, 4, 2, 3}));
    EXPECT_EQ(net.check(), 0u);
    // Swaps a bad record into the net, runs the check and puts the good one back, so each refusal
    // has a single cause. The first argument must be a member of net, since check() reads those.
    auto with = [&](TensorDesc& d, const TensorDesc& bad) {
      TensorDesc keep = d;
      d = bad;
      KernelStatus s = net.check();
      d = keep;
      return s;
    };
    TensorDesc bad{};
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 2, 3, 2, 3, &bad);
    EXPECT_EQ(with(net.Xd, bad), 9u);  // X dims[0] not 1
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, net.G + 1, &bad);
    EXPECT_EQ(with(net.bD, bad), 9u);
    // Four steps where X has three.
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 2, 4, &bad);
    EXPECT_EQ(with(net.contD, bad), 9u);
    kl_tensor_desc_set_2d(KL_DATA_FLOAT32, 3, net.G + 4, &bad);
    EXPECT_EQ(with(net.WsD, bad), 9u);
    EXPECT_EQ(with(net.WxD, bad), 9u);
    // Five outputs per step where the layer has four.
    kl_tensor_desc_set_4d(KL_DATA_FLOAT32, 1, 5, 2, 3, &bad);
    EXPECT_EQ(with(net.Yd, bad), 9u);
    // With the optional-looking records null the answer is 7, distinct from the 9 of a wrong
    // shape.
    EXPECT_EQ((lstm ? kl_sllstm_check : kl_slgrnn_check)(4, &net.Xd, nullptr, nullptr, &net.Yd,
                                                         &net.WhD, nullptr, &net.WxD, nullptr),
              7u);
    // The forward refuses what the check refuses, and non-float input, writing nothing.
    KernelHandle* h = nullptr;
    kl_handle_create(&h, 1);
    std::vector<float> Y;
    // The extent and the count change together, so the record stays consistent and only its size
    // is wrong.
    net.bD.dims[0] = net.G - 1;
    net.bD.count = net.G - 1;
    EXPECT_EQ(net.run(h, true, true, Y), 9u);
    EXPECT_EQ(Y[0], 77.0f);
    // The bias is restored first, so the next refusal can be put down to the data type.
    kl_tensor_desc_set_1d(KL_DATA_FLOAT32, net.G, &net.bD);
    net.Xd.dataType = KL_DATA_FLOAT64;
    EXPECT_EQ(net.run(h, true, true, Y), 1u);
    EXPECT_EQ(Y[0], 77.0f);
    kl_handle_destroy(h);
  }
}

}  // namespace
