// Compiled-in occlusion-aware landmark network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/occlusion_layout.h"

OV_HARDCODE_UNIT(M_Align_occlusion_106_align, hardcode::nets::occlusion::kSpec,
                 ov_hc_occlusion_weights)
