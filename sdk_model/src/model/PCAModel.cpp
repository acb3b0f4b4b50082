// PCA projection. The product goes through Eigen's matrix-vector kernel, so this file is the
// Eigen translation unit of the model classes.
#include "model/PCAModel.h"

#include <Eigen/Core>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ov/checked.h"
#include "ov/neon.h"
#include "ov_model.pb.h"
#include "proto_utils.h"

namespace protector {

namespace {

// The 16-byte alignment is what the Aligned16 maps in Project promise to Eigen. A request for zero
// floats still allocates one. The memory must be released with std::free, not delete.
float* AlignedFloats(size_t n) {
  void* p = nullptr;
  if (posix_memalign(&p, 16, (n ? n : 1) * sizeof(float)) != 0) throw std::bad_alloc();
  return static_cast<float*>(p);
}

// Rows, columns and a copy of a matrix whose shape and data agree.
bool CopyMatrix(const ov_model::Matrix& m, float** out, int* rows, int* cols) {
  if (m.shape_size() < 2 || m.shape(0) < 1 || m.shape(1) < 1) return false;
  int64_t n;
  // The product is checked for overflow before it is compared, so a 3 x 4 shape passes only with
  // exactly 12 values. The outputs are written after every check, so a refused matrix leaves them
  // unchanged.
  if (!ov_size_mul(m.shape(0), m.shape(1), &n) || n != m.data_size()) return false;
  float* p = AlignedFloats((size_t)n);
  std::memcpy(p, m.data().data(), (size_t)n * sizeof(float));
  *out = p;
  *rows = m.shape(0);
  *cols = m.shape(1);
  return true;
}

}  // namespace

PCAModel::~PCAModel() {
  std::free(mean);
  std::free(projection);
}

bool PCAModel::init(const std::vector<ModelResourcePtr>& entries) {
  if (model_file->files_size() == 0) return false;
  ModelResourcePtr entry = FindResourceByName(entries, model_file->files(0));
  if (!entry || entry->ErrorCode() != 0) return false;
  ov_model::PCAParam param;
  ParseProtoFromResource(entry.get(), &param);  // what was read is used either way
  return InitFromParam(param);
}

bool PCAModel::InitFromParam(const ov_model::PCAParam& param) {
  if (param.has_aux1()) aux1 = param.aux1();
  if (param.has_aux2()) aux2 = param.aux2();
  bool ok = true;
  if (param.has_mean()) ok = CopyMatrix(param.mean(), &mean, &mean_rows, &mean_cols);
  if (ok && param.has_projection()) {
    // The mean must be a single row of K values and the projection must have K rows. A 1 x 128
    // mean goes with a 128 x 32 projection and gives 32 outputs.
    ok = CopyMatrix(param.projection(), &projection, &proj_rows, &proj_cols) && mean &&
         mean_rows == 1 && mean_cols == proj_rows;
  }
  if (!ok) {
    std::fprintf(stderr, "PCA model %s: mean and projection do not fit together\n",
                 model_file->name().c_str());
  }
  return ok;
}

std::vector<float> PCAModel::Project(const std::vector<float>& x) const {
  const int K = proj_rows, D = proj_cols;
  if (D == 0 || x.size() != (size_t)K) return {};
  struct Freer {
    void operator()(float* p) const { std::free(p); }
  };
  std::unique_ptr<float, Freer> out(AlignedFloats((size_t)D));
  std::unique_ptr<float, Freer> diff(AlignedFloats((size_t)K));
  // The product below is added to this buffer, so it has to start at zero.
  std::memset(out.get(), 0, (size_t)D * sizeof(float));
  int k = 0;
  // Four differences at a time, with the loop below taking the rest: for K = 10 the vectors start
  // at 0 and 4, and elements 8 and 9 are done singly.
  for (; k + 4 <= K; k += 4) {
    vst1q_f32(diff.get() + k, vsubq_f32(vld1q_f32(x.data() + k), vld1q_f32(mean + k)));
  }
  for (; k < K; ++k) diff.get()[k] = x[k] - mean[k];

  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  // The stored matrix is K x D by rows, so its transpose times the K differences gives D values,
  // output j being the sum over k of d[k] * P(k, j).
  Eigen::Map<const RowMajor, Eigen::Aligned16> P(projection, K, D);
  Eigen::Map<const Eigen::VectorXf, Eigen::Aligned16> d(diff.get(), K);
  Eigen::Map<Eigen::VectorXf, Eigen::Aligned16> o(out.get(), D);
  // noalias lets Eigen write without a temporary, which is valid because out, diff and projection
  // are separate buffers.
  o.noalias() += P.transpose() * d;
  return std::vector<float>(out.get(), out.get() + D);
}

}  // namespace protector
