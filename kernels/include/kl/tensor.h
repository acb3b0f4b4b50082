/* Operator library: tensor descriptors, element-type and status codes, aligned buffers, clock
 * and CPU-feature probe. Plain C records and functions, shared by every operator and kernel. */
#ifndef KL_TENSOR_H
#define KL_TENSOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every kl_ call that returns one. */
typedef uint32_t KernelStatus;
enum {
  KL_STATUS_SUCCESS = 0,
  KL_STATUS_NOT_SUPPORTED = 1,  /* option, algorithm or data type not offered; retry another */
  KL_STATUS_NOT_COMPUTED = 2,   /* data type not computed (some forwards) */
  KL_STATUS_NULL_DESC = 6,      /* null pointer given to a TensorDesc operation */
  KL_STATUS_BAD_PARAM = 7,      /* null pointer, parameter out of range, tensors that do not fit */
  KL_STATUS_SHAPE_MISMATCH = 9, /* rank or extent mismatch (some checks and shape functions) */
  KL_STATUS_ALLOC_FAILED = 11,  /* memory allocation failed */
  KL_STATUS_BAD_SEQUENCE = 255  /* inconsistent sequence markers */
};

/* Element type of a tensor. Only 32-bit float is computed. */
typedef uint32_t DataTypeCode;
enum { KL_DATA_FLOAT16 = 91, KL_DATA_FLOAT32 = 101, KL_DATA_FLOAT64 = 111 };

/* Element size in bytes of a type code; 0 for an unrecognised code. */
uint32_t kl_data_type_size(DataTypeCode type);

#define KL_MAX_RANK 6

/* Shape and type of a tensor whose data lives elsewhere. Seventeen 32-bit words on every
 * platform: compiled-in networks keep these as initialised data in this field order.
 * Extents and strides run innermost first (width, height, channels, batch). */
typedef struct TensorDesc {
  uint32_t dims[KL_MAX_RANK];
  uint32_t strides[KL_MAX_RANK]; /* in elements */
  uint32_t bytes;                /* count * element size */
  uint32_t count;                /* product of the extents up to the rank */
  uint32_t rank;
  DataTypeCode dataType;
  uint32_t layout; /* 2 as written by the setters */
} TensorDesc;

#ifdef __cplusplus
static_assert(sizeof(TensorDesc) == 68, "TensorDesc is 17 words");
static_assert(offsetof(TensorDesc, bytes) == 48 && offsetof(TensorDesc, layout) == 64,
              "TensorDesc field order");
#else
_Static_assert(sizeof(TensorDesc) == 68, "TensorDesc is 17 words");
#endif

/* Descriptor operations: 6 for a null descriptor. The setters take the descriptor LAST and
 * write every field; a shape whose element count or byte size does not fit 32 bits is refused
 * with 7 and nothing is written. */
KernelStatus kl_tensor_desc_create(TensorDesc** out);
KernelStatus kl_tensor_desc_destroy(TensorDesc* desc);
KernelStatus kl_tensor_desc_set_1d(DataTypeCode dataType, uint32_t n, TensorDesc* desc);
KernelStatus kl_tensor_desc_set_2d(DataTypeCode dataType, uint32_t w, uint32_t h, TensorDesc* desc);
KernelStatus kl_tensor_desc_set_3d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                   TensorDesc* desc);
KernelStatus kl_tensor_desc_set_4d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                   uint32_t n, TensorDesc* desc);
/* 1 when layout, type, rank, count and the dims and strides below the rank agree; else 0. */
int32_t kl_tensor_desc_equal(const TensorDesc* a, const TensorDesc* b);

/* 64-byte aligned blocks, sizes rounded up to a multiple of 64. Returns 1 on success (size 0
 * stores null), 0 when memory runs out. */
int32_t alignedAlloc(void** out, uint32_t size);
int32_t alignedFree(void* p);

/* Monotonic clock in seconds. */
double monotonicSeconds(void);

/* CPU-feature probe over "/proc/cpuinfo"; 0 when the file cannot be read. The File forms read
 * another file of the same format. */
int32_t cpuHasFeature(const char* word);
int32_t cpuHasVfp3(void);
int32_t cpuHasFeatureFile(const char* path, const char* word);
int32_t cpuHasVfp3File(const char* path);

typedef struct KernelCpuInfo {
  int32_t count;
  int32_t hasVfp3;
} KernelCpuInfo;
/* 0 for a null record or a negative count; else fills the record and returns 1. */
int32_t initCpuInfo(int32_t count, KernelCpuInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* KL_TENSOR_H */
