// Compiled-in detector proposal network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/detector_layout.h"

OV_HARDCODE_UNIT(M_Detect_Vashmire_SmallFace_IR_AND_RGB_proposal_final,
                 hardcode::nets::detector::kSpec, ov_hc_detector_weights)
