// Layout operators: Permute, Exchange, Subpixel (computing, caller's thread, float only) and
// the shape rules of Reshape and Tile.
#include <cstddef>
#include <cstring>
#include <new>

#include "kl/layout_ops.h"
#include "op_util.h"

using namespace kl::detail;

// Rearranges dense float tensors and works out the shapes that such rearrangements give, with
// dims[0] as the innermost, fastest-moving dimension. For an operator that computes, a caller asks
// for the output shape, builds the output record and then calls forward, which repeats the
// matching check before it touches data because its source indices are built from the extents.
// Reshape and Tile move no data here. Subpixel and Tile take their settings from small descriptors
// that are created, set and afterwards only read; nothing else is kept between calls.
struct SubpixelDesc {
  uint32_t scale;
  uint32_t direction;  // 0 depth to space, 1 space to depth
};

// axis indexes dims, so 0 is the innermost dimension; tiles is the factor by which that one extent
// grows.
struct TileDesc {
  uint32_t axis;
  uint32_t tiles;
};

namespace {

// order must name every one of the rank dimensions exactly once: a value past the rank reads
// past the extents, a repeated one leaves an input dimension out.
bool orderValid(uint32_t rank, const uint32_t* order) {
  // The rank is bounded first because it limits the walk over both order and seen, which has
  // KL_MAX_RANK entries.
  if (rank < 1 || rank > KL_MAX_RANK) return false;
  bool seen[KL_MAX_RANK] = {};
  for (uint32_t k = 0; k < rank; ++k) {
    // The range test must come before the lookup, since order[k] indexes seen. With rank 2, {0, 0}
    // fails at k = 1 on the repeat and {0, 2} fails on the range; rank distinct values below rank
    // can only be a permutation.
    if (order[k] >= rank || seen[order[k]]) return false;
    seen[order[k]] = true;
  }
  return true;
}

// Narrows what kl_exchange_check lets through to the two types named here; kl_exchange_forward
// then computes float32 alone.
bool exchangeType(DataTypeCode t) { return t == KL_DATA_FLOAT64 || t == KL_DATA_FLOAT32; }

}  // namespace

