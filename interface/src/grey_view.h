// A grey view of a caller's image for the glue whose algorithms read 8-bit grey: the image
// itself when it is grey, else a converted copy that the view owns and frees.
#ifndef OV_INTERFACE_GREY_VIEW_H
#define OV_INTERFACE_GREY_VIEW_H

#include <ovfaceunlock.h>

#include "cv_common.h"
#include "cv_common_image_utilities.h"

class GreyView {
 public:
  GreyView() = default;
  ~GreyView() { cv_image_release(owned_); }
  GreyView(const GreyView&) = delete;
  GreyView& operator=(const GreyView&) = delete;
  // CV_OK, or the allocation's or conversion's code.
  int Make(const cv_image_t* image) {
    if (image->pixel_format == CV_PIX_FMT_GRAY8) {
      view_ = image;
      return CV_OK;
    }
    int code = cv_image_allocate(image->width, image->height, CV_PIX_FMT_GRAY8, &owned_);
    if (code != CV_OK) return code;
    code = cv_common_color_convert(image, owned_);
    if (code != CV_OK) return code;
    view_ = owned_;
    return CV_OK;
  }
  const cv_image_t* get() const { return view_; }

 private:
  cv_image_t* owned_ = nullptr;
  const cv_image_t* view_ = nullptr;
};

#endif
