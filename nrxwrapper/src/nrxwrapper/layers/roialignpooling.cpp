#include "nrxwrapper/layers/roialignpooling.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

constexpr const char* kSource = "nrxwrapper/src/nrxwrapper/layers/roialignpooling";

// Records are c floats apart; anything but 5 is reported. Fewer than 5 would read into the
// next record (and past the last), so those are refused as well. The bins divide by the pooled
// sizes, which must not be 0.
void shape(const ROIAlignPoolingParameter& p, const Tensor& features, const Tensor& rois,
           Tensor& output) {
  if (rois.c() != roi::kRowValues)
    std::fprintf(stderr, "[%s: %d] The channels of roi must be 5, but actually it is %lu.\n",
                 kSource, __LINE__, static_cast<unsigned long>(rois.c()));
  require(rois.c() >= roi::kRowValues);
  require(p.pooled_w > 0 && p.pooled_h > 0);
  output.reshape(p.pooled_w, p.pooled_h, features.c(), rois.n());
}

}  // namespace

void ROIAlignPoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ROIAlignPoolingParameter& p = layer.roi_align_pooling_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  spatial_scale = p.spatial_scale();
  sample_num = p.sample_num();
}

void ROIAlignPoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "roi_align_pooling_param");
  if (!block.getUInt("pooled_w", pooled_w)) pooled_w = 0;
  if (!block.getUInt("pooled_h", pooled_h)) pooled_h = 0;
  if (!block.getFloat("spatial_scale", spatial_scale)) spatial_scale = 1.0f;
  if (!block.getInt("sample_num", sample_num)) sample_num = 1;
}

void ROIAlignPoolingParameter::calculate() { shape(*this, *bottoms[0], *bottoms[1], *tops[0]); }

void ROIAlignPooling::init() {
  shape(*paramAs<ROIAlignPoolingParameter>(), *bottoms[0], *bottoms[1], *tops[0]);
}

void ROIAlignPooling::forward() {
  const auto* p = paramAs<ROIAlignPoolingParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  const uint32_t PW = p->pooled_w, PH = p->pooled_h;
  const uint32_t W = features.w(), H = features.h(), C = features.c(), N = features.n();
  const uint32_t stride = rois.c();
  const uint32_t R = output.n();
  const int32_t S = p->sample_num;
  const float scale = p->spatial_scale;
  const float maxW = static_cast<float>(W) - 1.0f, maxH = static_cast<float>(H) - 1.0f;
  const size_t plane = size_t(W) * H, bins = size_t(PW) * PH;
  const float* in = features.floatData();
  const float* rows = rois.floatData();
  float* out = output.floatData();
  if (output.desc.count == 0) return;

  for (uint32_t r = 0; r < R; ++r) {
    const float* row = rows + size_t(r) * stride;
    float* o = out + size_t(r) * C * bins;
    uint32_t b = 0;
    // A region that names no image, or has NaN corners, pools nothing.
    if (!roi::batchIndex(row[0], N, &b) || !roi::cornersAreNumbers(row)) {
      std::memset(o, 0, size_t(C) * bins * sizeof(float));
      continue;
    }
    const float* image = in + size_t(b) * C * plane;
    const float sw = scale * row[1], sh = scale * row[2];
    const float ew = static_cast<float>((double(row[3]) + 1.0) * double(scale));
    const float eh = static_cast<float>((double(row[4]) + 1.0) * double(scale));
    float rw = ew - sw, rh = eh - sh;
    if (rw < 1.0f) rw = 1.0f;
    if (rh < 1.0f) rh = 1.0f;
    const float bw = rw / static_cast<float>(PW), bh = rh / static_cast<float>(PH);
    // S + 1 in float: sample_num comes from the description and may be the largest int.
    const float steps = static_cast<float>(S) + 1.0f;
    const float tw = bw / steps, th = bh / steps;
    for (uint32_t ph = 0; ph < PH; ++ph)
      for (uint32_t pw = 0; pw < PW; ++pw) {
        // Every comparison below is false for NaN: a NaN edge takes no sample, so the bin
        // reads 0, and a taken sample always lies in [0, W - 1) x [0, H - 1).
        float hs = sh + static_cast<float>(ph) * bh, he = sh + static_cast<float>(ph + 1) * bh;
        float ws = static_cast<float>(pw) * bw + sw, we = sw + static_cast<float>(pw + 1) * bw;
        if (hs < 0.0f) hs = 0.0f;
        if (hs > maxH) hs = maxH;
        if (he < 0.0f) he = 0.0f;
        if (he > maxH) he = maxH;
        if (ws < 0.0f) ws = 0.0f;
        if (ws > maxW) ws = maxW;
        if (we < 0.0f) we = 0.0f;
        if (we > maxW) we = maxW;
        const size_t k = size_t(ph) * PW + pw;
        if (hs >= he || ws >= we) {
          for (uint32_t c = 0; c < C; ++c) o[c * bins + k] = 0.0f;
          continue;
        }
        // Four channel planes at a time share the sample positions and weights.
        for (uint32_t c0 = 0; c0 < C; c0 += 4) {
          const uint32_t group = C - c0 < 4 ? C - c0 : 4;
          float m[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
          bool taken = false;
          for (int32_t iy = 1; iy <= S; ++iy) {
            const float y = hs + static_cast<float>(iy) * th;
            if (!(y < he)) continue;
            for (int32_t ix = 1; ix <= S; ++ix) {
              const float x = ws + static_cast<float>(ix) * tw;
              if (!(x < we)) continue;
              taken = true;
              uint32_t xl = static_cast<uint32_t>(x), yl = static_cast<uint32_t>(y);
              // Only maps wider or taller than 2^24 can round W - 1 up to W.
              if (xl > W - 2) xl = W - 2;
              if (yl > H - 2) yl = H - 2;
              const float lx = x - static_cast<float>(xl), ly = y - static_cast<float>(yl);
              const float hx = 1.0f - lx, hy = 1.0f - ly;
              const float w10 = lx * hy, w00 = hy * hx, w01 = ly * hx, w11 = ly * lx;
              const size_t i00 = size_t(yl) * W + xl;
              for (uint32_t g = 0; g < group; ++g) {
                const float* s = image + size_t(c0 + g) * plane;
                const float v =
                    w10 * s[i00 + 1] + w00 * s[i00] + w01 * s[i00 + W] + w11 * s[i00 + W + 1];
                if (v > m[g]) m[g] = v;
              }
            }
          }
          for (uint32_t g = 0; g < group; ++g) o[(c0 + g) * bins + k] = taken ? m[g] : 0.0f;
        }
      }
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ROIAlignPooling, hpc::nrxwrapper::ROIAlignPooling)
NRX_DEFINE_PARAMETER_CREATOR(ROIAlignPooling, hpc::nrxwrapper::ROIAlignPoolingParameter)
