// A caller's frame as the exports receive it (data, format, width, height, stride) and the one
// check every export applies to it before it reads a byte or computes with a field: the rule
// of the image functions, so that no road (copied, converted or read in place) sees a record
// they would refuse.
#ifndef OV_INTERFACE_CALLER_FRAME_H
#define OV_INTERFACE_CALLER_FRAME_H

#include <ovfaceunlock.h>

#include "image_layout.h"

inline cv_image_t callerFrame(const unsigned char* data, cv_pixel_format format, int width,
                              int height, int stride) {
  cv_image_t frame{};
  frame.data = const_cast<unsigned char*>(data);  // the exports only read it
  frame.pixel_format = format;
  frame.width = width;
  frame.height = height;
  frame.stride = stride;
  return frame;
}

// CV_OK, or the image functions' code: -6 for a format outside 0 to 10, -8 for an odd size of a
// 4:2:0 format, -1 for everything else (no data, a side below 1, a stride below the row's
// bytes, 0 and negative ones included, a record beyond the size limit). Inside the library a
// stride of 0 means packed rows; a caller must say what its rows are.
inline int checkCallerFrame(const cv_image_t& frame) { return ovsdk::img::check_record(&frame); }

#endif
