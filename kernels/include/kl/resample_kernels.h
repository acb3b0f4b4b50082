// Resampling of dense float32 planes: bilinear (Interp, corners aligned) and nearest-neighbour
// enlargement by an integer factor (NNUpsample). The operator library checks the shapes and
// pointers; these only compute.
#ifndef KL_RESAMPLE_KERNELS_H
#define KL_RESAMPLE_KERNELS_H

#include <cstddef>
#include <cstdint>

// Bytes of work space interpBilinearPlanes needs for an output wOut wide: the column
// fractions, two resampled rows and two column tables, wOut values each.
inline uint64_t interpBilinearWorkspaceBytes(uint32_t wOut) { return uint64_t(wOut) * 20; }

// planes planes of hIn x wIn (both at least 1, below 2^31) resampled to hOut x wOut, corners
// on corners; a plane of the input's size is copied.
void interpBilinearPlanes(const float* in, uint32_t wIn, uint32_t hIn, float* out, uint32_t wOut,
                          uint32_t hOut, size_t planes, void* workspace);

// channels planes of hIn x wIn, each sample written as an s x s block at (y s, x s) of an
// output plane hOut x wOut (at least the enlarged input): the sample itself (copy), or
// alpha * sample + beta * what the block held.
void nnUpsamplePlanes(const float* in, uint32_t hIn, uint32_t wIn, float* out, uint32_t hOut,
                      uint32_t wOut, uint32_t s, float alpha, float beta, uint32_t channels,
                      bool copy);

#endif
