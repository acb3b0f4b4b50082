// Compiled-in anti-spoofing network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/antispoof_layout.h"

OV_HARDCODE_UNIT(M_Liveness_Antispoofing_General_caffe_model, hardcode::nets::antispoof::kSpec,
                 ov_hc_antispoof_weights)
