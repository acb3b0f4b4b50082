// Every type string of the engine builds into a one-layer network from the text form, or is
// refused as the registry decides: a string without a parameter creator is "not registered"
// (the layer-only strings always, types not built yet until they are), and a parameter's
// type name always has a layer creator.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "nrxwrapper/layer_registry.h"
#include "nrxwrapper/netmodel.h"
#include "support/net_builder.h"
#include "support/text_net.h"

using namespace hpc::nrxwrapper;

namespace {

// Inputs shared by the fixtures: x (w 4, h 4, c 2, n 1), x2 alike, a one-channel image g.
const char* const kX = "input: x input_shape { dim: 1 dim: 2 dim: 4 dim: 4 }\n";
const char* const kXX =
    "input: x input_shape { dim: 1 dim: 2 dim: 4 dim: 4 }\n"
    "input: x2 input_shape { dim: 1 dim: 2 dim: 4 dim: 4 }\n";
const char* const kG =
    "input: x input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
    "input: x2 input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n";
// Sequences: x (1, D 3, N 2, T 4); probabilities p (1, K 3, N 2, T 4).
const char* const kSeq = "input: x input_shape { dim: 4 dim: 2 dim: 3 dim: 1 }\n";
// Regions: feature f (w 8, h 8, c 8, n 1) and two rows (batch, x1, y1, x2, y2).
const char* const kRoi =
    "input: f input_shape { dim: 1 dim: 8 dim: 8 dim: 8 }\n"
    "input: r input_shape { dim: 2 dim: 5 dim: 1 dim: 1 }\n";

struct Fixture {
  std::string inputs;
  std::string layer;  // the body of the layer block after name and type
};

// One fixture per type string that a description can name. The types of the other layer
// families are written from their settings and shapes; each is exercised as soon as its type
// is registered.
const std::map<std::string, Fixture>& fixtures() {
  static const std::map<std::string, Fixture> table = {
      {"Softmax", {kX, "bottom: x top: y"}},
      {"Convolution",
       {kX, "bottom: x top: y convolution_param { num_output: 3 kernel_size: 3 pad: 1 }"}},
      {"Deconvolution",
       {kX, "bottom: x top: y convolution_param { num_output: 2 kernel_size: 2 stride: 2 }"}},
      {"Pooling", {kX, "bottom: x top: y pooling_param { pool: MAX kernel_size: 2 stride: 2 }"}},
      {"PoolingSpecific",
       {kX, "bottom: x top: y poolingspecific_param { pool: AVE spe_w: 2 spe_h: 2 }"}},
      {"InnerProduct", {kX, "bottom: x top: y inner_product_param { num_output: 3 }"}},
      {"Concat", {kXX, "bottom: x bottom: x2 top: y concat_param { axis: 1 }"}},
      {"Eltwise", {kXX, "bottom: x bottom: x2 top: y"}},
      {"ReLU", {kX, "bottom: x top: y"}},
      {"PReLU", {kX, "bottom: x top: y"}},
      {"BatchNorm", {kX, "bottom: x top: y batch_norm_param { use_global_stats: true }"}},
      {"BN", {kX, "bottom: x top: y"}},
      {"Scale", {kX, "bottom: x top: y scale_param { bias_term: true }"}},
      {"Scales", {kX, "bottom: x top: y"}},
      {"KRVBN", {kX, "bottom: x top: y"}},
      {"Normalize", {kX, "bottom: x top: y"}},
      {"LRN", {kX, "bottom: x top: y lrn_param { local_size: 3 }"}},
      {"Power", {kX, "bottom: x top: y"}},
      {"TanH", {kX, "bottom: x top: y"}},
      {"Sigmoid", {kX, "bottom: x top: y"}},
      {"SLLSTM", {kSeq, "bottom: x top: y recurrent_param { num_output: 2 }"}},
      {"SLGRNN", {kSeq, "bottom: x top: y recurrent_param { num_output: 2 }"}},
      {"Slgrnn", {kSeq, "bottom: x top: y recurrent_param { num_output: 2 }"}},
      {"CTC", {kSeq, "bottom: x top: a top: b top: c"}},
      {"Permute", {kX, "bottom: x top: y permute_param { order: 0 order: 2 order: 3 order: 1 }"}},
      {"Crop", {kX, "bottom: x top: y crop_param { crop_w: 2 crop_h: 2 }"}},
      {"Reverse", {kX, "bottom: x top: y"}},
      {"Exchange", {kX, "bottom: x top: y"}},
      {"GetSum", {kX, "bottom: x top: y"}},
      {"Correlation",
       {kXX,
        "bottom: x bottom: x2 top: y correlation_param { kernel_size: 1 max_displacement: 1 pad: 1 "
        "}"}},
      {"Correlation1D",
       {kXX,
        "bottom: x bottom: x2 top: y correlation_param { kernel_size: 1 max_displacement: 1 pad: 1 "
        "}"}},
      {"BTCostVolume", {kG, "bottom: x bottom: x2 top: y btcostvolume_param { disparity_num: 2 }"}},
      {"PSROIPooling",
       {kRoi,
        "bottom: f bottom: r top: y psroi_pooling_param { output_dim: 2 group_size: 2 "
        "spatial_scale: 1 }"}},
      {"ROIPooling",
       {kRoi,
        "bottom: f bottom: r top: y roi_pooling_param { pooled_w: 2 pooled_h: 2 spatial_scale: 1 "
        "}"}},
      {"DetectionOutput",
       {"input: loc input_shape { dim: 1 dim: 16 dim: 1 dim: 1 }\n"
        "input: conf input_shape { dim: 1 dim: 8 dim: 1 dim: 1 }\n"
        "input: prior input_shape { dim: 1 dim: 1 dim: 2 dim: 16 }\n",
        "bottom: loc bottom: conf bottom: prior top: y detection_output_param { num_classes: 2 "
        "share_location: true background_label_id: 0 keep_top_k: 4 confidence_threshold: 0.1 "
        "nms_param { nms_threshold: 0.45 top_k: 4 } }"}},
      {"PriorBox",
       {"input: f input_shape { dim: 1 dim: 2 dim: 2 dim: 2 }\n"
        "input: img input_shape { dim: 1 dim: 3 dim: 16 dim: 16 }\n",
        "bottom: f bottom: img top: y prior_box_param { min_size: 4 }"}},
      {"Interp", {kX, "bottom: x top: y interp_param { zoom_factor: 2 }"}},
      {"NNUpsample", {kX, "bottom: x top: y"}},
      {"SubpixelUp",
       {"input: x input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n",
        "bottom: x top: y subpixel_up_param { upsample: 2 }"}},
      {"SubpixelDown", {kX, "bottom: x top: y subpixel_down_param { downsample: 2 }"}},
      {"AdaptiveBilateralSliceApply",
       {"input: grid input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n"
        "input: guide input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
        "input: off input_shape { dim: 1 dim: 1 dim: 2 dim: 2 }\n"
        "input: sc input_shape { dim: 1 dim: 1 dim: 2 dim: 2 }\n"
        "input: img input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n",
        "bottom: grid bottom: guide bottom: off bottom: sc bottom: img top: y depth_d: 2"}},
      {"AffineTrans",
       {kX,
        "bottom: x top: y affine_trans_param { affine_mat: 1 affine_mat: 0 affine_mat: 0 "
        "affine_mat: 0 affine_mat: 1 affine_mat: 0 }"}},
      {"AffineTransPoint",
       {"input: p input_shape { dim: 1 dim: 1 dim: 1 dim: 4 }\n",
        "bottom: p top: y affine_trans_point_param { affine_mat: 1 affine_mat: 0 affine_mat: 0 "
        "affine_mat: 0 affine_mat: 1 affine_mat: 0 }"}},
      {"CalcAffineMat",
       {"input: p input_shape { dim: 1 dim: 1 dim: 1 dim: 6 }\n",
        "bottom: p top: y calc_affine_mat_param { landmark_x: 0 landmark_x: 1 landmark_x: 0 "
        "landmark_y: 0 landmark_y: 0 landmark_y: 1 }"}},
      {"ChannelNormalize", {kX, "bottom: x top: y"}},
      {"PriorVBox",
       {"input: f input_shape { dim: 1 dim: 2 dim: 2 dim: 2 }\n"
        "input: img input_shape { dim: 1 dim: 3 dim: 16 dim: 16 }\n",
        "bottom: f bottom: img top: y prior_vbox_param { width: 4 height: 4 variance: 0.1 "
        "variance: 0.1 variance: 0.2 variance: 0.2 }"}},
      {"ROI",
       {"input: x input_shape { dim: 1 dim: 2 dim: 8 dim: 8 }\n"
        "input: c input_shape { dim: 1 dim: 1 dim: 1 dim: 2 }\n",
        "bottom: x bottom: c top: y roi_param { crop_w: 2 crop_h: 2 }"}},
      {"ROIAlignPooling",
       {"input: f input_shape { dim: 1 dim: 8 dim: 8 dim: 8 }\n"
        "input: r input_shape { dim: 2 dim: 5 dim: 1 dim: 1 }\n",
        "bottom: f bottom: r top: y roi_align_pooling_param { pooled_w: 2 pooled_h: 2 "
        "spatial_scale: 1 sample_num: 2 }"}},
      {"ROIMaskPooling",
       {kRoi,
        "bottom: f bottom: r top: y roi_mask_pooling_param { pooled_w: 2 pooled_h: 2 "
        "spatial_scale: 1 }"}},
      {"ROIAlign",
       {kRoi,
        "bottom: f bottom: r top: y roi_align_param { pooled_w: 2 pooled_h: 2 spatial_scale: 1 }"}},
      {"PSROIAlignPooling",
       {kRoi,
        "bottom: f bottom: r top: y psroi_align_pooling_param { output_dim: 2 group_size: 2 "
        "spatial_scale: 1 }"}},
      {"RpnProposal",
       {"input: s input_shape { dim: 1 dim: 18 dim: 4 dim: 4 }\n"
        "input: d input_shape { dim: 1 dim: 36 dim: 4 dim: 4 }\n"
        "input: info input_shape { dim: 1 dim: 3 dim: 1 dim: 1 }\n",
        "bottom: s bottom: d bottom: info top: y"}},
      {"Unpooling", {kX, "bottom: x top: y unpooling_param { kernel_size: 2 stride: 2 }"}},
      {"ArgMax", {kX, "bottom: x top: y"}},
      {"HeatMap2Coord", {kX, "bottom: x top: y"}},
      {"AlignmentToRoi",
       {"input: p input_shape { dim: 1 dim: 212 dim: 1 dim: 1 }\n",
        "bottom: p top: a top: b top: c"}},
      {"Split", {kX, "bottom: x top: y top: y2"}},
      {"Dropout", {kX, "bottom: x top: y"}},
      {"Flatten", {kX, "bottom: x top: y"}},
      {"Reshape", {kX, "bottom: x top: y reshape_param { shape { dim: 0 dim: -1 } }"}},
      {"Slice", {kX, "bottom: x top: y top: y2 slice_param { axis: 1 slice_point: 1 }"}},
      {"Mirror", {kX, "bottom: x top: y"}},
      {"Transpose", {kX, "bottom: x top: y transpose_param { dim: 0 dim: 1 dim: 3 dim: 2 }"}},
      {"ChannelShuffle", {kX, "bottom: x top: y channel_shuffle_param { group: 2 }"}},
      {"Slicing",
       {"input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
        "input: grid input_shape { dim: 1 dim: 6 dim: 2 dim: 2 }\n",
        "bottom: g bottom: grid top: y slicing_param { coefficient_len: 3 }"}},
      {"BilateralSlicing",
       {"input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
        "input: grid input_shape { dim: 1 dim: 6 dim: 2 dim: 2 }\n",
        "bottom: g bottom: grid top: y bilateral_slicing_param { coefficient_len: 3 }"}},
      {"BilateralSlice",
       {"input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
        "input: grid input_shape { dim: 1 dim: 6 dim: 2 dim: 2 }\n",
        "bottom: g bottom: grid top: y slicing_param { coefficient_len: 3 }"}},
      {"MovingAvg", {kX, "bottom: x top: y"}},
      {"Tile", {kX, "bottom: x top: y tile_param { axis: 2 tiles: 2 }"}},
      {"Clip", {kX, "bottom: x top: y"}},
      {"BilateralSliceApply",
       {"input: g input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n"
        "input: grid input_shape { dim: 1 dim: 4 dim: 2 dim: 2 }\n"
        "input: x input_shape { dim: 1 dim: 1 dim: 4 dim: 4 }\n",
        "bottom: g bottom: grid bottom: x top: y bilateral_slice_apply_param { coefficient_len: 2 "
        "}"}},
      {"Correlation2d",
       {"input: f input_shape { dim: 1 dim: 2 dim: 3 dim: 3 }\n"
        "input: img input_shape { dim: 1 dim: 2 dim: 6 dim: 6 }\n",
        "bottom: f bottom: img top: y"}},
      {"EltwiseAffineTransform",
       {"input: k input_shape { dim: 1 dim: 6 dim: 4 dim: 4 }\n"
        "input: x input_shape { dim: 1 dim: 2 dim: 4 dim: 4 }\n",
        "bottom: k bottom: x top: y"}},
      {"PointsCurve", {kX, "bottom: x top: y pointscurve_param { numpoints: 3 }"}},
  };
  return table;
}

// Strings that only the layer table holds: a description can never name them.
bool layerOnly(const std::string& type) { return type == "HeatMap2Coord" || type == "Slgrnn"; }

std::string networkText(const std::string& type, const Fixture& f) {
  return f.inputs + "layer { name: l type: " + type + " " + f.layer + " }\n";
}

}  // namespace

