// Four-pixel steps of the face-patch warp, one file per instruction set (FacePatchWarp_neon.cpp
// ships; FacePatchWarp_x86.cpp is its bit-identical twin on x86 builds).
#ifndef OVSDK_COMMON_FACE_PATCH_WARP_SIMD_H
#define OVSDK_COMMON_FACE_PATCH_WARP_SIMD_H

#include <cstddef>
#include <cstdint>

namespace ovsdk {
namespace warp_detail {

struct WarpParams {
  float m[9];
  const uint8_t* src;  // row 0
  ptrdiff_t stride;    // bytes from a row to the next
  int32_t width, height;
  float xlimit, ylimit;  // width - 1 and height - 1 as floats
  uint8_t border;
};

// Patch pixels x0 .. x0 + 4 groups - 1 of row y into out[0 .. 4 groups - 1].
void warpRowGroups4(const WarpParams& p, int y, int x0, int groups, uint8_t* out);

}  // namespace warp_detail
}  // namespace ovsdk

#endif
