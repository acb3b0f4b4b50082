// The maxima and the comparison of the pooling kernels, one header per instruction set:
// pooling_simd_neon.h is what ships; pooling_simd_x86.h gives the same bits in fewer SSE
// instructions than SIMDe's emulation of the NEON forms.
#ifndef KL_POOLING_SIMD_H
#define KL_POOLING_SIMD_H

#include <ov/neon.h>

#if OV_X86_PATHS
#include "pooling_simd_x86.h"
#else
#include "pooling_simd_neon.h"
#endif

#endif
