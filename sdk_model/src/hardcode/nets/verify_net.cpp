// Compiled-in verification feature network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/verify_layout.h"

// Defines the unit from the layout's kSpec and the ov_hc_verify_weights symbol.
OV_HARDCODE_UNIT(M_Verify_Mobilenetv2Pruned_RGB_net_001, hardcode::nets::verify::kSpec,
                 ov_hc_verify_weights)
