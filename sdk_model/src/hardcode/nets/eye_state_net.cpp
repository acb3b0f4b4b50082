// Compiled-in eye-state network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/eye_state_layout.h"

OV_HARDCODE_UNIT(M_Align_Ulbrask_Eye_State_Analysis_align, hardcode::nets::eye_state::kSpec,
                 ov_hc_eye_state_weights)
