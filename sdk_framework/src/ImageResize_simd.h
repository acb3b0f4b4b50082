// The vector steps of the 8-bit resizes (ImageResize.cpp, AreaResize.cpp), one header per
// instruction set, picked here only: the NEON steps that ship (ImageResize_neon.h, with its
// ARMv7 assembly in ImageResize_aarch32.h), or their x86 twins where OV_X86_PATHS is 1.
#ifndef IMGBASE_IMAGE_RESIZE_SIMD_H
#define IMGBASE_IMAGE_RESIZE_SIMD_H

#include <ov/neon.h>

#if OV_X86_PATHS
#include "ImageResize_x86.h"
#else
#include "ImageResize_neon.h"
#endif

#endif
