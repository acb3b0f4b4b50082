#include <ov/trace.h>
#include <quality/Filter.h>

#include <new>
#include <utility>

namespace ov_mobile {

int ImageFilterGroup::buildFilters(const QualityFilterConfig* configs, int count,
                                   std::list<Filter*>& out) {
  ov_trace("FACE_SDK ImageFilterGroup-><init>() configs: %d.\n", count);
  if (configs == nullptr || count < 1) return CV_OK;
  for (int i = 0; i < count; ++i) {
    Filter* f = nullptr;
    const int rc = FilterFactory::createFilter(&configs[i], &f);
    ov_trace("FACE_SDK ImageFilterGroup->createFilter() result: %d.\n", rc);
    if (rc == CV_OK) {
      try {
        out.push_back(f);
        continue;
      } catch (...) {
        delete f;
        releaseList(out);
        throw;
      }
    }
    releaseList(out);
    ov_trace("FACE_SDK ImageFilterGroup-><init>() error!\n");
    return rc == CV_ERR_OUT_OF_MEMORY ? rc : CV_ERR_CONFIG;
  }
  return CV_OK;
}

void ImageFilterGroup::releaseList(std::list<Filter*>& filters) {
  ov_trace("FACE_SDK ImageFilterGroup->releaseFilters() filters: %d.\n",
           static_cast<int>(filters.size()));
  for (Filter* f : filters) delete f;
  filters.clear();
}

ImageFilterGroup::ImageFilterGroup(const QualityFilterConfig* configs, int count) {
  const int rc = buildFilters(configs, count, filters_);
  if (rc == CV_ERR_OUT_OF_MEMORY) throw std::bad_alloc();
  if (rc != CV_OK) throw "unsupported quality type";
}

ImageFilterGroup::ImageFilterGroup(std::list<Filter*>&& filters) : filters_(std::move(filters)) {}

int ImageFilterGroup::create(const QualityFilterConfig* configs, int count,
                             ImageFilterGroup** out) {
  if (out == nullptr) return CV_ERR_INVALID_ARG;
  std::list<Filter*> filters;
  try {
    const int rc = buildFilters(configs, count, filters);
    if (rc != CV_OK) return rc;
  } catch (const std::bad_alloc&) {
    return CV_ERR_OUT_OF_MEMORY;
  }
  auto* group = new (std::nothrow) ImageFilterGroup(std::move(filters));
  if (group == nullptr) {
    releaseList(filters);
    return CV_ERR_OUT_OF_MEMORY;
  }
  *out = group;
  return CV_OK;
}

ImageFilterGroup::~ImageFilterGroup() {
  ov_trace("FACE_SDK ImageFilterGroup->~<destory>().\n");
  releaseList(filters_);
}

void ImageFilterGroup::releaseFilters() { releaseList(filters_); }

int ImageFilterGroup::filter(const cv_image_t* image, const cv_detected_face_t* face, float* scores,
                             unsigned char* pass) {
  ov_trace("FACE_SDK ImageFilterGroup->filter() in.\n");
  if (image == nullptr || face == nullptr || pass == nullptr) return CV_ERR_INVALID_ARG;
  int index = 0;
  for (Filter* f : filters_) {
    float* score = scores != nullptr ? scores + index : nullptr;
    const int rc = f->filter(image, face, score, pass);
    ov_trace("FACE_SDK ImageFilterGroup->filter() index: %d, result code: %d, ret: %d\n", index, rc,
             *pass);
    if (rc != CV_OK) return rc;
    if (*pass == 0) return CV_OK;
    ++index;
  }
  return CV_OK;
}

}  // namespace ov_mobile
