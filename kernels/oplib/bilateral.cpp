// Slicing family (shapes and checks) and AdaptiveBilateralSliceApply.
#include "kl/bilateral.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "op_util.h"

using namespace kl::detail;

// Describes and validates the slicing of coefficients out of a bilateral grid, and computes the
// adaptive variant on the CPU. A SlicingDesc is allocated by its create call, filled by one of the
// setters and then read by the shape and check functions, which touch no tensor data. The adaptive
// forward has a descriptor of its own, validates the tensors again, then interpolates an affine
// matrix from the grid for each pixel and applies it to the input channels. Dimensions run width,
// height, channels, images, with width varying fastest in memory.
struct SlicingDesc {
  uint32_t coefficient_len;
  int32_t depth_d;
  float scale_x;
  float scale_y;
  int32_t offset_x;
  int32_t offset_y;
  int32_t offset_z;
  uint8_t has_offset;
};

struct AdaptiveBilateralSliceApplyDesc {
  uint32_t gd;
};

namespace {

bool sliceType(DataTypeCode t) { return isFloatType(t); }

// Index of a cell along an axis of n cells; NaN and out-of-range values land on the border.
int32_t clampCell(double v, int32_t n) {
  // The negated test is also true for NaN. Both bounds are tested before the cast, because
  // converting an out-of-range double to int32_t is undefined. With n = 8, -1 gives 0 and 9 gives
  // 7; n must be at least 1, or the upper bound itself would be -1.
  if (!(v > 0.0)) return 0;
  if (v > double(n - 1)) return n - 1;
  return int32_t(v);
}

}  // namespace

