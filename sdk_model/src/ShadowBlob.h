// The float blob of every network input and output of the loader: values in n, c, h, w order
// (w fastest), either over caller memory or in a buffer of its own. Copies are shallow and
// share the values through holder.
#ifndef OV_SDK_MODEL_SHADOW_BLOB_H
#define OV_SDK_MODEL_SHADOW_BLOB_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace protector {

// How a network input adapts to a blob given to a run.
enum BLOB_RESHAPE_MODE : int32_t {
  BLOB_RESHAPE_SHAPE = 0,  // reshape when any of n, c, h, w differs
  BLOB_RESHAPE_BATCH = 1,  // reshape only when n differs
};

class ShadowBlob {
 public:
  // Over caller memory, which outlives the blob and every copy. shape holds n, c, h, w.
  ShadowBlob(float* data, const std::vector<int>& shape, BLOB_RESHAPE_MODE mode, bool copy_data);
  ShadowBlob(float* data, int n, int c, int h, int w, BLOB_RESHAPE_MODE mode, bool copy_data);
  // Owns an uninitialised buffer of count floats; std::bad_alloc when that cannot be had.
  explicit ShadowBlob(const std::vector<int>& shape, BLOB_RESHAPE_MODE mode = BLOB_RESHAPE_SHAPE,
                      bool copy_data = true);
  ShadowBlob(const ShadowBlob&) = default;
  ShadowBlob& operator=(const ShadowBlob&) = default;
  ~ShadowBlob() = default;

  // Same shape and fields; with copy_data set, a buffer and values of its own.
  static ShadowBlob DeepCopy(const ShadowBlob& src);

  int num() const { return shape[0]; }

  float* data;
  std::vector<int> shape;
  int32_t count;
  BLOB_RESHAPE_MODE mode;
  std::shared_ptr<float> holder;
  std::string name;
  bool copy_data;
  int32_t extra = 0;
};

}  // namespace protector

#endif
