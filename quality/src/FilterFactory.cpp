#include <ov/trace.h>
#include <quality/Filter.h>

#include <new>

namespace ov_mobile {

int FilterFactory::createFilter(const QualityFilterConfig* config, Filter** out) {
  if (config == nullptr || out == nullptr) return CV_ERR_INVALID_ARG;
  ov_trace("FACE_SDK FilterFactory->createFilter() type: %d.\n", config->type);
  Filter* f = nullptr;
  switch (config->type) {
    case kQualityYaw:
      f = new (std::nothrow) AngleYawFilter(config->min, config->max);
      break;
    case kQualityPitch:
      f = new (std::nothrow) AnglePitchFilter(config->min, config->max);
      break;
    case kQualityLocation:
      f = new (std::nothrow) LocationFilter(config->max);
      break;
    case kQualitySize:
      f = new (std::nothrow) SizeFilter(config->min, config->max);
      break;
    case kQualityOcclusion:
      f = new (std::nothrow) OcclusionFilter(config->max);
      break;
    case kQualityBrightness:
      f = new (std::nothrow) BrightnessFilter(config->min, config->max);
      break;
    case kQualitySharpness:
      f = new (std::nothrow) SharpnessFilter(config->min);
      break;
    case kQualityMouth:
      f = new (std::nothrow) MouthFilter(config->max);
      break;
    default:
      return CV_ERR_CONFIG;
  }
  if (f == nullptr) return CV_ERR_OUT_OF_MEMORY;
  *out = f;
  return CV_OK;
}

}  // namespace ov_mobile
