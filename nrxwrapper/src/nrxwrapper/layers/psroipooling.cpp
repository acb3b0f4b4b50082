/*
 * Averages whole feature-map pixels over each cell of a grid laid on a region, reading a different
 * input channel for each cell and output channel. Settings are stored both as plain members and in
 * an operator descriptor; the operator library derives and checks the output shape from that
 * descriptor, while the averaging loops run here. The layer's init must precede forward, because
 * it shapes the top and sets the workspace size that forward splits into channel indices and cell
 * records.
 */
#include "nrxwrapper/layers/psroipooling.h"

#include <cstdio>
#include <cstring>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

constexpr const char* kSource = "nrxwrapper/src/nrxwrapper/layers/psroipooling";

// One record per grid cell, kept in the workspace behind the channel indices.
struct CellRecord {
  int32_t hstart;
  int32_t hend;
  int32_t wstart;
  int32_t wend;
  int32_t empty;
  int32_t area;
};
// The init sizes the workspace with this record and forward overlays it on raw bytes, so a changed
// field changes both.
static_assert(sizeof(CellRecord) == 24, "cell records are six words");

// Presents the regions as a 2-D tensor of row length by row count, labelled with the feature map's
// data type, for the operator's shape and check calls.
TensorDesc regionView(const Tensor& features, const Tensor& rois) {
  return makeDesc2d(features.desc.dataType, rois.c(), rois.n());
}

// Shapes and checks the output; refuses region rows shorter than five values and an input
// with fewer channels than the cells read (both would read outside the tensors).
void shapeOutput(const PSROIPoolingParameter& p, const Tensor& features, const Tensor& rois,
                 Tensor& output, bool report) {
  const TensorDesc view = regionView(features, rois);
  const uint64_t needed = uint64_t(p.output_dim) * p.group_size * p.group_size;
  // The parameter's calculate asks for this report and the layer's init does not, so shaping the
  // output again stays quiet. Surplus channels are only reported; too few are refused below.
  if (report && features.c() != needed)
    std::fprintf(stderr,
                 "[%s: %d] The psroi_poolng's input channel is %lu, but output_dim * "
                 "pooled_height * pooled_width is %lu.\n",
                 kSource, 99, static_cast<unsigned long>(features.c()),
                 static_cast<unsigned long>(needed));
  require(features.c() >= needed);
  require(rois.c() >= roi::kRowValues);
  const TensorDesc in = desc4dOf(features);
  uint32_t rank = 0, dims[KL_MAX_RANK] = {};
  checkStatus(kl_psroi_pooling_output_shape(p.desc, &in, &view, &rank, dims));
  output.reshapeDims(dims);
  const TensorDesc out = desc4dOf(output);
  checkStatus(kl_psroi_pooling_check(p.desc, &in, &view, &out));
}

}  // namespace

void PSROIPoolingParameter::store(int32_t outputDim, int32_t groupSize, float scale) {
  // A negative count is as unusable as 0: the descriptor refuses both.
  output_dim = outputDim > 0 ? static_cast<uint32_t>(outputDim) : 0;
  group_size = groupSize > 0 ? static_cast<uint32_t>(groupSize) : 0;
  spatial_scale = scale;
  // The group size is passed twice, as grid width and height, which is why forward may take the
  // width alone.
  checkStatus(kl_psroi_pooling_desc_set(desc, output_dim, group_size, group_size, scale));
}

void PSROIPoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::PSROIPoolingParameter& p = layer.psroi_pooling_param();
  store(p.output_dim(), p.group_size(), p.spatial_scale());
}

void PSROIPoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "psroi_pooling_param");
  float scale = 0.0f;
  int32_t outputDim = 0, groupSize = 0;
  // Missing settings become 0 before store, so a block without a count ends in the descriptor's
  // refusal rather than keeping an earlier value.
  if (!block.getFloat("spatial_scale", scale)) scale = 0.0f;
  if (!block.getInt("output_dim", outputDim)) outputDim = 0;
  if (!block.getInt("group_size", groupSize)) groupSize = 0;
  store(outputDim, groupSize, scale);
}

void PSROIPoolingParameter::calculate() {
  shapeOutput(*this, *bottoms[0], *bottoms[1], *tops[0], true);
}

void PSROIPooling::init() {
  const auto* p = paramAs<PSROIPoolingParameter>();
  Tensor& output = *tops[0];
  shapeOutput(*p, *bottoms[0], *bottoms[1], output, false);
  uint32_t dim = 0, gw = 0, gh = 0;
  float scale = 0.0f;
  checkStatus(kl_psroi_pooling_desc_get(p->desc, &dim, &gw, &gh, &scale));
  // Four bytes of channel index per output value plus one set of cell records, reused by every
  // region. A 7 x 7 grid with 21 channels and 300 regions needs 308700 * 4 + 49 * 24 = 1235976
  // bytes. The sum is made in 64 bits and passed to requireScratchBytes before it is narrowed.
  const uint64_t bytes = uint64_t(output.desc.count) * 4 + uint64_t(gw) * gh * sizeof(CellRecord);
  requireScratchBytes(bytes);
  workspaceBytes = static_cast<uint32_t>(bytes);
}

