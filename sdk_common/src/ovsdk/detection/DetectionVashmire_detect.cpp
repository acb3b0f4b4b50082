#include "ovsdk/detection/DetectionVashmire.h"

namespace ovsdk::detection {

// The detection pass proper (scales, network runs and refinement stages) is not built yet:
// until it is, a pass finds nothing.
void DetectorVashmire::Detect(const cv_image_t* /*image*/, DetectedFaceBox* /*out*/,
                              uint32_t /*capacity*/, uint32_t* count) {
  if (count != nullptr) *count = 0;
}

}  // namespace ovsdk::detection
