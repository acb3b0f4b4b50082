// Fully-connected kernels. Each step multiplies a block of up to 32 outputs by 4 inputs with
// the block's weights laid out input-major, so one step reads 4 * B consecutive floats.
#include "kl/fc_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ov/neon.h"

namespace {

// Multiplies a weight matrix by one input vector. fcPackWeights reorders the weights once into
// blocks of 32, 16, 8 or 4 outputs, with both dimensions rounded up to multiples of four by zeros.
// The kernels then pad the input to match, clear the accumulators and run fcBlockKernel, in one
// thread or as pool tasks. Packing and multiplying must cut the outputs into the same blocks, so
// both use blockWidth, and the threaded kernel splits at multiples of 32 only.
inline int32_t round4(int32_t v) { return (v + 3) & ~3; }

// Width of the next block at output `start` of a range of `total` outputs (a multiple of 4).
inline int32_t blockWidth(int32_t total, int32_t start) {
  // A total of 44 is cut into 32, 8 and 4. A range that starts at a multiple of 32 and ends at the
  // total, or at another multiple of 32, gets the same cuts.
  const int32_t left = total - start;
  return left >= 32 ? 32 : left >= 16 ? 16 : left >= 8 ? 8 : 4;
}

template <int B>
void blockProduct(int32_t Kp, const float* x, const float* w, float* acc) {
  constexpr int V = B / 4;
  float32x4_t a[V];
#pragma GCC unroll 8
  // The products are added to what acc already holds, so callers clear it first.
  for (int v = 0; v < V; ++v) a[v] = vld1q_f32(acc + 4 * v);
  for (int32_t k = 0; k < Kp; k += 4) {
    const float32x4_t xv = vld1q_f32(x + k);
    // The B weights of input k are consecutive, followed by those of k + 1, k + 2 and k + 3.
    const float* wk = w + static_cast<ptrdiff_t>(k) * B;
    // Input k+l taken from its lane (a lane-operand multiply-accumulate on ARM), applied to
    // every accumulator in ascending k.
    const float32x2_t xlo = vget_low_f32(xv), xhi = vget_high_f32(xv);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) a[v] = ov_vmlaq_lane_f32(a[v], vld1q_f32(wk + 4 * v), xlo, 0);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) a[v] = ov_vmlaq_lane_f32(a[v], vld1q_f32(wk + B + 4 * v), xlo, 1);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v)
      a[v] = ov_vmlaq_lane_f32(a[v], vld1q_f32(wk + 2 * B + 4 * v), xhi, 0);
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v)
      a[v] = ov_vmlaq_lane_f32(a[v], vld1q_f32(wk + 3 * B + 4 * v), xhi, 1);
  }
#pragma GCC unroll 8
  for (int v = 0; v < V; ++v) vst1q_f32(acc + 4 * v, a[v]);
}

}  // namespace

// Size in bytes: N = 5 and K = 3 give 8 * 4 * 4 = 128.
int32_t fcPackedWeightSize(int32_t N, int32_t K) { return round4(N) * round4(K) * 4; }

void fcPackWeights(int32_t N, int32_t K, const float* weights, float* packed) {
  const int32_t Np = round4(N), Kp = round4(K);
  for (int32_t b = 0; b < Np;) {
    const int32_t B = blockWidth(Np, b);
    // The blocks before output b hold b * Kp floats, whatever their widths.
    float* blk = packed + static_cast<ptrdiff_t>(b) * Kp;
    for (int32_t o = b; o < b + B; ++o)
      for (int32_t k = 0; k < Kp; ++k)
        blk[static_cast<ptrdiff_t>(k) * B + (o - b)] =
            (o < N && k < K) ? weights[static_cast<ptrdiff_t>(o) * K + k] : 0.0f;
    b += B;
  }
}

// outputs must be a multiple of 4, since the narrowest block still writes four accumulators.
void fcBlockKernel(int32_t outputs, int32_t Kp, const float* x, const float* packed, float* acc) {
  for (int32_t b = 0; b < outputs;) {
    const int32_t B = blockWidth(outputs, b);
    const float* w = packed + static_cast<ptrdiff_t>(b) * Kp;
    switch (B) {
      case 32:
        blockProduct<32>(Kp, x, w, acc + b);
        break;
      case 16:
        blockProduct<16>(Kp, x, w, acc + b);
        break;
      case 8:
        blockProduct<8>(Kp, x, w, acc + b);
        break;
      default:
        blockProduct<4>(Kp, x, w, acc + b);
        break;
    }
    b += B;
  }
}