extern "C" {

// The caller owns the result and releases it with kl_slicing_desc_destroy. When allocation fails,
// *out is left as it was.
KernelStatus kl_slicing_desc_create(SlicingDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<SlicingDesc*>(std::malloc(sizeof(SlicingDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *d = {1, -1, -1.0f, -1.0f, 0, 0, 0, 0};
  *out = d;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_slicing_desc_destroy(SlicingDesc* desc) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

// Stores the values unchecked and leaves has_offset alone; a coefficient_len of 0 is turned down
// later by the checks.
KernelStatus kl_slicing_desc_set(SlicingDesc* desc, uint32_t coefficient_len, int32_t depth_d,
                                 float scale_x, float scale_y, int32_t offset_x, int32_t offset_y,
                                 int32_t offset_z) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->coefficient_len = coefficient_len;
  desc->depth_d = depth_d;
  desc->scale_x = scale_x;
  desc->scale_y = scale_y;
  desc->offset_x = offset_x;
  desc->offset_y = offset_y;
  desc->offset_z = offset_z;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bilateral_slicing_desc_set(SlicingDesc* desc, uint32_t coefficient_len) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->coefficient_len = coefficient_len;
  return KL_STATUS_SUCCESS;
}

// coefficient_count is the count with the offset column included, C(C+1) for C input channels.
// Without an offset that column is taken off: for C = 3, 12 becomes 9. The subtraction is
// unsigned, so coefficient_count has to be at least C.
KernelStatus kl_bilateral_slice_apply_desc_set(SlicingDesc* desc, const TensorDesc* input,
                                               uint32_t coefficient_count, uint8_t has_offset) {
  if (!desc || !input) return KL_STATUS_BAD_PARAM;
  desc->has_offset = has_offset;
  desc->coefficient_len = has_offset ? coefficient_count : coefficient_count - dim4(input, 2);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_slicing_output_shape(const SlicingDesc* desc, const TensorDesc* guide,
                                     uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !guide) return KL_STATUS_BAD_PARAM;
  // Both outputs are optional: a null out_dims makes this a query for the rank alone. Otherwise
  // four extents are written whatever the rank, so out_dims needs room for four.
  if (out_rank) *out_rank = guide->rank;
  if (!out_dims) return KL_STATUS_SUCCESS;
  out_dims[0] = dim4(guide, 0);
  out_dims[1] = dim4(guide, 1);
  out_dims[2] = desc->coefficient_len;
  out_dims[3] = dim4(guide, 3);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_bilateral_slice_apply_output_shape(const SlicingDesc* desc, const TensorDesc* guide,
                                                   const TensorDesc* input, uint32_t* out_rank,
                                                   uint32_t* out_dims) {
  if (!desc || !guide || !input) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = guide->rank;
  if (!out_dims) return KL_STATUS_SUCCESS;
  out_dims[0] = dim4(guide, 0);
  out_dims[1] = dim4(guide, 1);
  out_dims[2] = dim4(input, 2);
  out_dims[3] = dim4(guide, 3);
  return KL_STATUS_SUCCESS;
}

// Shared by the two slicing checks; the bilateral flag lifts just the demand that the grid be rank
// 4. Guide and output must agree in width, height and image count, while the output's channel
// count comes from the descriptor.
static KernelStatus slicingCheck(const SlicingDesc* desc, const TensorDesc* guide,
                                 const TensorDesc* grid, const TensorDesc* output, bool bilateral) {
  if (!desc || !grid || !output || !guide) return KL_STATUS_BAD_PARAM;
  if (!sliceType(grid->dataType) || output->dataType != grid->dataType ||
      guide->dataType != grid->dataType)
    return KL_STATUS_BAD_PARAM;
  if (dim4(guide, 0) != dim4(output, 0) || dim4(guide, 1) != dim4(output, 1) ||
      dim4(guide, 3) != dim4(output, 3) || desc->coefficient_len != dim4(output, 2))
    return KL_STATUS_BAD_PARAM;
  if (guide->rank != 4 || output->rank != 4 || (!bilateral && grid->rank != 4))
    return KL_STATUS_BAD_PARAM;
  // The zero test has to come before the remainder, which would otherwise divide by zero. The
  // grid's channel dimension holds whole sets of coefficients: 96 planes with a coefficient_len of
  // 12 make 8 depth cells.
  if (desc->coefficient_len == 0 || dim4(grid, 2) % desc->coefficient_len != 0)
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_slicing_check(const SlicingDesc* desc, const TensorDesc* guide,
                              const TensorDesc* grid, const TensorDesc* output) {
  return slicingCheck(desc, guide, grid, output, false);
}

KernelStatus kl_bilateral_slicing_check(const SlicingDesc* desc, const TensorDesc* guide,
                                        const TensorDesc* grid, const TensorDesc* output) {
  return slicingCheck(desc, guide, grid, output, true);
}

KernelStatus kl_bilateral_slice_apply_check(const SlicingDesc* desc, const TensorDesc* guide,
                                            const TensorDesc* grid, const TensorDesc* input,
                                            const TensorDesc* output) {
  if (!desc || !guide || !grid || !output || !input) return KL_STATUS_BAD_PARAM;
  const DataTypeCode t = output->dataType;
  if (!sliceType(t) || guide->dataType != t || grid->dataType != t || input->dataType != t)
    return KL_STATUS_BAD_PARAM;
  if (dim4(guide, 0) != dim4(output, 0) || dim4(guide, 1) != dim4(output, 1) ||
      dim4(input, 0) != dim4(output, 0) || dim4(input, 1) != dim4(output, 1) ||
      dim4(input, 2) != dim4(output, 2) || dim4(guide, 3) != dim4(output, 3))
    return KL_STATUS_BAD_PARAM;
  if (guide->rank != 4 || grid->rank != 4 || input->rank != 4 || output->rank != 4)
    return KL_STATUS_BAD_PARAM;
  if (desc->coefficient_len == 0 || dim4(grid, 2) % desc->coefficient_len != 0)
    return KL_STATUS_BAD_PARAM;
  // An affine matrix for C channels has C * C entries, plus C more with an offset: 9 or 12 for C =
  // 3. The products are 64-bit because C = 65536 would wrap C * C to 0 in 32 bits.
  const uint64_t C = dim4(output, 2);
  if (uint64_t(desc->coefficient_len) != (desc->has_offset ? C * (C + 1) : C * C))
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Zeroed memory leaves gd at 0, which the forward rejects for a non-empty output, so the setter
// has to run first.
KernelStatus kl_adaptive_bilateral_slice_apply_desc_create(AdaptiveBilateralSliceApplyDesc** out) {
  if (!out) return KL_STATUS_BAD_PARAM;
  auto* d = static_cast<AdaptiveBilateralSliceApplyDesc*>(
      std::calloc(1, sizeof(AdaptiveBilateralSliceApplyDesc)));
  if (!d) return KL_STATUS_ALLOC_FAILED;
  *out = d;
  return KL_STATUS_SUCCESS;
}

// Accepts null and reports success, unlike kl_slicing_desc_destroy.
KernelStatus kl_adaptive_bilateral_slice_apply_desc_destroy(AdaptiveBilateralSliceApplyDesc* desc) {
  std::free(desc);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_adaptive_bilateral_slice_apply_desc_set(AdaptiveBilateralSliceApplyDesc* desc,
                                                        uint32_t gd) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->gd = gd;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_adaptive_bilateral_slice_apply_output_shape(
    const AdaptiveBilateralSliceApplyDesc* desc, const TensorDesc* input, uint32_t* out_rank,
    uint32_t* out_dims) {
  if (!desc || !input || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  for (uint32_t i = 0; i < 4; ++i) out_dims[i] = dim4(input, i);
  return KL_STATUS_SUCCESS;
}

// Looks at the grid pointer but not at the grid's shape, nor at the output's data type; the
// forward tests those itself.
KernelStatus kl_adaptive_bilateral_slice_apply_check(const TensorDesc* grid,
                                                     const TensorDesc* input,
                                                     const TensorDesc* output) {
  if (!grid || !input || !output) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  for (int i = 0; i < 4; ++i)
    if (input->dims[i] != output->dims[i]) return KL_STATUS_BAD_PARAM;
  if (input->dataType != KL_DATA_FLOAT32) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_adaptive_bilateral_slice_apply_forward_check(
    const KernelHandle* handle, const AdaptiveBilateralSliceApplyDesc* desc, const TensorDesc* grid,
    const TensorDesc* input, const TensorDesc* output) {
  if (!handle || !desc || !grid || !input || !output) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

// Runs on the calling thread. There are no descriptors for guide, offset and scale, so their sizes
// are the caller's duty: one guide value per pixel of each image, and one offset and one scale per
// grid column (gw * gh) of each image.
KernelStatus kl_adaptive_bilateral_slice_apply_forward(
    KernelHandle* /*handle*/, const AdaptiveBilateralSliceApplyDesc* desc,
    const TensorDesc* grid_desc, const TensorDesc* inDesc, const void* gridData,
    const void* guideData, const void* offsetData, const void* scaleData, const void* inputData,
    const TensorDesc* outDesc, void* outputData) {
  if (!desc || !grid_desc || !inDesc || !outDesc) return KL_STATUS_BAD_PARAM;
  if (kl_adaptive_bilateral_slice_apply_check(grid_desc, inDesc, outDesc) ||
      !descConsistent(inDesc) || !descConsistent(outDesc) || outDesc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  const uint32_t W = inDesc->dims[0], H = inDesc->dims[1], C = inDesc->dims[2], N = inDesc->dims[3];
  // The grid is indexed with C(C+1) coefficient planes of gd cells per image and its own
  // width and height: it must hold exactly that.
  const uint64_t planes = uint64_t(C) * (C + 1) * desc->gd;
  // With C = 3 and gd = 8 the grid needs 3 * 4 * 8 = 96 planes.
  if (!descConsistent(grid_desc) || grid_desc->rank != 4 || grid_desc->dims[2] != planes ||
      grid_desc->dims[3] != N || grid_desc->dataType != KL_DATA_FLOAT32)
    return KL_STATUS_BAD_PARAM;
  // Capped so that the conversion to a signed index type cannot turn negative.
  const int32_t gw = int32_t(std::min<uint32_t>(grid_desc->dims[0], INT32_MAX));
  const int32_t gh = int32_t(std::min<uint32_t>(grid_desc->dims[1], INT32_MAX));
  const int32_t gd = int32_t(std::min<uint32_t>(desc->gd, INT32_MAX));
  // An empty output succeeds before the grid extents and data pointers are looked at, so null data
  // is accepted in that case.
  if (outDesc->count == 0) return KL_STATUS_SUCCESS;
  if (gw < 1 || gh < 1 || gd < 1) return KL_STATUS_BAD_PARAM;
  if (!gridData || !guideData || !offsetData || !scaleData || !inputData || !outputData)
    return KL_STATUS_BAD_PARAM;
  const float* grid = static_cast<const float*>(gridData);
  const float* guide = static_cast<const float*>(guideData);
  const float* offs = static_cast<const float*>(offsetData);
  const float* scl = static_cast<const float*>(scaleData);
  const float* in = static_cast<const float*>(inputData);
  float* out = static_cast<float*>(outputData);
  // The output is cleared before the inputs are read, so its buffer must not overlap any of
  // theirs.
  for (size_t i = 0; i < outDesc->count; ++i) out[i] = 0.0f;

  const float sx = float(gw) / float(W), sy = float(gh) / float(H);
  const size_t gplane = size_t(gw) * gh, plane = size_t(W) * H;
  for (uint32_t b = 0; b < N; ++b)
    for (uint32_t c = 0; c < C; ++c)
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          // Pixel centres are mapped into grid units. For W = 8 and gw = 4, x = 3 gives fx = 3.5 *
          // 0.5 = 1.75 and gx0 = 1; the cells centred at 1.5 and 2.5 then weigh 0.75 and 0.25.
          const float fx = (float(x) + 0.5f) * sx, fy = (float(y) + 0.5f) * sy;
          const int64_t gx0 = int64_t(std::floor(fx - 0.5f)), gy0 = int64_t(std::floor(fy - 0.5f));
          const float g = guide[(size_t(b) * H + y) * W + x];
          float acc = 0.0f;
          // Steps i = 0 to C - 1 give the factors of the input channels, and the extra step i = C
          // gives the offset.
          for (uint32_t i = 0; i <= C; ++i) {
            float A = 0.0f;
            for (int64_t gx = gx0; gx <= gx0 + 1; ++gx) {
              // Just the index is clamped; the weight below uses the unclamped gx. At x = 0 in the
              // example above, gx = -1 and gx = 0 both read cell 0 with weights 0.25 and 0.75, so
              // the sum stays 1 at the border.
              const int32_t gxc = clampCell(double(gx), gw);
              const float wx = float(std::max(0.0, 1.0 - std::fabs(double(gx) + 0.5 - double(fx))));
              for (int64_t gy = gy0; gy <= gy0 + 1; ++gy) {
                const int32_t gyc = clampCell(double(gy), gh);
                const float wy =
                    float(std::max(0.0, 1.0 - std::fabs(double(gy) + 0.5 - double(fy))));
                const size_t cell = (size_t(b) * gh + gyc) * gw + gxc;
                const float sraw = scl[cell];
                // Keeps the divisor positive: zero, negative and NaN scales all fail the
                // comparison and become 0.001.
                const float s = sraw > 0.001f ? sraw : 0.001f;
                // Depth depends on the cell's own offset and scale, so it is worked out anew for
                // each of the four neighbours. A guide of 0.5 with offset 0.1 and scale 0.2 gives
                // z = 2, halfway between depth cells 1 and 2.
                const float z = (g - offs[cell]) / s;
                // Stays a double, since z can be huge, infinite or NaN and must reach clampCell
                // without an integer conversion.
                const double gz0 = std::floor(double(z) - 0.5);
                for (int k = 0; k < 2; ++k) {
                  const double gz = gz0 + k;
                  const int32_t gzc = clampCell(gz, gd);
                  const float t = float(gz + 0.5 - double(z));
                  // The small term under the root makes a smooth absolute value, so the weight at
                  // a cell's exact centre is 0.9999 and not 1.
                  const float wz =
                      float(std::max(0.0, 1.0 - std::sqrt(1e-8 + double(t) * double(t))));
                  // Planes are ordered by image, then i, then output channel, then depth. With C =
                  // 3, gd = 8, b = 0, i = 1, c = 2 and gzc = 5, p = (1 * 3 + 2) * 8 + 5 = 45.
                  const size_t p = ((size_t(b) * (C + 1) + i) * C + c) * size_t(gd) + size_t(gzc);
                  const float v = grid[p * gplane + size_t(gyc) * gw + gxc];
                  // The brackets fix the order of the float products; regrouping them can change
                  // the last bits of the result.
                  A += ((wx * v) * wy) * wz;
                }
              }
            }
            if (i < C)
              acc += A * in[(size_t(b) * C + i) * plane + size_t(y) * W + x];
            else
              acc += A;
          }
          out[(size_t(b) * C + c) * plane + size_t(y) * W + x] = acc;
        }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
