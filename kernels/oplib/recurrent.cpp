// Sllstm and Slgrnn: one matrix product for all input projections, then per step the
// recurrent product and the gate arithmetic.
#include "kl/recurrent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kl/sgemm.h"
#include "kl/vecmat_kernels.h"
#include "op_util.h"

using namespace kl::detail;

namespace {

// Runs two recurrent layers over a batch of N sequences of T steps, choosing the cell arithmetic
// by a kind whose value is also the number of gate slices per hidden unit. The forward reruns the
// shape check and the size computation, then carves one caller-supplied workspace into product
// scratch, gate buffers and previous-state buffers. Input projections for all steps are computed
// in one product. The time loop then runs strictly in order, because each step reads the hidden
// state back from the output Y, and the LSTM also reads its cell state back from the workspace.
enum Kind { kLstm = 4, kGru = 3 };

// Extents must match in order, so a transposed matrix with the same element count is refused.
bool is2d(const TensorDesc* d, uint32_t a, uint32_t b) {
  return d->rank == 2 && d->dims[0] == a && d->dims[1] == b;
}

// The output keeps the extents of X except the second, where the feature size gives way to the
// hidden size H.
KernelStatus outputShape(uint32_t H, const TensorDesc* X, uint32_t* out_rank, uint32_t* out_dims) {
  if (!X || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  out_dims[0] = dim4(X, 0);
  out_dims[1] = H;
  out_dims[2] = dim4(X, 2);
  out_dims[3] = dim4(X, 3);
  return KL_STATUS_SUCCESS;
}

// cont, st and Ws are optional and are compared only when non-null. The gate width G is kind * H,
// so an LSTM with H = 5 needs Wh of 5 x 20, Wx of D x 20 and a bias of 20 values.
KernelStatus check(Kind kind, uint32_t H, const TensorDesc* X, const TensorDesc* cont,
                   const TensorDesc* st, const TensorDesc* Y, const TensorDesc* Wh,
                   const TensorDesc* bias, const TensorDesc* Wx, const TensorDesc* Ws) {
  if (!Y || !X || !Wx || !bias || !Wh) return KL_STATUS_BAD_PARAM;
  const uint32_t D = dim4(X, 1), N = dim4(X, 2), T = dim4(X, 3);
  // Multiplied in 64 bits so that a large H is refused instead of wrapping to a small G that might
  // match the weights.
  const uint64_t G64 = uint64_t(kind) * H;
  if (G64 > UINT32_MAX) return KL_STATUS_SHAPE_MISMATCH;
  const uint32_t G = uint32_t(G64);
  if (dim4(X, 0) != 1) return KL_STATUS_SHAPE_MISMATCH;
  if (cont && !is2d(cont, N, T)) return KL_STATUS_SHAPE_MISMATCH;
  if (st && !is2d(st, D, N)) return KL_STATUS_SHAPE_MISMATCH;
  if (Y->rank != 4 || Y->dims[0] != 1 || Y->dims[1] != H || Y->dims[2] != N || Y->dims[3] != T)
    return KL_STATUS_SHAPE_MISMATCH;
  if (!is2d(Wh, H, G)) return KL_STATUS_SHAPE_MISMATCH;
  if (bias->count != G) return KL_STATUS_SHAPE_MISMATCH;
  if (!is2d(Wx, D, G)) return KL_STATUS_SHAPE_MISMATCH;
  if (Ws && !is2d(Ws, D, G)) return KL_STATUS_SHAPE_MISMATCH;
  return KL_STATUS_SUCCESS;
}

// The input, static and recurrent products run one after another and share one scratch area, so it
// takes the largest of the three needs. A product added to the forward must be covered here too,
// since the same value places the float buffers behind the scratch.
uint32_t gemmBytes(uint32_t N, uint32_t T, uint32_t G, uint32_t D, uint32_t H) {
  const int nt = int(std::min<uint64_t>(uint64_t(N) * T, INT32_MAX));
  return std::max({sgemmTransBWorkspaceSize(1, nt, int(G), int(D)),
                   sgemmTransBWorkspaceSize(1, int(N), int(G), int(D)),
                   sgemmTransBWorkspaceSize(1, int(N), int(G), int(H))});
}

// The total is the product scratch plus the float buffers that forward lays out, so the factors
// here and the pointer offsets there must change together. forward calls this as well, to apply
// the same limits to its own arguments.
KernelStatus workspaceSize(Kind kind, const KernelHandle* /*handle*/, const TensorDesc* X,
                           const TensorDesc* Y, uint32_t* bytes) {
  if (!X || !Y || !bytes) return KL_STATUS_BAD_PARAM;
  const uint64_t e = kl_data_type_size(X->dataType);
  const uint64_t N = dim4(X, 2), T = dim4(X, 3), D = dim4(X, 1), H = dim4(Y, 1);
  if (N > INT32_MAX || T > INT32_MAX || D > INT32_MAX || H * kind > INT32_MAX)
    return KL_STATUS_BAD_PARAM;
  // Every factor is below 2^32, so the products are tested stepwise.
  const uint64_t nth = N * T;
  // Dividing the bound by H tests N * T * H against 2^40 without forming a product that could
  // wrap. The H != 0 test guards the division.
  if (nth > UINT32_MAX || (H != 0 && nth > (uint64_t(1) << 40) / H)) return KL_STATUS_BAD_PARAM;
  // LSTM takes N*T*H for the cells and 8*N*T*H for the gates, GRU 6*N*T*H for the gates and
  // 3*N*T*H for the recurrent terms, so both come to 9. The per-batch part holds the static
  // projection and the previous states: 7*N*H of the 9 for LSTM, 4*N*H of the 5 for GRU.
  const uint64_t states = 9 * nth * H + (kind == kLstm ? 9 : 5) * N * H;
  const uint64_t total = e * states + gemmBytes(uint32_t(N), uint32_t(T), uint32_t(kind * H),
                                                uint32_t(D), uint32_t(H));
  if (total > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = uint32_t(total);
  return KL_STATUS_SUCCESS;
}

// Evaluated in double because exp(-x) leaves the float range early: at x = -100 it is about
// 2.7e43, which double still holds. If it overflows double too, the quotient becomes 0.
float sigmoid(float x) {
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
}
float tanhf64(float x) { return static_cast<float>(std::tanh(static_cast<double>(x))); }

KernelStatus forward(Kind kind, const TensorDesc* Xd, const void* Xp, const TensorDesc* contD,
                     const void* contP, const TensorDesc* stD, const void* stP,
                     const TensorDesc* WhD, const void* WhP, const TensorDesc* bD, const void* bP,
                     const TensorDesc* WxD, const void* WxP, const TensorDesc* WsD, const void* WsP,
                     const TensorDesc* Yd, void* Yp, void* workspace) {
  if (!Xd || !WhD || !bD || !WxD || !Yd) return KL_STATUS_BAD_PARAM;
  if (Xd->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The forward walks every buffer by the extents the check compares; run it here so a
  // mismatching record cannot send the products past a buffer.
  const TensorDesc* cont = contP ? contD : nullptr;
  // The static input is switched by its data pointer alone. Without data, the descriptors of both
  // the static input and its weights are ignored, even if their shapes do not fit.
  const TensorDesc* st = stP ? stD : nullptr;
  const TensorDesc* Ws = stP ? WsD : nullptr;
  if ((contP && !contD) || (stP && (!stD || !WsD || !WsP))) return KL_STATUS_BAD_PARAM;
  // H is taken from the output record, and the rank test keeps a short record from supplying it.
  // check then holds the weights and Y to this value.
  const uint32_t H = Yd->rank >= 2 ? Yd->dims[1] : 0;
  if (KernelStatus s = check(kind, H, Xd, cont, st, Yd, WhD, bD, WxD, Ws)) return s;
  for (const TensorDesc* d : {Xd, Yd, WhD, bD, WxD, cont, st, Ws})
    if (d && (!descConsistent(d) || d->dataType != KL_DATA_FLOAT32)) return KL_STATUS_BAD_PARAM;
  const uint32_t D = Xd->dims[1], N = Xd->dims[2], T = Xd->dims[3], G = uint32_t(kind) * H;
  uint32_t need = 0;
  // Besides the size itself, this bounds N * T to 32 bits, which keeps the 64-bit product in the
  // next test from wrapping.
  if (workspaceSize(kind, nullptr, Xd, Yd, &need)) return KL_STATUS_BAD_PARAM;
  if (uint64_t(N) * T * G > INT32_MAX) return KL_STATUS_BAD_PARAM;
  // An empty output succeeds before the data pointers are tested, so they may be null in that
  // case.
  if (Yd->count == 0) return KL_STATUS_SUCCESS;
  if (!Xp || !WhP || !bP || !WxP || !Yp || !workspace) return KL_STATUS_BAD_PARAM;

  const float* X = static_cast<const float*>(Xp);
  const float* Wh = static_cast<const float*>(WhP);
  const float* bias = static_cast<const float*>(bP);
  const float* Wx = static_cast<const float*>(WxP);
  const float* contF = static_cast<const float*>(contP);
  float* Y = static_cast<float*>(Yp);
  const size_t NH = size_t(N) * H, NG = size_t(N) * G, NTH = size_t(N) * T * H;
  void* gemmWs = workspace;
  // The float buffers start right behind the scratch, so gemmBytes must get the same arguments
  // here as in workspaceSize.
  float* f = reinterpret_cast<float*>(static_cast<char*>(workspace) + gemmBytes(N, T, G, D, H));
  float* cells = nullptr;
  float* gates;
  float* recur = nullptr;
  if (kind == kLstm) {
    cells = f;
    gates = cells + NTH;
  } else {
    gates = f;
    recur = gates + 6 * NTH;
  }
  // The static projection follows the gate buffers, then come the previous states. For LSTM the
  // previous cells have 2*N*H reserved ahead of the previous outputs. GRU has no cell state, so
  // its cprev and hprev are the same address and cprev must not be written.
  float* stat = (kind == kLstm ? gates + 8 * NTH : recur + size_t(N) * T * G);
  float* cprev = stat + NG;
  float* hprev = kind == kLstm ? cprev + 2 * NH : cprev;

  const int rows = int(N * T);
  // The zero beta overwrites whatever the workspace held. Row t * N + n of gates receives the G
  // input projections of sequence n at step t, and the bias is then added to each row.
  sgemmTransB(1, rows, int(G), int(D), 1.0f, int(D), X, int(D), Wx, gemmWs, 0.0f, int(G), gates);
  matAddRowVector(0, rows, int(G), int(G), 1.0f, bias, 1.0f, gates);
  // The static input does not vary with time, so it is projected once and added to the gates at
  // every step.
  if (st) {
    sgemmTransB(1, int(N), int(G), int(D), 1.0f, int(D), static_cast<const float*>(stP), int(D),
                static_cast<const float*>(WsP), gemmWs, 0.0f, int(G), stat);
  }
  for (uint32_t t = 0; t < T; ++t) {
    float* a = gates + size_t(t) * NG;
    if (st) vecAdd(uint32_t(NG), a, stat, a);
    for (uint32_t n = 0; n < N; ++n) {
      // State is carried over only after the first step and where the marker is positive. Without
      // markers each sequence runs through all T steps, and at t = 0 the state is zero whatever
      // the marker says.
      const bool keep = t > 0 && (!contF || contF[size_t(t) * N + n] > 0.0f);
      float* hp = hprev + size_t(n) * H;
      float* cp = cprev + size_t(n) * H;
      if (keep) {
        // The previous output is read back from Y, so Y must stay intact during the loop. With N =
        // 2, H = 3, t = 1 and n = 1 the copy starts at float (0 * 2 + 1) * 3 = 3. Gathering the
        // rows in hprev lets one product serve the batch even when some sequences restart.
        std::memcpy(hp, Y + (size_t(t - 1) * N + n) * H, sizeof(float) * H);
        if (kind == kLstm) std::memcpy(cp, cells + (size_t(t - 1) * N + n) * H, sizeof(float) * H);
      } else {
        std::memset(hp, 0, sizeof(float) * H);
        if (kind == kLstm) std::memset(cp, 0, sizeof(float) * H);
      }
    }
    if (kind == kLstm) {
      // Beta 1 adds the recurrent projection onto the input terms already in a.
      sgemmTransB(1, int(N), int(G), int(H), 1.0f, int(H), hprev, int(H), Wh, gemmWs, 1.0f, int(G),
                  a);
      for (uint32_t n = 0; n < N; ++n) {
        float* g = a + size_t(n) * G;
        float* c = cells + (size_t(t) * N + n) * H;
        float* y = Y + (size_t(t) * N + n) * H;
        const float* cp = cprev + size_t(n) * H;
        for (uint32_t u = 0; u < H; ++u) {
          const float i = sigmoid(g[u]), fg = sigmoid(g[H + u]), o = sigmoid(g[2 * H + u]);
          const float cand = tanhf64(g[3 * H + u]);
          // The activations replace the raw sums in place, so all four sums of unit u must be read
          // before this line. Slices lie H apart in the order input, forget, output, candidate.
          g[u] = i, g[H + u] = fg, g[2 * H + u] = o, g[3 * H + u] = cand;
          c[u] = cp[u] * fg + cand * i;
          y[u] = static_cast<float>(static_cast<double>(o) * std::tanh(static_cast<double>(c[u])));
        }
      }
    } else {
      float* b = recur + size_t(t) * NG;
      // Beta 0 keeps the recurrent terms in a buffer of their own, because the third slice must be
      // scaled by the reset gate before it joins its input term.
      sgemmTransB(1, int(N), int(G), int(H), 1.0f, int(H), hprev, int(H), Wh, gemmWs, 0.0f, int(G),
                  b);
      for (uint32_t n = 0; n < N; ++n) {
        float* g = a + size_t(n) * G;
        const float* r = b + size_t(n) * G;
        const float* hp = hprev + size_t(n) * H;
        float* y = Y + (size_t(t) * N + n) * H;
        for (uint32_t u = 0; u < H; ++u) {
          const float z = sigmoid(g[u] + r[u]);
          const float rs = sigmoid(g[H + u] + r[H + u]);
          const float m = tanhf64(g[2 * H + u] + rs * r[2 * H + u]);
          g[u] = z, g[H + u] = rs, g[2 * H + u] = m;
          // z weights the old state: z = 1 keeps hp unchanged and z = 0 takes the candidate m
          // alone.
          y[u] = m * (1.0f - z) + z * hp[u];
        }
      }
    }
  }
  return KL_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

// Emits the four C entry points of one layer, with the kind fixed at expansion. The workspace
// query ignores its two unnamed descriptors, since the size follows from X and Y alone.
#define KL_RECURRENT_DEFINE(name, kind)                                                           \
  KernelStatus kl_##name##_output_shape(uint32_t H, const TensorDesc* X, uint32_t* out_rank,      \
                                        uint32_t* out_dims) {                                     \
    return outputShape(H, X, out_rank, out_dims);                                                 \
  }                                                                                               \
  KernelStatus kl_##name##_check(uint32_t H, const TensorDesc* X, const TensorDesc* cont,         \
                                 const TensorDesc* static_input, const TensorDesc* Y,             \
                                 const TensorDesc* Wh, const TensorDesc* bias,                    \
                                 const TensorDesc* Wx, const TensorDesc* Ws) {                    \
    return check(kind, H, X, cont, static_input, Y, Wh, bias, Wx, Ws);                            \
  }                                                                                               \
  KernelStatus kl_##name##_workspace_size(const KernelHandle* handle, const TensorDesc* X,        \
                                          const TensorDesc*, const TensorDesc*,                   \
                                          const TensorDesc* Y, uint32_t* bytes) {                 \
    return workspaceSize(kind, handle, X, Y, bytes);                                              \
  }                                                                                               \
  KernelStatus kl_##name##_forward(                                                               \
      KernelHandle*, const TensorDesc* X_desc, const void* X_data, const TensorDesc* cont_desc,   \
      const void* cont_data, const TensorDesc* static_desc, const void* static_data,              \
      const TensorDesc* Wh_desc, const void* Wh_data, const TensorDesc* bias_desc,                \
      const void* bias_data, const TensorDesc* Wx_desc, const void* Wx_data,                      \
      const TensorDesc* Ws_desc, const void* Ws_data, const TensorDesc* Y_desc, void* Y_data,     \
      void* workspace) {                                                                          \
    return forward(kind, X_desc, X_data, cont_desc, cont_data, static_desc, static_data, Wh_desc, \
                   Wh_data, bias_desc, bias_data, Wx_desc, Wx_data, Ws_desc, Ws_data, Y_desc,     \
                   Y_data, workspace);                                                            \
  }

KL_RECURRENT_DEFINE(sllstm, kLstm)
KL_RECURRENT_DEFINE(slgrnn, kGru)

}  // extern "C"
