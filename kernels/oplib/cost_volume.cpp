// BTCostVolume.
#include "kl/cost_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "op_util.h"

using namespace kl::detail;

struct BTCostVolumeDesc {
  int32_t min_disparity;
  uint32_t disparity_num;
  uint32_t step_w;
  uint32_t step_h;
  uint32_t accumulate;
  float sobel_weight;
  float image_weight;
  uint32_t cost_domain_type;
};

namespace {

struct Geometry {
  uint64_t W, H, Wout, Hout, D;
};

// Extents of the output grid; false for steps or a disparity count of 0 (no grid, or a
// division by zero) and sizes that a descriptor cannot hold.
bool geometry(const BTCostVolumeDesc* d, const TensorDesc* in, Geometry* g) {
  if (d->step_w == 0 || d->step_h == 0 || d->disparity_num == 0) return false;
  g->W = dim4(in, 0);
  g->H = dim4(in, 1);
  g->Wout = (g->W + d->step_w - 1) / d->step_w;
  g->Hout = (g->H + d->step_h - 1) / d->step_h;
  g->D = d->disparity_num;
  return countFits(g->Wout, g->Hout, g->D, dim4(in, 3)) && g->W <= INT32_MAX;
}

uint64_t workspaceBytes(const Geometry& g) {
  return g.W * (2 * g.H + 20) + 1024 +
         2 * (g.Wout * g.D * (g.Hout + 6) + 16 * (g.Wout + 2) * (g.D + 17));
}

uint8_t toGrey(double v) {
  if (!(v >= 0.0)) return 0;  // NaN as well
  if (v > 255.0) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

extern "C" {

KernelStatus kl_bt_cost_volume_desc_create(BTCostVolumeDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<BTCostVolumeDesc*>(std::malloc(sizeof(BTCostVolumeDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *d = {0, 0, 1, 1, 0, 1.0f, 0.0f, 0};
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_desc_destroy(BTCostVolumeDesc* desc) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_desc_set(BTCostVolumeDesc* desc, int32_t min_disparity,
                                        uint32_t disparity_num, uint32_t step_w, uint32_t step_h,
                                        uint32_t accumulate, uint32_t type) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->min_disparity = min_disparity;
  desc->disparity_num = disparity_num;
  desc->step_w = step_w;
  desc->step_h = step_h;
  desc->accumulate = accumulate;
  desc->cost_domain_type = type;
  switch (type) {
    case 0:
      desc->sobel_weight = 1.0f, desc->image_weight = 0.0f;
      break;
    case 1:
      desc->sobel_weight = 0.0f, desc->image_weight = 1.0f;
      break;
    case 2:
      desc->sobel_weight = 1.0f, desc->image_weight = 0.25f;
      break;
    default:
      return KL_STATUS_BAD_PARAM;
  }
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_output_shape(const BTCostVolumeDesc* desc, const TensorDesc* input,
                                            uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input || input->rank != 4) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = 4;
  if (!out_dims) return KL_STATUS_SUCCESS;
  Geometry g;
  if (!geometry(desc, input, &g)) return KL_STATUS_BAD_PARAM;
  out_dims[0] = uint32_t(g.Wout);
  out_dims[1] = uint32_t(g.Hout);
  out_dims[2] = uint32_t(g.D);
  out_dims[3] = input->dims[3];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_check(const BTCostVolumeDesc* desc, const TensorDesc* input,
                                     const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT64 && input->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || output->rank != 4 || input->dims[3] != output->dims[3])
    return KL_STATUS_BAD_PARAM;
  if (input->dims[2] != 1 && input->dims[2] != 3) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_workspace_size(const KernelHandle* handle, const TensorDesc* input,
                                              const TensorDesc* output,
                                              const BTCostVolumeDesc* desc, uint32_t* bytes) {
  if (!handle || !input || !output || !desc || !bytes) return KL_STATUS_BAD_PARAM;
  Geometry g;
  if (!geometry(desc, input, &g)) return KL_STATUS_BAD_PARAM;
  const uint64_t b = workspaceBytes(g);
  if (b > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  *bytes = uint32_t(b);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bt_cost_volume_forward(KernelHandle* /*handle*/, const float* /*alpha*/,
                                       const TensorDesc* inDesc, const void* leftData,
                                       const void* rightData, const BTCostVolumeDesc* desc,
                                       uint32_t /*workspaceBytes*/, void* workspace,
                                       const float* /*beta*/, const TensorDesc* outDesc,
                                       void* outData) {
  if (!inDesc || !desc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (kl_bt_cost_volume_check(desc, inDesc, outDesc) || !descConsistent(inDesc) ||
      !descConsistent(outDesc) || outDesc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  Geometry g;
  if (!geometry(desc, inDesc, &g) || workspaceBytes(g) > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  // The volume is written by the shape rule's extents.
  if (outDesc->dims[0] != g.Wout || outDesc->dims[1] != g.Hout || outDesc->dims[2] != g.D)
    return KL_STATUS_BAD_PARAM;
  if (inDesc->count == 0) return KL_STATUS_SUCCESS;
  if (!leftData || !rightData || !outData || !workspace) return KL_STATUS_BAD_PARAM;

  const size_t W = g.W, H = g.H, Wout = g.Wout, Hout = g.Hout, D = g.D, C = inDesc->dims[2];
  const size_t N = inDesc->dims[3];
  const size_t rowCells = Wout * D;
  // Workspace: the aggregated volume, four rows of horizontal sums, one row of pixel costs
  // (all 16-bit), then the two grey images and four byte rows.
  int16_t* volume = static_cast<int16_t*>(workspace);
  int16_t* ring = volume + Hout * rowCells;
  int16_t* cost = ring + 4 * rowCells;
  uint8_t* greyL = reinterpret_cast<uint8_t*>(cost + rowCells);
  uint8_t* greyR = greyL + H * W;
  uint8_t* prefL = greyR + H * W;
  uint8_t* prefR = prefL + W;
  uint8_t* vmin = prefR + W;
  uint8_t* vmax = vmin + W;

  uint8_t tab[2304];
  const float sw = desc->sobel_weight, iw = desc->image_weight;
  const int32_t xStep = desc->accumulate ? 1 : int32_t(desc->step_w);
  const int64_t minD = desc->min_disparity;

  auto sobelRow = [&](const uint8_t* img, size_t Y, uint8_t* dst) {
    const size_t Ya = Y == 0 ? Y : Y - 1, Yb = Y + 1 >= H ? Y : Y + 1;
    const uint8_t* r = img + Y * W;
    const uint8_t* a = img + Ya * W;
    const uint8_t* b = img + Yb * W;
    dst[0] = 63;
    dst[W - 1] = 63;
    for (size_t x = 1; x + 1 < W; ++x) {
      const int s = 2 * (r[x + 1] - r[x - 1]) + a[x + 1] - a[x - 1] + b[x + 1] - b[x - 1];
      dst[x] = tab[s + 1024];
    }
  };
  // One pass of pixel costs over a left and a right row, weighted into the cost row.
  auto pass = [&](const uint8_t* u, const uint8_t* v, float weight, int maxCost) {
    for (size_t x = 0; x < W; ++x) {
      const int c = v[x];
      const int l = x > 0 ? (c + v[x - 1]) >> 1 : c;
      const int rr = x + 1 < W ? (c + v[x + 1]) >> 1 : c;
      vmin[x] = uint8_t(std::min({c, l, rr}));
      vmax[x] = uint8_t(std::max({c, l, rr}));
    }
    const float worst = float(maxCost) * weight;
    for (size_t x = 0; x < W; x += size_t(xStep)) {
      const int uc = u[x];
      const int ul = x > 0 ? (uc + u[x - 1]) >> 1 : uc;
      const int ur = x + 1 < W ? (uc + u[x + 1]) >> 1 : uc;
      const int umin = std::min({uc, ul, ur}), umax = std::max({uc, ul, ur});
      int16_t* cell = cost + (x / desc->step_w) * D;
      for (size_t k = 0; k < D; ++k) {
        const int64_t xr = int64_t(x) - (minD + int64_t(k));
        float add;
        if (xr < 0 || xr >= int64_t(W)) {
          add = worst;
        } else {
          const int vv = v[xr];
          const int c1 = std::max({0, vv - umax, umin - vv});
          const int c2 = std::max({0, uc - vmax[xr], vmin[xr] - uc});
          add = float(std::min(c1, c2)) * weight;
        }
        cell[k] = int16_t(int32_t(float(cell[k]) + add));
      }
    }
  };
  auto gridRow = [&](size_t k) {
    const size_t Y = k * desc->step_h;
    std::memset(cost, 0, sizeof(int16_t) * rowCells);
    sobelRow(greyL, Y, prefL);
    sobelRow(greyR, Y, prefR);
    pass(prefL, prefR, sw, 126);
    pass(greyL + Y * W, greyR + Y * W, iw, 255);
    int16_t* h = ring + (std::min(k, Hout - 1) % 4) * rowCells;
    for (size_t x = 0; x < Wout; ++x) {
      const int16_t* a = cost + (x > 0 ? x - 1 : 0) * D;
      const int16_t* b = cost + x * D;
      const int16_t* c = cost + std::min(x + 1, Wout - 1) * D;
      for (size_t d = 0; d < D; ++d) h[x * D + d] = int16_t(a[d] + b[d] + c[d]);
    }
  };
  auto hrow = [&](size_t r) { return ring + (std::min(r, Hout - 1) % 4) * rowCells; };

  const float* L = static_cast<const float*>(leftData);
  const float* R = static_cast<const float*>(rightData);
  float* out = static_cast<float*>(outData);
  for (size_t n = 0; n < N; ++n) {
    const float* l = L + n * W * H * C;
    const float* r = R + n * W * H * C;
    for (size_t i = 0; i < W * H; ++i) {
      if (C == 1) {
        greyL[i] = toGrey(l[i]);
        greyR[i] = toGrey(r[i]);
      } else {
        const float* p = l + 3 * i;
        const float* q = r + 3 * i;
        greyL[i] = toGrey(float(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
        greyR[i] = toGrey(float(0.114 * q[0] + 0.587 * q[1] + 0.299 * q[2]));
      }
    }
    for (int i = 0; i < 2304; ++i) tab[i] = uint8_t(std::min(std::max(i - 1024, -63), 63) + 63);
    for (size_t y = 0; y < Hout; ++y) {
      if (y == 0) {
        gridRow(0);
        if (Hout > 1) gridRow(1);
      } else if (y + 1 < Hout) {
        gridRow(y + 1);
      }
      int16_t* o = volume + y * rowCells;
      if (y == 0) {
        const int16_t* h0 = hrow(0);
        const int16_t* h1 = hrow(1);
        for (size_t i = 0; i < rowCells; ++i) o[i] = int16_t(2 * h0[i] + h1[i]);
      } else {
        const int16_t* prev = o - rowCells;
        const int16_t* add = hrow(std::min(y + 1, Hout - 1));
        const int16_t* sub = hrow(y >= 2 ? y - 2 : 0);
        for (size_t i = 0; i < rowCells; ++i) o[i] = int16_t(prev[i] + add[i] - sub[i]);
      }
    }
    float* ob = out + n * Wout * Hout * D;
    for (size_t y = 0; y < Hout; ++y)
      for (size_t x = 0; x < Wout; ++x)
        for (size_t d = 0; d < D; ++d)
          ob[(d * Hout + y) * Wout + x] = float(volume[(y * Wout + x) * D + d]);
  }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
