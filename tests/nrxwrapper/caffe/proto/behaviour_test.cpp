// What every message shares: defaults, presence, the shared default strings, absent
// sub-messages, merge, copy, swap, the required-field test through nesting, and the loader's
// parse path.
#include <gtest/gtest.h>

#include <google/protobuf/stubs/common.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "schema_test_util.h"

using namespace schema_test;

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(SchemaDefaults, FreshMessagesReadDefaultsAndWriteNothing) {
  caffe::ConvolutionParameter conv;
  EXPECT_TRUE(conv.bias_term());
  EXPECT_EQ(conv.group(), 1u);
  EXPECT_EQ(conv.stride(), 1u);
  EXPECT_EQ(conv.hole(), 1u);
  EXPECT_EQ(conv.hole_h(), 1u);
  EXPECT_EQ(conv.hole_w(), 1u);
  EXPECT_EQ(conv.kind_20(), caffe::ConvolutionParameter::KIND_MINUS_1);
  EXPECT_EQ(conv.extra_int_72(), 1);
  EXPECT_EQ(conv.num_output(), 0u);
  EXPECT_EQ(conv.weight_filler().type(), "constant");
  EXPECT_EQ(Bytes(conv), "");

  caffe::SolverParameter solver;
  EXPECT_TRUE(solver.test_initialization());
  EXPECT_EQ(solver.average_loss(), 1);
  EXPECT_EQ(solver.regularization_type(), "L2");
  EXPECT_EQ(solver.clip_gradients(), -1.0f);
  EXPECT_EQ(solver.solver_mode(), caffe::SolverParameter::GPU);
  EXPECT_EQ(solver.random_seed(), -1);
  EXPECT_TRUE(solver.snapshot_after_train());
  EXPECT_FALSE(solver.has_net_param());
  EXPECT_EQ(Bytes(solver), "");

  caffe::V0LayerParameter v0;
  EXPECT_TRUE(v0.biasterm());
  EXPECT_EQ(v0.concat_dim(), 1u);
  EXPECT_EQ(v0.local_size(), 5u);
  EXPECT_EQ(v0.beta(), 0.75f);
  EXPECT_EQ(v0.det_fg_fraction(), 0.25f);
  EXPECT_EQ(v0.det_crop_mode(), "warp");
  EXPECT_EQ(v0.pool(), caffe::V0LayerParameter::MAX);
  EXPECT_EQ(Bytes(v0), "");

  caffe::DetectionOutputParameter det;
  EXPECT_TRUE(det.flag_2());
  EXPECT_EQ(det.kind_6(), caffe::DetectionOutputParameter::KIND_1);
  EXPECT_EQ(det.keep_top_k(), -1);
  EXPECT_EQ(det.nms_param().nms_threshold(), 0.3f);
  EXPECT_EQ(Bytes(det), "");

  caffe::LossParameter loss;
  caffe::ImageDataParameter image;
  EXPECT_TRUE(loss.normalize());
  EXPECT_EQ(image.batch_size(), 0u);
  EXPECT_TRUE(image.is_color());
}

