// Crop: a centred window of the two innermost dimensions.
#include <cstddef>
#include <cstring>
#include <new>

#include "kl/data_movement.h"
#include "op_util.h"

using namespace kl::detail;

struct CropDesc {
  uint32_t height;
  uint32_t width;
  uint32_t mode;  // 0 centred; 1 refused when set; others stored but refused later
};

namespace {

bool windowFits(const CropDesc* c, const TensorDesc* in) {
  return c->height <= dim4(in, 1) && c->width <= dim4(in, 0);
}

}  // namespace

extern "C" {

KernelStatus kl_crop_desc_create(CropDesc** out) {
  return kl::detail::createDesc(out, CropDesc{0, 0, 0});
}

KernelStatus kl_crop_desc_destroy(CropDesc* desc) { return kl::detail::destroyDesc(desc); }

KernelStatus kl_crop_desc_set(CropDesc* desc, uint32_t mode, uint32_t width, uint32_t height) {
  if (!desc) return KL_STATUS_BAD_PARAM;
  if (mode == 1) return KL_STATUS_NOT_SUPPORTED;
  desc->height = height;
  desc->width = width;
  desc->mode = mode;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_crop_output_shape(const CropDesc* desc, const TensorDesc* input, uint32_t* out_rank,
                                  uint32_t* out_dims) {
  if (!desc || !input || !out_rank || !out_dims) return KL_STATUS_BAD_PARAM;
  if (desc->mode == 1) return KL_STATUS_NOT_SUPPORTED;
  if (!windowFits(desc, input)) return KL_STATUS_BAD_PARAM;
  *out_rank = input->rank;
  out_dims[0] = desc->width;
  out_dims[1] = desc->height;
  out_dims[2] = dim4(input, 2);
  out_dims[3] = dim4(input, 3);
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_crop_check(const CropDesc* desc, const TensorDesc* input,
                           const TensorDesc* output) {
  if (!desc || !input || !output) return KL_STATUS_SUCCESS;
  if (desc->mode != 0) return KL_STATUS_BAD_PARAM;
  if (input->rank < 2) return KL_STATUS_SHAPE_MISMATCH;
  if (!isFloatType(input->dataType)) return KL_STATUS_BAD_PARAM;
  if (!windowFits(desc, input)) return KL_STATUS_BAD_PARAM;
  return KL_STATUS_SUCCESS;
}

KernelStatus kl_crop_forward_check(KernelHandle* handle, const CropDesc* desc,
                                   const TensorDesc* input, const TensorDesc* output) {
  return (!handle || !desc || !input || !output) ? KL_STATUS_BAD_PARAM : KL_STATUS_SUCCESS;
}

KernelStatus kl_crop_forward(KernelHandle* handle, const CropDesc* desc, const float* alpha,
                             const TensorDesc* inDesc, const void* inData, const float* beta,
                             const TensorDesc* outDesc, void* outData) {
  if (!handle || !desc || !inDesc || !inData || !outDesc || !outData || !alpha || !beta)
    return KL_STATUS_BAD_PARAM;
  if (desc->mode != 0 || inDesc->dataType != KL_DATA_FLOAT32) return KL_STATUS_NOT_SUPPORTED;
  if (!descConsistent(inDesc) || !descConsistent(outDesc) || outDesc->dataType != KL_DATA_FLOAT32 ||
      !windowFits(desc, inDesc))
    return KL_STATUS_BAD_PARAM;

  const size_t wIn = dim4(inDesc, 0), hIn = dim4(inDesc, 1), cIn = dim4(inDesc, 2),
               nIn = dim4(inDesc, 3);
  const size_t wOut = dim4(outDesc, 0), hOut = dim4(outDesc, 1), cOut = dim4(outDesc, 2),
               nOut = dim4(outDesc, 3);
  // The copy runs over the output's own extents: they must stay inside the window, and the
  // window inside the input.
  if (wOut > desc->width || hOut > desc->height || cOut > cIn || nOut > nIn)
    return KL_STATUS_BAD_PARAM;
  const size_t x0 = (wIn - desc->width) / 2, y0 = (hIn - desc->height) / 2;

  const float* in = static_cast<const float*>(inData);
  float* out = static_cast<float*>(outData);
  const bool copy = isPlainCopy(*alpha, *beta);
  for (size_t n = 0; n < nOut; ++n)
    for (size_t c = 0; c < cOut; ++c)
      for (size_t y = 0; y < hOut; ++y) {
        const float* src = in + ((n * cIn + c) * hIn + y0 + y) * wIn + x0;
        float* dst = out + ((n * cOut + c) * hOut + y) * wOut;
        if (copy)
          std::memcpy(dst, src, wOut * sizeof(float));
        else
          axpby(wOut, *alpha, src, *beta, dst);
      }
  return KL_STATUS_SUCCESS;
}

}  // extern "C"
