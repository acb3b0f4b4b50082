/*
 * Averages bilinear samples from a feature map over a G by G grid laid on each region, giving
 * every output channel its own block of G x G input channels, one per cell. The parameter's
 * calculate and the layer's init both go through shape, which checks the settings and sizes the
 * top as (G, G, output_dim, regions). The forward pass repeats none of those checks: it divides by
 * G and output_dim and strides through the region rows, so init has to have accepted the current
 * bottoms first.
 */
#include "nrxwrapper/layers/psroialignpooling.h"

#include <cmath>
#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_helpers.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

constexpr const char* kSource = "nrxwrapper/src/nrxwrapper/layers/psroialignpooling";

// A channel count other than output_dim x G x G is reported; fewer channels than the cells read
// would read past the image, so that is refused, as are empty grids and rows of fewer than five.
void shape(const PSROIAlignPoolingParameter& p, const Tensor& features, const Tensor& rois,
           Tensor& output) {
  require(p.group_size > 0 && p.output_dim > 0);
  // Widened to 64 bits before multiplying, so that large settings do not wrap to a small count and
  // pass the channel check below.
  const uint64_t needed = uint64_t(p.group_size) * uint64_t(p.group_size) * uint64_t(p.output_dim);
  if (features.c() != needed)
    std::fprintf(stderr,
                 "[%s: %d] The psroi_align_poolng's input channel is %lu, but output_dim * "
                 "pooled_height * pooled_width is %lu.\n",
                 kSource, __LINE__, static_cast<unsigned long>(features.c()),
                 static_cast<unsigned long>(needed));
  require(features.c() >= needed);
  require(rois.c() >= roi::kRowValues);
  const uint32_t g = static_cast<uint32_t>(p.group_size);
  output.reshape(g, g, static_cast<uint32_t>(p.output_dim), rois.n());
}

}  // namespace

void PSROIAlignPoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PSROIAlignPoolingParameter& p = layer.psroi_align_pooling_param();
  spatial_scale = p.spatial_scale();
  output_dim = p.output_dim();
  group_size = p.group_size();
  sample_num = p.sample_num();
}

void PSROIAlignPoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "psroi_align_pooling_param");
  block.getFloat("spatial_scale", spatial_scale);
  block.getInt("output_dim", output_dim);
  block.getInt("group_size", group_size);
  // A block without sample_num takes one sample per bin and axis, which lands on the bin's centre.
  if (!block.getInt("sample_num", sample_num)) sample_num = 1;
}

void PSROIAlignPoolingParameter::calculate() { shape(*this, *bottoms[0], *bottoms[1], *tops[0]); }

void PSROIAlignPooling::init() {
  shape(*paramAs<PSROIAlignPoolingParameter>(), *bottoms[0], *bottoms[1], *tops[0]);
}