uint32_t fcWorkspaceSize(void*, int32_t T, int32_t N, int32_t K) {
  const uint32_t Np = static_cast<uint32_t>(round4(N)), Kp = static_cast<uint32_t>(round4(K));
  // Accumulators, then the padded input if K needs one, then the task records. N = 10, K = 6 and T
  // = 1 give 48 + 32 = 80 bytes.
  uint32_t size = 4 * Np;
  if (K % 4 != 0) size += 4 * Kp;
  if (T > 1) size += static_cast<uint32_t>(sizeof(FcTaskRecord)) * static_cast<uint32_t>(T);
  return size;
}

namespace {

// Pads the input into the workspace when K is not a multiple of 4; returns the input to use and
// advances ws past the copy.
const float* padInput(int32_t K, const float* input, float*& ws) {
  if (K % 4 == 0) return input;
  const int32_t Kp = round4(K);
  std::memcpy(ws, input, static_cast<size_t>(K) * sizeof(float));
  std::memset(ws + K, 0, static_cast<size_t>(Kp - K) * sizeof(float));
  const float* x = ws;
  ws += Kp;
  return x;
}

}  // namespace

void fcKernel(int32_t N, int32_t K, float, const float* packed, const float* input, float,
              float* output, void* workspace) {
  const int32_t Np = round4(N), Kp = round4(K);
  float* ws = static_cast<float*>(workspace);
  const float* x = padInput(K, input, ws);
  std::memset(ws, 0, static_cast<size_t>(Np) * sizeof(float));
  fcBlockKernel(Np, Kp, x, packed, ws);
  std::memcpy(output, ws, static_cast<size_t>(N) * sizeof(float));
}

void fcTask(void* record, uint32_t) {
  const FcTaskRecord* r = static_cast<const FcTaskRecord*>(record);
  std::memset(r->block, 0, static_cast<size_t>(r->blockOutputs) * sizeof(float));
  fcBlockKernel(r->blockOutputs, r->Kp, r->input, r->packed, r->block);
  // block is output itself when N is a multiple of 4; otherwise just the real outputs are copied,
  // without the padding.
  if (r->block != r->output)
    std::memcpy(r->output, r->block, static_cast<size_t>(r->realOutputs) * sizeof(float));
}

void fcKernelMt(KernelThreadPool* pool, int32_t T, int32_t N, int32_t K, float alpha,
                const float* packed, const float* input, float beta, float* output,
                void* workspace) {
  const int32_t Np = round4(N), Kp = round4(K);
  float* ws = static_cast<float*>(workspace);
  const float* x = padInput(K, input, ws);
  float* block = output;
  // Blocks write whole groups of four, which would run past output here, so they go to the
  // workspace first.
  if (N % 4 != 0) {
    block = ws;
    ws += Np;
  }
  FcTaskRecord* rec = reinterpret_cast<FcTaskRecord*>(ws);
  const int32_t blocks = (Np + 31) / 32;
  // The first r tasks take one block more. With N = 100 and T = 3 there are 4 blocks and the
  // widths are 64, 32 and 4.
  const int32_t q = blocks / T, r = blocks % T;
  int32_t first = 0;
  bool queued = false;
  for (int32_t t = 0; t < T && first < Np; ++t) {
    const int32_t width = std::min((t < r ? q + 1 : q) * 32, Np - first);
    // With more threads than blocks q is 0, so tasks from r on would be empty.
    if (width <= 0) break;
    rec[t] = FcTaskRecord{std::min(width, N - first),
                          width,
                          Kp,
                          x,
                          block + first,
                          packed + static_cast<ptrdiff_t>(first) * Kp,
                          alpha,
                          beta,
                          output + first};
    add_task(pool, fcTask, &rec[t]);
    queued = true;
    first += width;
  }
  if (!queued) return;
  threadPoolRun(pool);
  // The tasks read their records and the padded input from the workspace, so it must stay
  // untouched until they finish.
  threadPoolWait(pool);
}
