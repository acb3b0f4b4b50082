// Helpers the families share for caller frames that must be turned upright: the rotation of an
// orientation code, and coordinates turned in 64 bits and brought back into the int range.
#ifndef OV_INTERFACE_ORIENTATION_H
#define OV_INTERFACE_ORIENTATION_H

#include <cstdint>

// Degrees for cv_common_image_rotate: 2 turns by 90, 4 by 180, 8 by 270; every other value 0.
inline unsigned orientationDegree(int orientation) {
  switch (orientation) {
    case 2:
      return 90;
    case 4:
      return 180;
    case 8:
      return 270;
    default:
      return 0;
  }
}

// Saturated at the int32 range: turned coordinates never wrap.
inline int saturateInt(int64_t v) {
  return static_cast<int>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

#endif