TEST(LayerTypes, EveryTypeStringBuildsOrIsRefusedAsRegistered) {
  const std::vector<std::string>& types = engineTypeStrings();
  ASSERT_EQ(types.size(), 74u);
  size_t built = 0;
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    const auto fixture = fixtures().find(type);
    ASSERT_NE(fixture, fixtures().end()) << "no fixture";
    std::unique_ptr<LayerParameter> probe(LayerRegistry::instance().createParameter(type, -1));
    EXPECT_FALSE(layerOnly(type) && probe) << "a layer-only string has a parameter creator";
    const std::string text = networkText(type, fixture->second);

    if (!probe) {
      NetModel model{NetModelOptions()};
      nrx_test::StderrCapture cap;
      EXPECT_FALSE(model.initFromText(text));
      EXPECT_NE(cap.text().find("Parameter " + type + " is not registered!"), std::string::npos);
      continue;
    }
    // The net finds the layer under the name the parameter reports.
    std::unique_ptr<Layer> layer(LayerRegistry::instance().createLayer(probe->getTypeName(), -1));
    EXPECT_NE(layer, nullptr) << probe->getTypeName();

    // Weights: as many as the built model asks for, from the weight stream.
    uint32_t needed = 0;
    {
      NetModel model{NetModelOptions()};
      nrx_test::StderrCapture cap;
      ASSERT_NO_THROW(ASSERT_TRUE(model.initFromText(text)) << cap.text());
      needed = model.params.at(0)->getWeightCount();
    }
    nrx_test::Records records;
    if (needed) records.push_back({"l", std::vector<float>(needed, 0.25f)});
    nrx_test::StderrCapture cap;
    try {
      nrx_test::EngineNet e = nrx_test::buildFromText(text, records);
      ASSERT_TRUE(e.ok) << cap.text();
      for (Tensor* in : e.net->getInputTensors())
        nrx_test::fill(in, std::vector<float>(in->desc.count, 0.25f));
      e.net->forward();
      ++built;
    } catch (const std::exception& err) {
      ADD_FAILURE() << err.what() << cap.text();
    }
  }
  // This family's own types at least.
  EXPECT_GE(built, 18u);
}
