#include "nrxwrapper/layers/krvbn.h"

#include <algorithm>

#include "caffe.pb.h"
#include "kl/sgemm.h"
#include "kl/vecmat_kernels.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

const char* KRVBNParameter::getTypeName() const { return "KRVBN"; }

void KRVBNParameter::setTypes() {
  for (Tensor* t : {&gamma, &beta, &runningMean, &runningVariance})
    t->desc.dataType = static_cast<DataTypeCode>(dataType);
}

void KRVBNParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  setTypes();
  const caffe::KRVBNParameter& p = layer.krvbn_param();
  frozen = p.frozen() ? 1 : 0;
  momentum = p.momentum();
  eps = p.eps();
}

void KRVBNParameter::parseFromTokens(const TokenTree& layerTree) {
  setTypes();
  const TokenTree t = tokenBlock(layerTree, "krvbn_param");
  bool f = false;
  float m = 0.9f, e = 1e-5f;
  if (!t.getBool("frozen", f)) f = false;
  if (!t.getFloat("momentum", m)) m = 0.9f;
  if (!t.getFloat("eps", e)) e = 1e-5f;
  frozen = f ? 1 : 0;
  momentum = m;
  eps = e;
}

void KRVBNParameter::calculate() {
  const Tensor& x = *bottoms[0];
  const uint32_t c = x.c();
  tops[0]->reshape(x.w(), x.h(), c, x.n());
  gemmThreads = 1;
  for (Tensor* t : {&gamma, &beta, &runningMean, &runningVariance}) t->reshape2D(1, c);
  vecFill(c, 0.0f, gamma.floatData());
  vecFill(c, 0.0f, beta.floatData());
  vecFill(c, 0.0f, runningMean.floatData());
  vecFill(c, frozen ? 1.0f : 0.0f, runningVariance.floatData());
}

uint32_t KRVBNParameter::getWeightCount() const {
  return gamma.desc.count + beta.desc.count + runningMean.desc.count + runningVariance.desc.count;
}

void KRVBNParameter::loadWeights(const float* w) {
  for (Tensor* t : {&gamma, &beta, &runningMean, &runningVariance}) {
    t->copyFrom(w);
    w += t->desc.count;
  }
}

void KRVBN::setup() {
  for (Tensor* t : {&broadcast, &perSample, &perChannel, &spatialOnes, &batchOnes})
    t->desc.dataType = static_cast<DataTypeCode>(param->dataType);
}

void KRVBN::init() {
  const KRVBNParameter* p = paramAs<KRVBNParameter>();
  const Tensor& x = *bottoms[0];
  const uint32_t W = x.w(), H = x.h(), C = x.c(), N = x.n();
  // The per-channel weights were sized for the model's channels.
  require(C == p->gamma.desc.count);
  tops[0]->reshape(W, H, C, N);
  broadcast.reshape(W, H, C, N);
  perSample.reshape(1, 1, C, N);
  perChannel.reshape(1, 1, C, 1);
  spatialOnes.reshape(W, H, 1, 1);
  batchOnes.reshape(1, 1, 1, N);
  vecFill(spatialOnes.desc.count, 1.0f, spatialOnes.floatData());
  vecFill(batchOnes.desc.count, 1.0f, batchOnes.floatData());
  // Every extent passed the size limit, so the products fit the product's int arguments.
  const int threads = static_cast<int>(p->gemmThreads);
  workspaceBytes = std::max(sgemmWorkspaceSize(threads, int(N * C), int(W * H), 1),
                            sgemmWorkspaceSize(threads, int(N), int(C), 1));
}

void KRVBN::forward() {
  const KRVBNParameter* p = paramAs<KRVBNParameter>();
  const Tensor& in = *bottoms[0];
  const int W = int(in.w()), H = int(in.h()), C = int(in.c()), N = int(in.n());
  const uint32_t count = in.desc.count;
  if (count == 0) return;
  const float* x = in.floatData();
  float* y = tops[0]->floatData();
  void* ws = workspace->data;
  const int threads = static_cast<int>(p->gemmThreads);
  const int plane = W * H;
  float* sample = perSample.floatData();
  float* full = broadcast.floatData();
  float* channel = perChannel.floatData();
  // perSample[n][c] = v[c]
  auto perSampleOf = [&](const float* v) {
    sgemm(threads, N, C, 1, 1.0f, 1, batchOnes.floatData(), C, v, ws, 0.0f, C, sample);
  };
  // broadcast[n][c][i] = f * perSample[n][c]
  auto spread = [&](float f) {
    sgemm(threads, N * C, plane, 1, f, 1, sample, plane, spatialOnes.floatData(), ws, 0.0f, plane,
          full);
  };

  vecCopy(uint32_t(C), p->runningMean.floatData(), channel);
  vecFill(uint32_t(N * C), 0.0f, sample);
  perSampleOf(channel);
  vecFill(count, 0.0f, full);
  spread(-1.0f);
  vecAdd(count, x, full, y);

  vecCopy(uint32_t(C), p->runningVariance.floatData(), channel);
  vecAddScalar(uint32_t(C), channel, p->eps, channel);
  vecPow(uint32_t(C), channel, -0.5f, channel);
  perSampleOf(channel);
  spread(1.0f);
  vecMul(count, full, y, y);

  perSampleOf(p->gamma.floatData());
  spread(1.0f);
  vecMul(count, full, y, y);

  perSampleOf(p->beta.floatData());
  spread(1.0f);
  vecAdd(count, full, y, y);
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(KRVBN, hpc::nrxwrapper::KRVBN)
NRX_DEFINE_PARAMETER_CREATOR(KRVBN, hpc::nrxwrapper::KRVBNParameter)
