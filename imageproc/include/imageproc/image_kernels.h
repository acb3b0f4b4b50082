/* Image-processing kernels: C-style primitives over 8-bit images (and a few float twins).
 * Every operation has one entry point that takes ImageView records, checks them, runs one
 * kernel and returns an ImageKernelStatus. Kernels take plain scalars per image (height,
 * width, row stride, data) and trust their arguments. No state, no locks, no threads. */
#ifndef IMAGEPROC_IMAGE_KERNELS_H
#define IMAGEPROC_IMAGE_KERNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A two-dimensional array of elements in memory. Entry points read only dims, width, height,
 * row_stride and data; they never write, allocate or free a view. */
typedef struct ImageView {
  uint32_t channels;      /* channels per element: 1, 2, 3 or 4 */
  uint32_t channel_bytes; /* bytes per channel; 1 in every 8-bit view */
  void* buffer;           /* memory block the view may own */
  void* buffer_end;       /* buffer + byte_count */
  uint8_t owns_buffer;    /* the holder frees buffer after use */
  int32_t dims;           /* 2 for every image; 0 marks an empty view */
  int32_t width;          /* elements per row */
  int32_t height;         /* rows */
  int32_t row_stride;     /* bytes from one row start to the next */
  uint32_t element_count; /* width x height */
  uint32_t byte_count;    /* row_stride x height */
  void* data;             /* first element of the first row */
} ImageView;

typedef int32_t ImageKernelStatus;
#define IMAGE_KERNEL_OK 0
#define IMAGE_KERNEL_UNSUPPORTED 1
#define IMAGE_KERNEL_NULL_POINTER 6
#define IMAGE_KERNEL_BAD_ARGUMENT 7
#define IMAGE_KERNEL_EMPTY_VIEW 14

/* A view over existing memory: buffer = data, not owned, 1-byte channels, two dimensions.
 * element_count and byte_count are computed in 64-bit and left 0 when they do not fit. */
static inline ImageView imageViewMake(void* data, int32_t width, int32_t height, int32_t row_stride,
                                      uint32_t channels) {
  ImageView v;
  int64_t elements = (int64_t)width * (int64_t)height;
  int64_t bytes = (int64_t)row_stride * (int64_t)height;
  int ok = width >= 0 && height >= 0 && row_stride >= 0;
  v.channels = channels;
  v.channel_bytes = 1;
  v.buffer = data;
  v.owns_buffer = 0;
  v.dims = 2;
  v.width = width;
  v.height = height;
  v.row_stride = row_stride;
  v.element_count = (ok && elements <= (int64_t)UINT32_MAX) ? (uint32_t)elements : 0u;
  v.byte_count = (ok && bytes <= (int64_t)UINT32_MAX) ? (uint32_t)bytes : 0u;
  v.buffer_end = data ? (void*)((uint8_t*)data + v.byte_count) : (void*)0;
  v.data = data;
  return v;
}

#ifdef __cplusplus
}
#endif

#include <imageproc/image_kernels_color.h>    /* colour conversions and their entries */
#include <imageproc/image_kernels_geometry.h> /* crop, blur, resize, rotation, Laplacian */

#endif