void PSROIAlignPooling::forward() {
  const auto* p = paramAs<PSROIAlignPoolingParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  const uint64_t G = static_cast<uint64_t>(p->group_size);
  const uint64_t D = static_cast<uint64_t>(p->output_dim);
  const int32_t S = p->sample_num;
  const float scale = p->spatial_scale;
  const uint32_t W = features.w(), H = features.h(), C = features.c(), N = features.n();
  const uint32_t stride = rois.c();
  const float maxW = static_cast<float>(W) - 1.0f, maxH = static_cast<float>(H) - 1.0f;
  const size_t plane = size_t(W) * H;
  const float* in = features.floatData();
  const float* rows = rois.floatData();
  float* out = output.floatData();
  const float steps = static_cast<float>(S) + 1.0f;
  auto clampTo = [](float v, float hi) {
    if (v < 0.0f) v = 0.0f;
    return v > hi ? hi : v;
  };

  const uint64_t count = output.desc.count;
  for (uint64_t i = 0; i < count; ++i) {
    // Unpacks the flat output index, with the cell column running fastest, then row, channel and
    // region. With G = 7 and D = 21, i = 200 gives pw = 4, ph = 0, ct = 4 and r = 0. The source
    // channel below is (4 * 7 + 0) * 7 + 4 = 200, the same number, because input channels are
    // ordered like the cells of one region.
    const uint64_t pw = i % G, ph = (i / G) % G, ct = (i / G / G) % D, r = i / G / G / D;
    const float* row = rows + r * stride;
    uint32_t b = 0;
    // A refused batch index or a map without pixels gives zeros instead of an error, and the
    // remaining regions are still computed.
    if (!roi::batchIndex(row[0], N, &b) || plane == 0) {
      out[i] = 0.0f;
      continue;
    }
    const float sx = scale * row[1], sy = scale * row[2];
    // The far corner is inclusive, hence the + 1 before scaling. Corners stay fractional here,
    // unlike in PSROIPooling, which rounds them first.
    float roiW = (row[3] + 1.0f) * scale - sx, roiH = (row[4] + 1.0f) * scale - sy;
    // Keeps degenerate or inverted regions at a small positive extent, so the bins never run
    // backwards.
    if (roiW < 0.1f) roiW = 0.1f;
    if (roiH < 0.1f) roiH = 0.1f;
    const float binW = roiW / static_cast<float>(G), binH = roiH / static_cast<float>(G);
    // NaN edges stay NaN through the clamps and every sample test below fails on them.
    const float hstart = clampTo(sy + static_cast<float>(ph) * binH, maxH);
    const float hend = clampTo(sy + static_cast<float>(ph + 1) * binH, maxH);
    const float wstart = clampTo(sx + static_cast<float>(pw) * binW, maxW);
    const float wend = clampTo(sx + static_cast<float>(pw + 1) * binW, maxW);
    const float* s = in + (size_t(b) * C + (ct * G + ph) * G + pw) * plane;
    float sum = 0.0f;
    int64_t taken = 0;
    // Samples sit at iy / (S + 1) of the unclamped bin size, counted from the clamped start: S = 3
    // gives 1/4, 1/2 and 3/4. A bin from -2 to 2 has hstart = 0, hend = 2 and binH = 4, so its
    // candidates are 1, 2 and 3 and only 1 is kept. A bin wholly outside the map has equal edges
    // and keeps none.
    for (int32_t iy = 1; iy <= S; ++iy) {
      float y = hstart + static_cast<float>(iy) * binH / steps;
      if (!(y < hend)) continue;
      for (int32_t ix = 1; ix <= S; ++ix) {
        float x = wstart + static_cast<float>(ix) * binW / steps;
        if (!(x < wend)) continue;
        // Here 0 <= y < H - 1 and 0 <= x < W - 1 (up to the float rounding of W - 1 on maps
        // wider than 2^24, which the clamps of the low indices cover).
        if (y <= 0.0f) y = 0.0f;
        if (x <= 0.0f) x = 0.0f;
        uint32_t yl = static_cast<uint32_t>(y), xl = static_cast<uint32_t>(x);
        uint32_t yh, xh;
        float ly, lx;
        // On the last row both neighbours become that row with weight 0 for the second, so yl + 1
        // cannot index past the plane.
        if (yl >= H - 1) {
          yl = yh = H - 1;
          ly = 0.0f;
        } else {
          yh = yl + 1;
          ly = y - static_cast<float>(yl);
        }
        if (xl >= W - 1) {
          xl = xh = W - 1;
          lx = 0.0f;
        } else {
          xh = xl + 1;
          lx = x - static_cast<float>(xl);
        }
        // The four weights add up to 1: ly = 0.25 and lx = 0.5 give 0.375, 0.375, 0.125 and 0.125.
        const float v = (1.0f - ly) * (1.0f - lx) * s[size_t(yl) * W + xl] +
                        (1.0f - ly) * lx * s[size_t(yl) * W + xh] +
                        ly * (1.0f - lx) * s[size_t(yh) * W + xl] +
                        ly * lx * s[size_t(yh) * W + xh];
        sum += v;
        ++taken;
      }
    }
    // Divides by the samples kept, not S * S, so a bin cut by the border is not darkened; a bin
    // without samples yields 0.
    out[i] = taken > 0 ? sum / static_cast<float>(taken) : 0.0f;
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PSROIAlignPooling, hpc::nrxwrapper::PSROIAlignPooling)
NRX_DEFINE_PARAMETER_CREATOR(PSROIAlignPooling, hpc::nrxwrapper::PSROIAlignPoolingParameter)