extern "C" {

// ---- Permute ----

KernelStatus kl_permute_output_shape(uint32_t rank, const uint32_t* order, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims) {
  // The caller's rank must equal the record's, because order holds that many entries and each one
  // picks an input extent.
  if (!order || !input || !out_rank || !out_dims || input->rank != rank) return KL_STATUS_BAD_PARAM;
  if (!orderValid(rank, order)) return KL_STATUS_BAD_PARAM;
  *out_rank = rank;
  // Output dimension k takes the extent of input dimension order[k]: dims {2, 3, 4} with order {2,
  // 0, 1} give {4, 2, 3}. The outputs are written only once every test has passed.
  for (uint32_t k = 0; k < rank; ++k) out_dims[k] = input->dims[order[k]];
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_permute_check(uint32_t rank, const uint32_t* order, const TensorDesc* input,
                              const TensorDesc* output) {
  if (!order || !input || !output) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  if (input->rank != output->rank || input->count != output->count || input->rank != rank)
    return KL_STATUS_BAD_PARAM;
  // Must precede the loop below, which uses the entries of order as indices into the input's dims.
  if (!orderValid(rank, order)) return KL_STATUS_BAD_PARAM;
  for (uint32_t k = 0; k < rank; ++k)
    if (output->dims[k] != input->dims[order[k]]) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_permute_workspace_size(KernelHandle* handle, uint32_t, const uint32_t* order,
                                       const TensorDesc* input, const TensorDesc* output,
                                       uint32_t* bytes) {
  // The size follows from the input's rank alone: two arrays of 32-bit strides, 8 bytes per
  // dimension, so rank 4 needs 32 bytes. kl_permute_forward fills exactly that much.
  if (!handle || !order || !input || !output || !bytes) return KL_STATUS_BAD_PARAM;
  *bytes = input->rank * 8u;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_permute_forward(KernelHandle*, uint32_t, const uint32_t* order, const float* alpha,
                                const TensorDesc* inDesc, const void* inData, const float* beta,
                                const TensorDesc* outDesc, void* outData, void* workspace) {
  if (!order || !alpha || !beta || !inDesc || !inData || !outDesc || !outData || !workspace)
    return KL_STATUS_BAD_PARAM;
  // Other float types can pass kl_permute_check, so forward turns them away itself, with a status
  // that tells an uncomputed type from a bad argument.
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  // The source index is built from the strides of both records: they must be the dense
  // strides of a valid permutation of the input, or it leaves the input buffer.
  if (!descConsistent(inDesc) || !descConsistent(outDesc) ||
      kl_permute_check(inDesc->rank, order, inDesc, outDesc) != KL_STATUS_SUCCESS)
    return KL_STATUS_BAD_PARAM;
  const uint32_t rank = inDesc->rank;
  uint32_t inStride[KL_MAX_RANK], outStride[KL_MAX_RANK];
  // Only the first rank entries are copied and later read; the check above has already limited
  // rank to KL_MAX_RANK, so they fit the arrays.
  std::memcpy(inStride, inDesc->strides, rank * sizeof(uint32_t));
  std::memcpy(outStride, outDesc->strides, rank * sizeof(uint32_t));
  auto* ws = static_cast<unsigned char*>(workspace);
  std::memcpy(ws, inStride, rank * sizeof(uint32_t));
  std::memcpy(ws + rank * sizeof(uint32_t), outStride, rank * sizeof(uint32_t));

  const float* in = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  const float a = *alpha, b = *beta;
  const size_t count = outDesc->count;
  // Walks the output in memory order and finds the source of each element. An empty tensor has a
  // count of 0, so the divisions by strides below are never reached with a zero stride.
  for (size_t i = 0; i < count; ++i) {
    size_t rem = i, src = 0;
    // Goes from the outermost dimension inwards, peeling one output coordinate q off the remainder
    // each time. Input dims {2, 3} with order {1, 0} have strides {1, 2} in and {1, 3} out: for i
    // = 4, k = 1 gives q = 1 and adds 1, then k = 0 gives q = 1 and adds 2, so out[4] comes from
    // in[3].
    for (uint32_t k = rank; k-- > 0;) {
      const size_t q = rem / outStride[k];
      rem %= outStride[k];
      src += static_cast<size_t>(inStride[order[k]]) * q;
    }
    // With beta 0 the old output is not read at all, so an uninitialised buffer or a NaN in it
    // cannot spread into the result. Adding 0.0f turns a negative zero into a positive one, as
    // adding a zero product would.
    out[i] = (b == 0.0f) ? a * in[src] + 0.0f : a * in[src] + b * out[i];
  }
  return KL_STATUS_SUCCESS;
}

// ---- Exchange ----

KernelStatus kl_exchange_output_shape(const TensorDesc* input, uint32_t* out_rank,
                                      uint32_t* out_dims) {
  if (!input || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  *out_rank = input->rank;
  // The innermost dimension moves to the outermost place and the others step down by one: {2, 3,
  // 4, 5} becomes {3, 4, 5, 2}. Four extents are written whatever rank is reported, so out_dims
  // needs room for four.
  out_dims[0] = dim4(input, 1);
  out_dims[1] = dim4(input, 2);
  out_dims[2] = dim4(input, 3);
  out_dims[3] = dim4(input, 0);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_exchange_check(const TensorDesc* input, const TensorDesc* output) {
  if (!input || !output) return KL_STATUS_BAD_PARAM;
  if (!exchangeType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  // Tests the same rotation that kl_exchange_output_shape produces; the two must change together.
  if (dim4(output, 0) != dim4(input, 1) || dim4(output, 1) != dim4(input, 2) ||
      dim4(output, 2) != dim4(input, 3) || dim4(output, 3) != dim4(input, 0))
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_exchange_forward_check(KernelHandle* handle, const TensorDesc* input,
                                       const TensorDesc* output) {
  // Tests for null only. Types and extents are tested by kl_exchange_check, which forward calls
  // itself.
  return (!handle || !input || !output) ? KL_STATUS_BAD_PARAM : KL_STATUS_SUCCESS;
}

KernelStatus kl_exchange_forward(KernelHandle*, const TensorDesc* inDesc, const void* inData,
                                 const TensorDesc* outDesc, void* outData) {
  if (!inDesc || !inData || !outDesc || !outData) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (!descConsistent(inDesc) || !descConsistent(outDesc) ||
      kl_exchange_check(inDesc, outDesc) != KL_STATUS_SUCCESS)
    return KL_STATUS_BAD_PARAM;
  const size_t W = dim4(inDesc, 0);
  // The outer three dimensions keep their order among themselves, so they can be treated as one of
  // length R, and the exchange becomes the transposition of an R by W matrix.
  const size_t R = static_cast<size_t>(dim4(inDesc, 1)) * dim4(inDesc, 2) * dim4(inDesc, 3);
  const float* in = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  // With W = 2 and R = 3, j = 1 and x = 1 move in[3] to out[4]. The buffers must not overlap: in
  // this example the second store goes to out[3], while in[3] is read two steps later.
  for (size_t j = 0; j < R; ++j)
    for (size_t x = 0; x < W; ++x) out[x * R + j] = in[j * W + x];
  return KL_STATUS_SUCCESS;
}

// ---- Subpixel ----

KernelStatus kl_subpixel_desc_create(SubpixelDesc** out) {
  // Scale 0 marks a descriptor that has not been set; the shape rule and the check refuse it,
  // since both divide by values derived from the scale.
  return kl::detail::createDesc(out, SubpixelDesc{0, 0});
}

KernelStatus kl_subpixel_desc_destroy(SubpixelDesc* desc) {
  return kl::detail::destroyDesc(desc, KL_STATUS_SUCCESS);
}

// A direction other than 0 or 1 is stored as it is and refused later: the shape rule and the check
// answer KL_STATUS_BAD_PARAM, forward KL_STATUS_NOT_SUPPORTED.
KernelStatus kl_subpixel_desc_set(SubpixelDesc* desc, uint32_t direction, uint32_t scale) {
  if (!desc || scale == 0) return KL_STATUS_BAD_PARAM;
  desc->scale = scale;
  desc->direction = direction;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_subpixel_output_shape(const SubpixelDesc* desc, const TensorDesc* input,
                                      uint32_t* out_rank, uint32_t* out_dims) {
  if (!desc || !input || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  // A descriptor that was created but never set has no scale to divide by.
  if (desc->scale == 0) return KL_STATUS_BAD_PARAM;
  *out_rank = 4;
  // Written early because countFits reads it below. A later refusal therefore leaves out_rank and
  // this extent changed, and the outputs count only on success.
  out_dims[3] = dim4(input, 3);
  // Squared in 64 bits, where the square of any 32-bit scale fits.
  const uint64_t s = desc->scale, s2 = s * s;
  const uint64_t w = dim4(input, 0), h = dim4(input, 1), c = dim4(input, 2);
  uint64_t ow, oh, oc;
  // With scale 2, a 3 x 3 input of 12 channels becomes 6 x 6 with 3 channels. The division rounds
  // down: 13 channels also give 3 here, and kl_subpixel_check then refuses the pair because of the
  // remainder.
  if (desc->direction == 0) {
    ow = w * s;
    oh = h * s;
    oc = c / s2;
  } else if (desc->direction == 1) {
    ow = w / s;
    oh = h / s;
    // Here s2 alone can come close to 2^64, so the product needs an overflow test; a wrapped value
    // could otherwise fall below 2^32 and pass the next test.
    if (__builtin_mul_overflow(c, s2, &oc)) return KL_STATUS_BAD_PARAM;
  } else {
    return KL_STATUS_BAD_PARAM;
  }
  // Each extent must fit 32 bits by itself as well as in the product, because an extent of 0
  // elsewhere would hide an oversized one and the casts below would cut it.
  if (ow > UINT32_MAX || oh > UINT32_MAX || oc > UINT32_MAX || !countFits(ow, oh, oc, out_dims[3]))
    return KL_STATUS_BAD_PARAM;
  out_dims[0] = static_cast<uint32_t>(ow);
  out_dims[1] = static_cast<uint32_t>(oh);
  out_dims[2] = static_cast<uint32_t>(oc);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_subpixel_check(const SubpixelDesc* desc, const TensorDesc* input,
                               const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  if (input->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  // The relations below would hold for a zero width or height too, as 0 * s is 0, so these are
  // refused separately.
  if (input->dims[0] == 0 || input->dims[1] == 0) return KL_STATUS_BAD_PARAM;
  if (input->dims[3] != output->dims[3]) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType) || input->dataType != output->dataType)
    return KL_STATUS_BAD_PARAM;
  if (desc->scale == 0) return KL_STATUS_BAD_PARAM;
  const uint64_t s = desc->scale, s2 = s * s;
  // deep: more channels and smaller planes; shallow: the other side.
  const TensorDesc* deep;
  const TensorDesc* shallow;
  // Naming the sides by depth lets one set of relations serve both directions, since space to
  // depth is depth to space with input and output swapped.
  if (desc->direction == 0) {
    deep = input;
    shallow = output;
  } else if (desc->direction == 1) {
    deep = output;
    shallow = input;
  } else {
    return KL_STATUS_BAD_PARAM;
  }
  // Channel relation by division: shallow channels * s^2 can pass 64 bits.
  if (deep->dims[2] % s2 != 0 || deep->dims[2] / s2 != shallow->dims[2] ||
      uint64_t(deep->dims[1]) * s != shallow->dims[1] ||
      uint64_t(deep->dims[0]) * s != shallow->dims[0])
    return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_subpixel_forward_check(KernelHandle* handle, const SubpixelDesc* desc,
                                       const TensorDesc* input, const TensorDesc* output) {
  return (!handle || !desc || !input || !output) ? KL_STATUS_BAD_PARAM : KL_STATUS_SUCCESS;
}

KernelStatus kl_subpixel_forward(KernelHandle*, const SubpixelDesc* desc, const TensorDesc* inDesc,
                                 const void* inData, const TensorDesc* outDesc, void* outData) {
  if (!desc || !inDesc || !inData || !outDesc || !outData) return KL_STATUS_BAD_PARAM;
  if (inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (desc->direction != 0 && desc->direction != 1) return KL_STATUS_NOT_SUPPORTED;
  // Indices are derived from the output's extents: they must stand in the exact relation to
  // the input's that the check tests.
  if (!descConsistent(inDesc) || !descConsistent(outDesc) ||
      kl_subpixel_check(desc, inDesc, outDesc) != KL_STATUS_SUCCESS)
    return KL_STATUS_BAD_PARAM;
  const size_t s = desc->scale;
  // The extents can be read straight from dims because the check has required rank 4 on both
  // sides.
  const size_t N = outDesc->dims[3], C = outDesc->dims[2], H = outDesc->dims[1],
               W = outDesc->dims[0];
  const size_t Cin = inDesc->dims[2], Hin = inDesc->dims[1], Win = inDesc->dims[0];
  const float* in = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  // The loops visit the output in its dense memory order, x fastest, so a running counter replaces
  // the index arithmetic on that side.
  size_t o = 0;
  if (desc->direction == 0) {
    for (size_t n = 0; n < N; ++n)
      for (size_t c = 0; c < C; ++c)
        for (size_t y = 0; y < H; ++y)
          for (size_t x = 0; x < W; ++x) {
            // The place inside the s x s block selects a group of C channels. For s = 2, C = 3, c
            // = 1 and the pixel y = 1, x = 0, ci is (1 * 2 + 0) * 3 + 1 = 7, read at row 0, column
            // 0.
            const size_t ci = ((y % s) * s + (x % s)) * C + c;
            out[o++] = in[((n * Cin + ci) * Hin + y / s) * Win + x / s];
          }
  } else {
    for (size_t n = 0; n < N; ++n)
      for (size_t c = 0; c < C; ++c) {
        // The inverse of the mapping above: with 3 input channels and s = 2, output channel 7
        // gives q = 2 and ci = 1, hence dy = 1 and dx = 0. If Cin is 0, the check forces C to 0 as
        // well, so the division is not reached.
        const size_t q = c / Cin, ci = c % Cin, dy = q / s, dx = q % s;
        for (size_t y = 0; y < H; ++y)
          for (size_t x = 0; x < W; ++x)
            out[o++] = in[((n * Cin + ci) * Hin + y * s + dy) * Win + x * s + dx];
      }
  }
  return KL_STATUS_SUCCESS;
}

// ---- Reshape ----

KernelStatus kl_reshape_output_shape(int32_t axis, int32_t num_axes, uint32_t shape_count,
                                     const int32_t* shape, const TensorDesc* input,
                                     uint32_t* out_rank, uint32_t* out_dims) {
  if (!input || (shape_count > 0 && !shape)) return KL_STATUS_BAD_PARAM;
  const int64_t rank = input->rank;
  // The shape list comes from a network description: bound every index it implies.
  if (rank < 1 || rank > KL_MAX_RANK || shape_count > KL_MAX_RANK) return KL_STATUS_BAD_PARAM;
  // The axis counts from the outermost dimension, and a negative one from the end: -1 with rank 4
  // means 3. An axis equal to the rank is allowed and places the new extents after the last
  // dimension.
  int64_t a = axis;
  if (a < 0) a += rank;
  if (a < 0 || a > rank) return KL_STATUS_BAD_PARAM;
  if (num_axes < -1) return KL_STATUS_BAD_PARAM;
  // Input dimensions from a up to end are the ones replaced; num_axes of -1 replaces everything
  // from a onwards. The sum is made in 64 bits so that a large num_axes cannot wrap past the test
  // below.
  const int64_t end = num_axes == -1 ? rank : a + num_axes;
  if (end > rank) return KL_STATUS_BAD_PARAM;
  // Kept head, new extents and kept tail together. Bounding it here keeps every later index into
  // list inside the array.
  const int64_t len = a + static_cast<int64_t>(shape_count) + (rank - end);
  if (len > KL_MAX_RANK) return KL_STATUS_BAD_PARAM;

  uint64_t inOuter[KL_MAX_RANK];  // input extents, outermost first
  for (int64_t i = 0; i < rank; ++i) inOuter[i] = input->dims[rank - 1 - i];

  // Unused positions must stay 1 to leave the products alone. The ones are spelled out, so raising
  // KL_MAX_RANK above six needs more of them, or the extra entries would start at 0.
  uint64_t list[KL_MAX_RANK] = {1, 1, 1, 1, 1, 1};
  uint64_t p = 1;  // product of everything but the inferred value
  int64_t inferred = -1;
  for (int64_t i = 0; i < a; ++i) list[i] = inOuter[i];
  for (uint32_t j = 0; j < shape_count; ++j) {
    const int32_t v = shape[j];
    if (v < -1) return KL_STATUS_BAD_PARAM;
    // One value at most can be inferred; its position is remembered and filled in once the product
    // of the others is known.
    if (v == -1) {
      if (inferred >= 0) return KL_STATUS_BAD_PARAM;
      inferred = a + j;
    } else if (v == 0) {
      if (a + j >= rank) return KL_STATUS_BAD_PARAM;  // no input dimension to copy
      list[a + j] = inOuter[a + j];
    } else {
      list[a + j] = static_cast<uint64_t>(v);
    }
  }
  for (int64_t i = end; i < rank; ++i) list[a + shape_count + (i - end)] = inOuter[i];
  for (int64_t i = 0; i < len; ++i) {
    if (i == inferred) continue;
    if (__builtin_mul_overflow(p, list[i], &p)) return KL_STATUS_BAD_PARAM;
  }
  const uint64_t count = input->count;
  if (inferred >= 0) {
    // Input dims {4, 3, 2, 1} with axis 1, num_axes -1 and shape {-1} keep the outer 1, so p = 1
    // and the inferred extent is 24, giving out_dims {1, 1, 24, 1}. A p of 0 would divide by zero,
    // and a remainder means no whole extent fits.
    if (p == 0 || count % p != 0) return KL_STATUS_BAD_PARAM;
    list[inferred] = count / p;
  }
  // The layers alias the input's memory with the new shape: it must hold exactly the
  // input's elements, or they would read past it.
  uint64_t total = 1;
  for (int64_t i = 0; i < rank; ++i)
    if (__builtin_mul_overflow(total, list[i], &total)) return KL_STATUS_BAD_PARAM;
  if (total != count) return KL_STATUS_BAD_PARAM;

  // Either output may be null, so the function can also serve as a plain validity test. The list
  // runs outermost first and is reversed on the way into out_dims.
  if (out_rank) *out_rank = static_cast<uint32_t>(rank);
  if (out_dims)
    for (int64_t i = 0; i < rank; ++i) out_dims[rank - 1 - i] = static_cast<uint32_t>(list[i]);
  return KL_STATUS_SUCCESS;
}

// ---- Tile ----

KernelStatus kl_tile_desc_create(TileDesc** out) {
  // Until set, a descriptor doubles dims[2], the channel dimension of a rank-4 tensor.
  return kl::detail::createDesc(out, TileDesc{2, 2});
}

KernelStatus kl_tile_desc_destroy(TileDesc* desc) { return kl::detail::destroyDesc(desc); }

// Neither value is tested here; kl_tile_check refuses an axis above 3 and a count of 0.
KernelStatus kl_tile_desc_set(TileDesc* desc, uint32_t axis, uint32_t tiles) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  desc->axis = axis;
  desc->tiles = tiles;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_tile_output_shape(const TileDesc* desc, const TensorDesc* input, uint32_t* out_rank,
                                  uint32_t* out_dims) {
  if (!desc || !input) return KL_STATUS_BAD_PARAM;
  if (out_rank) *out_rank = input->rank;
  // A caller that passes no out_dims wants only the rank, which does not depend on the axis, so
  // the axis is not tested for it.
  if (!out_dims) return KL_STATUS_SUCCESS;
  // Four extents are written: an axis past them, or a tiled shape past 32 bits, is refused.
  if (desc->axis > 3) return KL_STATUS_BAD_PARAM;
  const uint64_t tiled = uint64_t(dim4(input, desc->axis)) * desc->tiles;
  uint64_t d[4] = {dim4(input, 0), dim4(input, 1), dim4(input, 2), dim4(input, 3)};
  // Only the chosen extent changes: {4, 4, 3, 1} with axis 2 and 2 tiles gives {4, 4, 6, 1}. The
  // values stay 64 bits wide until countFits has accepted them.
  d[desc->axis] = tiled;
  if (!countFits(d[0], d[1], d[2], d[3])) return KL_STATUS_BAD_PARAM;
  for (uint32_t i = 0; i < 4; ++i) out_dims[i] = static_cast<uint32_t>(d[i]);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_tile_check(const TileDesc* desc, const TensorDesc* input,
                           const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_BAD_PARAM;
  if (!isFloatType(input->dataType)) return KL_STATUS_BAD_PARAM;
  if (desc->axis > 3 || desc->tiles == 0) return KL_STATUS_BAD_PARAM;
  if (output->dataType != input->dataType) return KL_STATUS_BAD_PARAM;
  for (uint32_t i = 0; i < 4; ++i) {
    // The product is compared in 64 bits: 65536 tiled 65536 times would wrap to 0 in 32 bits and
    // match an empty output.
    const uint64_t want = i == desc->axis ? uint64_t(dim4(input, i)) * desc->tiles : dim4(input, i);
    if (dim4(output, i) != want) return KL_STATUS_BAD_PARAM;
  }
  if (input->rank != 4 || output->rank != 4) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