// Float defaults must be the exact single-precision values.
TEST(SchemaDefaults, FloatDefaultsHaveTheirBitPatterns) {
  const struct {
    const char* name;
    float value;
    uint32_t bits;
  } cases[] = {
      {"BatchNorm moving_average_fraction 0.999",
       caffe::BatchNormParameter().moving_average_fraction(), 0x3F7FBE77u},
      {"BatchNorm eps 1e-05", caffe::BatchNormParameter().eps(), 0x3727C5ACu},
      {"BN var_eps 1e-10", caffe::BNParameter().var_eps(), 0x2EDBE6FFu},
      {"BN decay 0.05", caffe::BNParameter().decay(), 0x3D4CCCCDu},
      {"KRVBN momentum 0.9", caffe::KRVBNParameter().momentum(), 0x3F666666u},
      {"KRVBN eps 1e-05", caffe::KRVBNParameter().eps(), 0x3727C5ACu},
      {"CTC threshold 0.7", caffe::CTCParameter().threshold(), 0x3F333333u},
      {"Solver delta 1e-8", caffe::SolverParameter().delta(), 0x322BCC77u},
      {"Exp base -1", caffe::ExpParameter().base(), 0xBF800000u},
      {"Slicing scale_x -1", caffe::SlicingParameter().scale_x(), 0xBF800000u},
      {"PriorVBox offset 0.5", caffe::PriorVBoxParameter().offset(), 0x3F000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(Bits(c.value), c.bits) << c.name;
}

// The four non-empty string defaults: Clear gives the default text back without touching the
// shared default, and mutable access starts from the default text.
TEST(SchemaDefaults, StringDefaultsSurviveSetAndClear) {
  struct StringField {
    const char* name;
    std::string def;
    std::function<void(const std::string&)> set;
    std::function<std::string*()> mut;
    std::function<void()> clear;
    std::function<bool()> has;
    std::function<std::string()> get;
    std::function<std::string()> fresh;
    std::function<std::string()> bytes;
  };
  caffe::FillerParameter f;
  caffe::SolverParameter s;
  caffe::WindowDataParameter w;
  caffe::V0LayerParameter v;
  const std::vector<StringField> fields = {
      {"filler type", "constant", [&](const std::string& t) { f.set_type(t); },
       [&] { return f.mutable_type(); }, [&] { f.Clear(); }, [&] { return f.has_type(); },
       [&] { return f.type(); }, [] { return caffe::FillerParameter().type(); },
       [&] { return Bytes(f); }},
      {"regularization_type", "L2", [&](const std::string& t) { s.set_regularization_type(t); },
       [&] { return s.mutable_regularization_type(); }, [&] { s.Clear(); },
       [&] { return s.has_regularization_type(); }, [&] { return s.regularization_type(); },
       [] { return caffe::SolverParameter().regularization_type(); }, [&] { return Bytes(s); }},
      {"crop_mode", "warp", [&](const std::string& t) { w.set_crop_mode(t); },
       [&] { return w.mutable_crop_mode(); }, [&] { w.Clear(); }, [&] { return w.has_crop_mode(); },
       [&] { return w.crop_mode(); }, [] { return caffe::WindowDataParameter().crop_mode(); },
       [&] { return Bytes(w); }},
      {"det_crop_mode", "warp", [&](const std::string& t) { v.set_det_crop_mode(t); },
       [&] { return v.mutable_det_crop_mode(); }, [&] { v.Clear(); },
       [&] { return v.has_det_crop_mode(); }, [&] { return v.det_crop_mode(); },
       [] { return caffe::V0LayerParameter().det_crop_mode(); }, [&] { return Bytes(v); }},
  };
  for (const StringField& x : fields) {
    SCOPED_TRACE(x.name);
    x.set("square");
    EXPECT_EQ(x.get(), "square");
    EXPECT_EQ(x.fresh(), x.def);
    x.clear();
    EXPECT_FALSE(x.has());
    EXPECT_EQ(x.get(), x.def);
    EXPECT_EQ(x.bytes(), "");
    // Mutable access starts from the default text, marks the field present and it is written.
    std::string* p = x.mut();
    EXPECT_EQ(*p, x.def);
    EXPECT_TRUE(x.has());
    p->append("!");
    EXPECT_EQ(x.fresh(), x.def);
    x.clear();
  }
  // Mutable access alone writes the default text.
  caffe::WindowDataParameter w2;
  w2.mutable_crop_mode();
  EXPECT_EQ(ToHex(Bytes(w2)), "5A 04 77 61 72 70");
}

TEST(SchemaPresence, AbsentSubMessagesReadAsDefaultInstances) {
  caffe::LayerParameter layer;
  EXPECT_FALSE(layer.has_convolution_param());
  EXPECT_EQ(&layer.convolution_param(), &caffe::ConvolutionParameter::default_instance());
  EXPECT_EQ(layer.convolution_param().group(), 1u);
  EXPECT_EQ(&caffe::LayerParameter::default_instance().tile_param(),
            &caffe::TileParameter::default_instance());
  EXPECT_EQ(caffe::NetParameter::default_instance().state().phase(), caffe::TEST);

  layer.mutable_convolution_param();
  EXPECT_TRUE(layer.has_convolution_param());
  EXPECT_EQ(ToHex(Bytes(layer)), "D2 06 00");
  layer.clear_convolution_param();
  EXPECT_FALSE(layer.has_convolution_param());
  EXPECT_EQ(Bytes(layer), "");

  caffe::ReshapeParameter reshape;
  reshape.mutable_shape()->add_dim(4);
  reshape.set_axis(2);
  reshape.Clear();
  EXPECT_FALSE(reshape.has_shape());
  EXPECT_EQ(reshape.shape().dim_size(), 0);
  EXPECT_EQ(reshape.axis(), 0);
  EXPECT_EQ(reshape.num_axes(), -1);

  caffe::PointsCurveParameter curve;
  EXPECT_EQ(curve.numpoints(), 16u);
  EXPECT_EQ(curve.filler_2().std(), 1.0f);
  EXPECT_EQ(Bytes(curve), "");
}

TEST(SchemaPresence, PresenceNotValueDecidesWhatIsWritten) {
  caffe::PoolingParameter pool;
  EXPECT_TRUE(pool.ceil_mode());
  pool.set_ceil_mode(false);
  pool.Clear();
  EXPECT_TRUE(pool.ceil_mode());
  EXPECT_EQ(Bytes(pool), "");

  caffe::AlignmentToROIParameter roi;
  roi.set_max_width(256);
  EXPECT_EQ(ToHex(Bytes(roi)), "18 80 02");
  roi.clear_max_width();
  EXPECT_EQ(Bytes(roi), "");

  caffe::BlobShape empty_dims;
  EXPECT_EQ(Bytes(empty_dims), "");  // an empty packed list writes no tag at all
}

TEST(SchemaMerge, ListsAppendScalarsCopyOnlyWhenPresent) {
  caffe::EltwiseParameter to, from;
  to.add_coeff(1.0f);
  to.set_operation(caffe::EltwiseParameter::PROD);
  from.add_coeff(0.5f);
  from.add_coeff(2.0f);
  to.MergeFrom(from);
  ASSERT_EQ(to.coeff_size(), 3);
  EXPECT_EQ(to.coeff(0), 1.0f);
  EXPECT_EQ(to.coeff(2), 2.0f);
  EXPECT_EQ(to.operation(), caffe::EltwiseParameter::PROD);
  from.set_operation(caffe::EltwiseParameter::MAX);
  to.MergeFrom(from);
  EXPECT_EQ(to.operation(), caffe::EltwiseParameter::MAX);

  caffe::CalcAffineMatParameter a, b;
  a.add_landmark_x(1);
  a.add_landmark_y(2);
  b.add_landmark_x(3);
  b.add_landmark_y(4);
  b.add_landmark_y(5);
  a.MergeFrom(b);
  EXPECT_EQ(a.landmark_x_size(), 2);
  ASSERT_EQ(a.landmark_y_size(), 3);
  EXPECT_EQ(a.landmark_y(2), 5.0f);

  caffe::PythonParameter py_to, py_from;
  py_to.set_module("m");
  py_from.set_layer("l");
  py_to.MergeFrom(py_from);
  EXPECT_EQ(py_to.module(), "m");
  EXPECT_EQ(py_to.layer(), "l");

  caffe::ConcatParameter c_to, c_from;
  c_to.set_axis(3);
  c_from.set_concat_dim(2);
  c_to.MergeFrom(c_from);
  EXPECT_EQ(c_to.axis(), 3);
  EXPECT_EQ(c_to.concat_dim(), 2u);

  caffe::ThresholdParameter t_to, t_set;
  t_set.set_threshold(0.25f);
  t_to.MergeFrom(caffe::ThresholdParameter());
  EXPECT_FALSE(t_to.has_threshold());
  t_to.MergeFrom(t_set);
  EXPECT_TRUE(t_to.has_threshold());
  EXPECT_EQ(t_to.threshold(), 0.25f);
}

TEST(SchemaMerge, AbsentSubMessageIsCreatedAndMergedInto) {
  caffe::InnerProductParameter ip_to, ip_from;
  ip_from.mutable_weight_filler()->set_std(2.0f);
  ip_to.MergeFrom(ip_from);
  ASSERT_TRUE(ip_to.has_weight_filler());
  EXPECT_TRUE(ip_to.weight_filler().has_std());
  EXPECT_FALSE(ip_to.weight_filler().has_type());
  EXPECT_EQ(ip_to.weight_filler().std(), 2.0f);
  EXPECT_FALSE(ip_to.has_bias_filler());

  caffe::BNParameter bn_to, bn_from;
  bn_from.mutable_filler_2()->set_type("gaussian");
  bn_to.MergeFrom(bn_from);
  EXPECT_EQ(bn_to.filler_2().type(), "gaussian");
  EXPECT_FALSE(bn_to.has_filler_1());

  caffe::RecurrentParameter r_to, r_from;
  r_from.mutable_bias_filler()->set_value(3.0f);
  r_to.MergeFrom(r_from);
  EXPECT_EQ(r_to.bias_filler().value(), 3.0f);
  r_to.Clear();
  EXPECT_FALSE(r_to.has_bias_filler());
  EXPECT_EQ(r_to.bias_filler().value(), 0.0f);
  EXPECT_FALSE(r_to.bias_filler().has_value());

  // A layer carrying two parameter messages keeps both through merge, copy and a round trip.
  caffe::LayerParameter two;
  two.mutable_convolution_param()->set_num_output(4);
  two.mutable_pooling_param()->set_pad(1);
  caffe::LayerParameter merged;
  merged.MergeFrom(two);
  caffe::LayerParameter copied(merged);
  caffe::LayerParameter parsed;
  ASSERT_TRUE(CheckedParse(parsed, Bytes(copied)));
  EXPECT_EQ(parsed.convolution_param().num_output(), 4u);
  EXPECT_EQ(parsed.pooling_param().pad(), 1u);
  EXPECT_EQ(Bytes(parsed), Bytes(two));
}

TEST(SchemaMerge, CopySwapAndSelfMerge) {
  caffe::NetParameter net = SampleNet();
  const std::string before = Bytes(net);
  net.CopyFrom(net);
  EXPECT_EQ(Bytes(net), before);

  caffe::NetParameter other;
  other.set_name("other");
  net.Swap(&other);
  EXPECT_EQ(net.name(), "other");
  EXPECT_EQ(net.layer_size(), 0);
  EXPECT_EQ(Bytes(other), before);

  // Deep copy: changing the copy leaves the source alone.
  caffe::NetParameter copy(other);
  copy.mutable_layer(0)->mutable_convolution_param()->set_num_output(99);
  EXPECT_EQ(other.layer(0).convolution_param().num_output(), 8u);

  // Merging a message into itself is a programming error: a hard stop in every build type,
  // never a silently doubled list.
  caffe::EltwiseParameter e;
  e.add_coeff(1.0f);
  EXPECT_THROW(e.MergeFrom(e), google::protobuf::FatalException);
  EXPECT_EQ(e.coeff_size(), 1);
  caffe::ThresholdParameter t;
  t.set_threshold(1.0f);
  EXPECT_THROW(t.MergeFrom(t), google::protobuf::FatalException);
  try {
    other.MergeFrom(other);
    ADD_FAILURE() << "self-merge did not stop";
  } catch (const google::protobuf::FatalException& ex) {
    EXPECT_NE(std::string(ex.what()).find("CHECK failed: (&from) != (_this)"), std::string::npos)
        << ex.what();
  }
}

TEST(SchemaRequired, MissingRequiredFieldFailsTheCheckedParseThroughNesting) {
  caffe::NetParameter net = SampleNet();
  ASSERT_TRUE(net.IsInitialized());
  net.mutable_layer(6)->mutable_psroi_pooling_param()->clear_group_size();
  EXPECT_FALSE(net.IsInitialized());
  const std::string bytes = Bytes(net);

  caffe::NetParameter partial;
  EXPECT_TRUE(PartialParse(partial, bytes));
  EXPECT_EQ(partial.layer_size(), 7);
  caffe::NetParameter checked;
  EXPECT_FALSE(CheckedParse(checked, bytes));

  // Version-1 records and the network state are not part of the test.
  caffe::NetParameter legacy;
  legacy.add_layers()->mutable_layer()->set_name("old");
  legacy.mutable_state()->set_level(2);
  EXPECT_TRUE(legacy.IsInitialized());

  caffe::SolverParameter solver;
  solver.mutable_net_param()->add_layer()->mutable_channel_shuffle_param();
  EXPECT_FALSE(solver.IsInitialized());
  solver.mutable_net_param()->mutable_layer(0)->mutable_channel_shuffle_param()->set_group(2);
  EXPECT_TRUE(solver.IsInitialized());
}

TEST(SchemaNames, TypeNamesAndNestedClasses) {
  EXPECT_EQ(caffe::NetParameter().GetTypeName(), "caffe.NetParameter");
  EXPECT_EQ(caffe::HDF5DataParameter().GetTypeName(), "caffe.HDF5DataParameter");
  EXPECT_EQ(caffe::RpnProposalLayerParameter_TestDescParam().GetTypeName(),
            "caffe.RpnProposalLayerParameter.TestDescParam");
  EXPECT_EQ(caffe::RpnProposalLayerParameter::TrainDescParam().GetTypeName(),
            "caffe.RpnProposalLayerParameter.TrainDescParam");
  std::unique_ptr<google::protobuf::MessageLite> fresh(caffe::TileParameter().New());
  EXPECT_EQ(fresh->GetTypeName(), "caffe.TileParameter");
}

TEST(SchemaNetwork, SampleNetworkAndWeightsRoundTrip) {
  const caffe::NetParameter net = SampleNet();
  const caffe::NetParameter weights = SampleWeights();
  for (const caffe::NetParameter* m : {&net, &weights}) {
    const std::string bytes = Bytes(*m);
    caffe::NetParameter parsed;
    ASSERT_TRUE(CheckedParse(parsed, bytes));
    EXPECT_EQ(Bytes(parsed), bytes);
  }
  caffe::NetParameter parsed;
  ASSERT_TRUE(CheckedParse(parsed, Bytes(net)));
  ASSERT_EQ(parsed.input_dim_size(), 4);
  EXPECT_EQ(parsed.input_dim(2), 32);
  EXPECT_EQ(parsed.layer(0).convolution_param().hole_h(), 2u);
  EXPECT_EQ(parsed.layer(0).convolution_param().hole(), 1u);
  EXPECT_FALSE(parsed.layer(0).convolution_param().bias_term());
  EXPECT_FALSE(parsed.layer(1).pooling_param().ceil_mode());
  EXPECT_EQ(parsed.layer(1).pooling_param().pool(), caffe::PoolingParameter::AVE);
  EXPECT_EQ(parsed.layer(2).bottom(0), parsed.layer(2).top(0));
  EXPECT_EQ(parsed.layer(3).inner_product_param().axis(), -1);
  EXPECT_EQ(parsed.layer(4).eltwise_param().coeff(1), -1.5f);
  EXPECT_EQ(parsed.layer(4).eltwise_param().operation(), caffe::EltwiseParameter::SUM);
  EXPECT_EQ(parsed.layer(5).top_size(), 2);
  EXPECT_EQ(parsed.layer(6).psroi_pooling_param().group_size(), 7);

  caffe::NetParameter w;
  ASSERT_TRUE(CheckedParse(w, Bytes(weights)));
  ASSERT_EQ(w.layer(0).blobs_size(), 1);
  EXPECT_EQ(w.layer(0).blobs(0).shape().dim_size(), 4);
  EXPECT_EQ(w.layer(0).blobs(0).data_size(), 216);
  EXPECT_EQ(w.layer(1).blobs(0).data(1279), static_cast<float>(1279 % 7) - 3.0f);
}

// The loader parses through a coded stream: at the top level a zero tag or an end-group tag
// ends the message with success, and the fields after it are not read.
TEST(SchemaLoaderParse, TopLevelStopsAndTheTotalLimit) {
  for (const char* stop : {"00", "0C"}) {
    SCOPED_TRACE(stop);
    const std::string bytes = Hex("0A 01 61") + Hex(stop) + Hex("1A 01 69");
    caffe::NetParameter net;
    EXPECT_TRUE(CheckedParse(net, bytes));
    EXPECT_EQ(net.name(), "a");
    EXPECT_EQ(net.input_size(), 0);
  }

  const std::string bytes = Bytes(SampleWeights());
  google::protobuf::io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
  google::protobuf::io::CodedInputStream in(&raw);
  in.SetTotalBytesLimit(static_cast<int>(bytes.size() / 2));
  caffe::NetParameter net;
  EXPECT_FALSE(net.ParseFromCodedStream(&in));
}

}  // namespace
