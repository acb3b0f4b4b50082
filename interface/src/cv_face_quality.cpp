// Face quality: builds the configured filters (one, or a group over the whole list), runs
// them once on the caller's frame and face, and reports the verdict.
#include <ov/trace.h>
#include <ovfaceunlock.h>
#include <quality/Filter.h>

#include <memory>
#include <new>

#include "caller_frame.h"

using ov_mobile::Filter;
using ov_mobile::FilterFactory;
using ov_mobile::ImageFilterGroup;

extern "C" cv_result ovmobile_faceunlock_quality_detect(
    const QualityFilterConfig* configs, int config_count, const unsigned char* image,
    cv_pixel_format pixel_format, int width, int height, int stride, const cv_detected_face_t* face,
    float* scores, int* result) {
  if (configs == nullptr || config_count <= 0 || face == nullptr || image == nullptr ||
      result == nullptr) {
    return CV_ERR_INVALID_ARG;
  }
  // Every filter measures against the frame's sizes: a record the image functions would refuse
  // is refused here, before any filter runs, and result is not written.
  const cv_image_t frame = callerFrame(image, pixel_format, width, height, stride);
  if (const int refused = checkCallerFrame(frame); refused != CV_OK) return refused;
  ov_trace("FACE_SDK ovmobile_faceunlock_quality_detect config_count: %d\n", config_count);

  // Nothing may leave this function as an exception: the group is built through its
  // non-throwing factory, and whatever else is thrown becomes a code.
  try {
    std::unique_ptr<Filter> filter;
    if (config_count == 1) {
      Filter* f = nullptr;
      const int rc = FilterFactory::createFilter(configs, &f);
      if (rc != CV_OK) return rc;
      filter.reset(f);
    } else {
      ImageFilterGroup* g = nullptr;
      const int rc = ImageFilterGroup::create(configs, config_count, &g);
      if (rc == CV_ERR_OUT_OF_MEMORY) return rc;
      if (rc != CV_OK) return CV_ERR_CONFIG;
      filter.reset(g);
    }
    unsigned char pass = 0;
    const int ret = filter->filter(&frame, face, scores, &pass);
    ov_trace("FACE_SDK ovmobile_faceunlock_quality_detect filterRet: %d\n", ret);
    ov_trace("FACE_SDK ovmobile_faceunlock_quality_detect result: %d\n", pass);
    filter.reset();
    *result = pass != 0 ? 1 : 0;
    return ret;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return CV_ERR_FAILED;
  }
}
