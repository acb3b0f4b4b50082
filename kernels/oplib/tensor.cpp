// Tensor descriptors, element sizes, aligned buffers, the clock and the CPU-feature probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "kl/tensor.h"
#include "op_util.h"

namespace {

// Fills and compares tensor descriptors, hands out 64-byte aligned memory, reads a monotonic clock
// and probes CPU features from a cpuinfo text file. The four shape setters pack their extents,
// innermost first, into an array for setDims, which derives count, bytes and strides and writes
// the descriptor only after its size checks pass. The CPU probes scan the file line by line and
// use valueOf to reach the text after the colon; initCpuInfo stores their result beside the
// caller's count. Results of the probes are not cached, so each call reads the file again.
KernelStatus setDims(DataTypeCode type, uint32_t rank, const uint32_t* extents, TensorDesc* d) {
  if (!d) return KL_STATUS_NULL_DESC;
  // Extents come from network descriptions: a count or byte size that wraps 32 bits would
  // describe a smaller buffer than the one the shape needs.
  uint64_t count = 1;
  // Checking after every factor keeps the 64-bit product from wrapping, as both operands stay
  // below 2^32. Extents 65536 and 65536 give 2^32 and are refused.
  for (uint32_t i = 0; i < rank; ++i) {
    count *= extents[i];
    if (count > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  }
  // An unknown type has size 0, so it gives a descriptor of 0 bytes rather than an error.
  const uint64_t bytes = count * kl_data_type_size(type);
  if (bytes > UINT32_MAX) return KL_STATUS_BAD_PARAM;
  uint32_t stride = 1;
  // Dimensions past the rank become 1 and repeat the last stride: extents 4, 3, 2 give strides 1,
  // 4, 12, then 12. No stride can wrap, since each is a partial product already checked above.
  for (uint32_t i = 0; i < KL_MAX_RANK; ++i) {
    d->dims[i] = i < rank ? extents[i] : 1u;
    d->strides[i] = stride;
    if (i + 1 < rank) stride *= extents[i];
  }
  d->bytes = static_cast<uint32_t>(bytes);
  d->count = static_cast<uint32_t>(count);
  d->rank = rank;
  d->dataType = type;
  d->layout = 2;
  return KL_STATUS_SUCCESS;
}

// Text of a "key : value" line from two characters after its first ':' (empty when the line
// ends sooner).
const char* valueOf(const char* line) {
  const char* colon = std::strchr(line, ':');
  if (!colon) return "";
  // A colon that ends the line has no second character to skip; stepping two would pass the
  // terminator.
  if (colon[1] == '\0') return colon + 1;
  return colon + 2;
}

}  // namespace

extern "C" {

// Returns bytes per element, or 0 for a code it does not know.
uint32_t kl_data_type_size(DataTypeCode type) {
  switch (type) {
    case 0:
    case 1:
    case 11:
    case 51:
      return 1;
    case 21:
    case 61:
    case 91:
      return 2;
    case 31:
    case 71:
    case 121:
    case 101:
      return 4;
    case 4:
    case 8:
    case 141:
    case 111:
      return 8;
    case 151:
      return 16;
    default:
      return 0;
  }
}

KernelStatus kl_tensor_desc_create(TensorDesc** out) {
  return kl::detail::createDesc(out, TensorDesc{}, KL_STATUS_NULL_DESC);
}

KernelStatus kl_tensor_desc_destroy(TensorDesc* desc) {
  return kl::detail::destroyDesc(desc, KL_STATUS_NULL_DESC);
}

KernelStatus kl_tensor_desc_set_1d(DataTypeCode dataType, uint32_t n, TensorDesc* desc) {
  const uint32_t e[1] = {n};
  return setDims(dataType, 1, e, desc);
}

KernelStatus kl_tensor_desc_set_2d(DataTypeCode dataType, uint32_t w, uint32_t h,
                                   TensorDesc* desc) {
  const uint32_t e[2] = {w, h};
  return setDims(dataType, 2, e, desc);
}

KernelStatus kl_tensor_desc_set_3d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                   TensorDesc* desc) {
  const uint32_t e[3] = {w, h, c};
  return setDims(dataType, 3, e, desc);
}

KernelStatus kl_tensor_desc_set_4d(DataTypeCode dataType, uint32_t w, uint32_t h, uint32_t c,
                                   uint32_t n, TensorDesc* desc) {
  const uint32_t e[4] = {w, h, c, n};
  return setDims(dataType, 4, e, desc);
}

// Returns 1 for equal and 0 otherwise; a null on either side, or on both, counts as unequal.
int32_t kl_tensor_desc_equal(const TensorDesc* a, const TensorDesc* b) {
  if (!a || !b) return 0;
  if (a->layout != b->layout || a->dataType != b->dataType || a->rank != b->rank ||
      a->count != b->count)
    return 0;
  const uint32_t n = a->rank < KL_MAX_RANK ? a->rank : KL_MAX_RANK;
  for (uint32_t i = 0; i < n; ++i)
    if (a->dims[i] != b->dims[i] || a->strides[i] != b->strides[i]) return 0;
  return 1;
}

// Returns 1 on success and 0 on failure. A size of 0 succeeds with a null pointer, so callers must
// test the result, not the pointer. Blocks are released with alignedFree.
int32_t alignedAlloc(void** out, uint32_t size) {
  if (!out) return 0;
  if (size == 0) {
    *out = nullptr;
    return 1;
  }
  // Rounded in 64 bits: near 4 GiB the 32-bit rounding would wrap to a tiny block.
  const uint64_t rounded = (static_cast<uint64_t>(size) + 63u) & ~static_cast<uint64_t>(63u);
  void* p = nullptr;
  // The SIZE_MAX test matters where size_t has 32 bits, as a rounded size of 2^32 would be cut to
  // 0. The pointer is reset because its value after a failed posix_memalign is not dependable.
  if (rounded > SIZE_MAX || posix_memalign(&p, 64, static_cast<size_t>(rounded)) != 0) p = nullptr;
  *out = p;
  return p ? 1 : 0;
}

int32_t alignedFree(void* p) {
  std::free(p);
  return 1;
}

// The starting point is arbitrary, so only differences between two readings mean anything.
double monotonicSeconds(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int32_t cpuHasFeatureFile(const char* path, const char* word) {
  if (!path || !word) return 0;
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[2048];
  int32_t found = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Features", 8) != 0) continue;
    char* save = nullptr;
    // strtok_r writes terminators into line, hence the cast. Comparing whole tokens keeps "vfpv3"
    // from matching "vfpv3d16".
    for (char* tok = strtok_r(const_cast<char*>(valueOf(line)), " \t\r\n", &save); tok;
         tok = strtok_r(nullptr, " \t\r\n", &save)) {
      if (std::strcmp(tok, word) == 0) {
        found = 1;
        break;
      }
    }
    // Only the first matching line is examined, whether or not it held the word.
    break;
  }
  std::fclose(f);
  return found;
}

int32_t cpuHasVfp3File(const char* path) {
  if (!path) return 0;
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[512];
  bool seen = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) == 0 || std::strncmp(line, "Processor", 9) == 0) {
      seen = true;
      break;
    }
  }
  std::fclose(f);
  if (!seen) return 0;
  const char* text = valueOf(line);
  // ARMv7 needs one of two feature words, looked up by reopening the file; AArch64 counts as
  // having the feature by its name alone.
  if (std::strstr(text, "ARMv7"))
    return (cpuHasFeatureFile(path, "vfpv4") || cpuHasFeatureFile(path, "vfpv3")) ? 1 : 0;
  return std::strstr(text, "AArch64") ? 1 : 0;
}

int32_t cpuHasFeature(const char* word) { return cpuHasFeatureFile("/proc/cpuinfo", word); }

int32_t cpuHasVfp3(void) { return cpuHasVfp3File("/proc/cpuinfo"); }

int32_t initCpuInfo(int32_t count, KernelCpuInfo* info) {
  if (!info || count < 0) return 0;
  info->count = count;
  info->hasVfp3 = cpuHasVfp3();
  return 1;
}

}  // extern "C"
