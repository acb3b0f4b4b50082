/*
 * Runs region max pooling through the kl_roi_pooling operator, leaving the arithmetic to it. The
 * parsers store the sizes and scale in a descriptor, which calculate() and init() use to shape the
 * output and have the combination checked. init() also queries the scratch sizes, allocates the
 * index block and records the bytes wanted for values. forward() needs that done first, with the
 * same shapes, as it only rebuilds the tensor descriptions and calls the operator.
 */
#include "nrxwrapper/layers/roipooling.h"

#include <cstdio>

#include "caffe.pb.h"
#include "nrxwrapper/layer_types.h"
#include "nrxwrapper/layers/roi_rows.h"
#include "nrxwrapper/tokenparser.h"

namespace hpc::nrxwrapper {

namespace {

constexpr const char* kSource = "nrxwrapper/src/nrxwrapper/layers/roipooling";

// Region rows are K = c floats apart. Fewer than five values would make every row read into
// the next one (and the last past the tensor): reported, then refused.
void checkRegionRows(const Tensor& rois, int line) {
  if (rois.c() < roi::kRowValues) {
    std::fprintf(stderr,
                 "[%s: %d] The channels of roi must equal to or be greater than 5, but actually "
                 "it is %zu.\n",
                 kSource, line, static_cast<size_t>(rois.c()));
    throwNrxError(KL_STATUS_BAD_PARAM);
  }
}

// The rows viewed as a (K, R) matrix with the features' data type.
TensorDesc regionView(const Tensor& features, const Tensor& rois) {
  // The type is taken from the features, not from the rows' own description.
  return makeDesc2d(features.desc.dataType, rois.c(), rois.n());
}

// The operator works out the bin grid; channels and region count come from the inputs. The check
// has to follow reshape(), because it needs the description of the resized output.
void shapeOutput(const ROIPoolingDesc* desc, const Tensor& features, const Tensor& rois,
                 Tensor& output) {
  const TensorDesc in = desc4dOf(features);
  const TensorDesc view = regionView(features, rois);
  uint32_t rank = 0, dims[KL_MAX_RANK] = {};
  checkStatus(kl_roi_pooling_output_shape(desc, &in, &view, &rank, dims));
  output.reshape(dims[0], dims[1], features.c(), rois.n());
  const TensorDesc out = desc4dOf(output);
  checkStatus(kl_roi_pooling_check(desc, &in, &view, &out));
}

}  // namespace

void ROIPoolingParameter::parseFromCaffe(const caffe::LayerParameter& layer) {
  const caffe::ROIPoolingParameter& p = layer.roi_pooling_param();
  // A status the setter reports as a failure surfaces here, while parsing, before any shape is
  // known.
  checkStatus(kl_roi_pooling_desc_set(desc, p.pooled_w(), p.pooled_h(), p.spatial_scale()));
}

void ROIPoolingParameter::parseFromTokens(const TokenTree& tree) {
  const TokenTree block = tokenBlock(tree, "roi_pooling_param");
  uint32_t pooledH = 0, pooledW = 0;
  float scale = 1.0f;
  // Missing sizes are handed on as 0, leaving it to the operator's status whether they are
  // accepted.
  if (!block.getUInt("pooled_h", pooledH)) pooledH = 0;
  if (!block.getUInt("pooled_w", pooledW)) pooledW = 0;
  if (!block.getFloat("spatial_scale", scale)) scale = 1.0f;
  checkStatus(kl_roi_pooling_desc_set(desc, pooledW, pooledH, scale));
}

void ROIPoolingParameter::calculate() {
  // The number only appears in the printed message, where it tells this call from the one in
  // init().
  checkRegionRows(*bottoms[1], 75);
  shapeOutput(desc, *bottoms[0], *bottoms[1], *tops[0]);
}

void ROIPooling::init() {
  const auto* p = paramAs<ROIPoolingParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  checkRegionRows(rois, 102);
  shapeOutput(p->desc, features, rois, *tops[0]);
  // Described after shapeOutput(), so that out carries the final output shape.
  const TensorDesc in = desc4dOf(features);
  const TensorDesc view = regionView(features, rois);
  const TensorDesc out = desc4dOf(*tops[0]);
  uint32_t valueBytes = 0, indexBytes = 0;
  checkStatus(kl_roi_pooling_workspace_size(p->handle, p->desc, &in, &view, &out, &valueBytes,
                                            &indexBytes));
  // Both sizes are checked before anything is allocated or recorded.
  requireScratchBytes(valueBytes);
  requireScratchBytes(indexBytes);
  // The layer holds the index block itself, while the value block is only requested through
  // workspaceBytes and reaches forward() as workspace.
  indexBlock.allocate(indexBytes);
  workspaceBytes = valueBytes;
}

void ROIPooling::forward() {
  const auto* p = paramAs<ROIPoolingParameter>();
  const Tensor& features = *bottoms[0];
  const Tensor& rois = *bottoms[1];
  Tensor& output = *tops[0];
  const TensorDesc in = desc4dOf(features);
  const TensorDesc view = regionView(features, rois);
  const TensorDesc out = desc4dOf(output);
  const float alpha = 1.0f, beta = 0.0f;
  // Without a workspace the operator gets a null value pointer; the index block is the one from
  // init().
  checkStatus(kl_roi_pooling_forward(p->handle, p->desc, &alpha, &in, features.floatData(), &view,
                                     rois.floatData(), &beta, &out, output.floatData(),
                                     workspace ? workspace->data : nullptr, indexBlock.data));
}

}  // namespace hpc::nrxwrapper

NRX_DEFINE_LAYER_CREATOR(ROIPooling, hpc::nrxwrapper::ROIPooling)
NRX_DEFINE_PARAMETER_CREATOR(ROIPooling, hpc::nrxwrapper::ROIPoolingParameter)
