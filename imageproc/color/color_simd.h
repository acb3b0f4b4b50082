// Structure loads and stores of the colour kernels. On ARM they are the NEON instructions
// themselves; on x86 the vector header's emulation of them runs byte by byte, so they are
// built here from byte shuffles and packs (SSE4.1, within x86-64-v2), as are the
// saturating narrows. Same results either way.
#ifndef IMAGEPROC_COLOR_SIMD_H
#define IMAGEPROC_COLOR_SIMD_H

#include <ov/neon.h>

#if OV_X86_PATHS
#include "color_simd_x86.h"
#else
#include "color_simd_neon.h"
#endif

#endif