void PSROIPooling::forward() {
  const auto* p = paramAs<PSROIPoolingParameter>();
  uint32_t D = 0, gw = 0, gh = 0;
  float s = 0.0f;
  checkStatus(kl_psroi_pooling_desc_get(p->desc, &D, &gw, &gh, &s));
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  const uint32_t G = gw;  // the grid is square
  const uint64_t perRegion = uint64_t(G) * G * D;
  const uint64_t count = output.desc.count;
  // Leaves before the division by perRegion; with no regions there is nothing to write.
  if (count == 0 || perRegion == 0) return;
  const uint64_t R = count / perRegion;
  const int64_t W = features.w(), H = features.h();
  const uint32_t C = features.c(), N = features.n();
  const uint32_t K = rois.c();
  const float* in = features.floatData();
  const float* rows = rois.floatData();
  float* out = output.floatData();
  auto* channels = static_cast<int32_t*>(workspace->data);
  // The records start right after the count channel indices, the same split that init used for the
  // size.
  auto* cells = reinterpret_cast<CellRecord*>(static_cast<uint8_t*>(workspace->data) + count * 4);
  const size_t plane = size_t(W) * size_t(H);

  for (uint64_t r = 0; r < R; ++r) {
    const float* row = rows + r * K;
    float* o = out + r * perRegion;
    int32_t* ch = channels + r * perRegion;
    uint32_t b = 0;
    // An unusable row gets zeros and the channel index -1, which no computed cell can have. Its
    // cell records are not touched, so they may still describe an earlier region.
    if (!roi::batchIndex(row[0], N, &b) || !roi::cornersAreNumbers(row)) {
      std::memset(o, 0, perRegion * sizeof(float));
      for (uint64_t i = 0; i < perRegion; ++i) ch[i] = -1;
      continue;
    }
    // Corners are rounded in image coordinates and only then scaled. With s = 1/16, x1 = 32 and x2
    // = 95, startW is 2 and width is 96/16 - 2 = 4, since x2 is inclusive. Two cells per row then
    // cover columns [2, 4) and [4, 6).
    const int64_t x1 = roi::roundCoordinate(row[1]), y1 = roi::roundCoordinate(row[2]);
    const int64_t x2 = roi::roundCoordinate(row[3]), y2 = roi::roundCoordinate(row[4]);
    const float startW = static_cast<float>(x1) * s, startH = static_cast<float>(y1) * s;
    float width = static_cast<float>(x2 + 1) * s - startW;
    float height = static_cast<float>(y2 + 1) * s - startH;
    if (width < 0.1f) width = 0.1f;
    if (height < 0.1f) height = 0.1f;
    const float binW = width / static_cast<float>(G), binH = height / static_cast<float>(G);
    for (uint32_t ph = 0; ph < G; ++ph)
      for (uint32_t pw = 0; pw < G; ++pw) {
        CellRecord& cell = cells[ph * G + pw];
        // Starts round down and ends round up, so neighbouring cells can share pixels: a width of
        // 3 from column 0 over two cells gives [0, 2) and [1, 3), both reading column 1.
        const int64_t hs = roi::floorIn(startH + static_cast<float>(ph) * binH, H);
        const int64_t he = roi::ceilIn(startH + static_cast<float>(ph + 1) * binH, H);
        const int64_t ws = roi::floorIn(startW + static_cast<float>(pw) * binW, W);
        const int64_t we = roi::ceilIn(startW + static_cast<float>(pw + 1) * binW, W);
        cell.hstart = static_cast<int32_t>(hs);
        cell.hend = static_cast<int32_t>(he);
        cell.wstart = static_cast<int32_t>(ws);
        cell.wend = static_cast<int32_t>(we);
        // Marks cells with no pixels on the map; their area of 0 must not reach the division
        // below.
        cell.empty = (he <= hs || we <= ws) ? 1 : 0;
        cell.area = cell.empty ? 0 : static_cast<int32_t>((he - hs) * (we - ws));
      }
    for (uint32_t d = 0; d < D; ++d)
      for (uint32_t ph = 0; ph < G; ++ph)
        for (uint32_t pw = 0; pw < G; ++pw) {
          // Cell bounds do not depend on the output channel, so the records computed once above
          // serve all D channels.
          const CellRecord& cell = cells[ph * G + pw];
          // Channels are grouped by output channel, then cell row, then column: d = 1, ph = 1, pw
          // = 0 with G = 2 reads channel (1 * 2 + 1) * 2 + 0 = 6.
          const uint32_t c = (d * G + ph) * G + pw;
          const size_t k = (size_t(d) * G + ph) * G + pw;
          ch[k] = static_cast<int32_t>(c);
          if (cell.empty) {
            o[k] = 0.0f;
            continue;
          }
          const float* src = in + (size_t(b) * C + c) * plane;
          float sum = 0.0f;
          for (int64_t y = cell.hstart; y < cell.hend; ++y)
            for (int64_t x = cell.wstart; x < cell.wend; ++x) sum += src[size_t(y) * W + x];
          o[k] = sum / static_cast<float>(cell.area);
        }
  }
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(PSROIPooling, hpc::nrxwrapper::PSROIPooling)
NRX_DEFINE_PARAMETER_CREATOR(PSROIPooling, hpc::nrxwrapper::PSROIPoolingParameter)
