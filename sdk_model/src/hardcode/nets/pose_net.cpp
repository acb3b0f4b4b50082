// Compiled-in pose regression network.
#include "hardcode/HardcodeFrame.h"
#include "hardcode/nets/pose_layout.h"

OV_HARDCODE_UNIT(M_Align_CalcPose_Ann_106_pose, hardcode::nets::pose::kSpec, ov_hc_pose_weights)
