#include "live/model_forwarder.h"

#include <ovfaceunlock.h>

#include <limits>

#include "CaffeModel.h"
#include "live/blob.h"

namespace live {

namespace {

// n * c * h * w of a four-dimensional shape, or -1 when it has another rank, a negative or zero
// dimension, or more values than an int counts.
int64_t shapeCount(const std::vector<int>& shape) {
  if (shape.size() != 4) return -1;
  int64_t n = 1;
  for (int d : shape) {
    if (d <= 0) return -1;
    n *= d;
    if (n > std::numeric_limits<int>::max()) return -1;
  }
  return n;
}

}  // namespace

ModelForwarder::~ModelForwarder() { delete model; }

protector::CaffeModel* ModelForwarder::net() const {
  return dynamic_cast<protector::CaffeModel*>(model);
}

int ModelForwarder::Forward(const std::vector<std::vector<float>>& inputs) {
  protector::CaffeModel* m = net();
  if (m == nullptr) return CV_ERR_FAILED;
  if (static_cast<int64_t>(inputs.size()) != m->GetInputCount()) return CV_ERR_UNSUPPORTED;
  std::vector<protector::ShadowBlob> blobs;
  blobs.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::vector<int> shape = m->GetInputShape(static_cast<unsigned>(i));
    const int64_t n = shapeCount(shape);
    if (n < 0 || static_cast<int64_t>(inputs[i].size()) != n) return CV_ERR_UNSUPPORTED;
    // The run copies the values in; the vectors are only wrapped.
    blobs.emplace_back(const_cast<float*>(inputs[i].data()), shape, protector::BLOB_RESHAPE_SHAPE,
                       true);
  }
  if (m->Run(blobs, nullptr, nullptr).empty()) return CV_ERR_FAILED;
  return 0;
}

void ModelForwarder::GetOutput(const std::string& blob_name, std::vector<float>* out) {
  if (out == nullptr) return;
  out->clear();
  protector::CaffeModel* m = net();
  if (m == nullptr) return;
  const protector::ShadowBlob b = m->GetBlobByName(blob_name);
  if (b.data == nullptr || b.count <= 0) return;
  out->assign(b.data, b.data + b.count);
}

template <typename T>
int ModelForwarder::forwardInterleaved(const T* data, int count) {
  protector::CaffeModel* m = net();
  if (m == nullptr) return CV_ERR_FAILED;
  const std::vector<int> shape = m->GetInputShape(0);
  const int64_t n = shapeCount(shape);
  // One image is laid out, so the batch must be one image.
  if (data == nullptr || n < 0 || shape[0] != 1 || n != count) return CV_ERR_UNSUPPORTED;
  std::vector<float> planar(static_cast<size_t>(n));
  interleavedToPlanar(data, shape[1], shape[2], shape[3], planar.data());
  protector::ShadowBlob blob(planar.data(), shape, protector::BLOB_RESHAPE_BATCH, true);
  if (m->RunWithBlob(blob, nullptr, nullptr).count <= 0) return CV_ERR_FAILED;
  return 0;
}

int ModelForwarder::ForwardImage(const uint8_t* data, int count) {
  return forwardInterleaved(data, count);
}

int ModelForwarder::ForwardFloatImage(const float* data, int count) {
  return forwardInterleaved(data, count);
}

int ModelForwarder::ForwardBlob(const float* data, int count) {
  protector::CaffeModel* m = net();
  if (m == nullptr) return CV_ERR_FAILED;
  const std::vector<int> shape = m->GetInputShape(0);
  int64_t n = 1;
  for (int d : shape) {
    if (d < 0) return CV_ERR_UNSUPPORTED;
    n *= d;
    if (n > std::numeric_limits<int>::max()) return CV_ERR_UNSUPPORTED;
  }
  if (data == nullptr || n <= 0 || n != count) return CV_ERR_UNSUPPORTED;
  // The run copies the values into the network; the caller's buffer is only wrapped.
  protector::ShadowBlob blob(const_cast<float*>(data), shape, protector::BLOB_RESHAPE_BATCH, true);
  if (m->RunWithBlob(blob, nullptr, nullptr).count <= 0) return CV_ERR_FAILED;
  return 0;
}

}  // namespace live
