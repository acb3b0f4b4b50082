#include "hardcode/PosePack.h"

extern "C" const unsigned char ov_pose_pack[];
extern "C" const unsigned char ov_pose_pack_end[];

namespace protector {

void GetBuiltinPosePack(const unsigned char** begin, const unsigned char** end) {
  if (begin) *begin = ov_pose_pack;
  if (end) *end = ov_pose_pack_end;
}

}  // namespace protector
