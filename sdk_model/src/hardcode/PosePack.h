// The pose pack the library carries in its read-only data: a plain tar model pack holding the
// compiled-in pose model ("pose") and its mean shape ("mean_pose"), loaded with
// LoadModelPackFromMemory.
#ifndef OV_SDK_MODEL_HARDCODE_POSE_PACK_H
#define OV_SDK_MODEL_HARDCODE_POSE_PACK_H

namespace protector {

// [*begin, *end) holds the pack; it lives as long as the library.
void GetBuiltinPosePack(const unsigned char** begin, const unsigned char** end);

}  // namespace protector

#endif
