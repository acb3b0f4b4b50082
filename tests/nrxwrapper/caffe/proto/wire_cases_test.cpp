// Literal encodings: each case parses bytes (the loader's coded-stream path), checks values and
// presence, re-serialises, and parses its own output again. Where an input holds data that the
// schema drops (an enum value outside its enum, an unlisted number), only values and presence are
// checked: the runtime keeps such data as opaque unknown bytes and writes it back after the known
// fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "caffe.pb.h"
#include "schema_test_util.h"

using namespace schema_test;
using google::protobuf::MessageLite;

namespace {

// Negative values are sign-extended to 64 bits before encoding, even for 32-bit types. Nine bytes
// carry seven bits apiece, 63 in total, and the last byte carries the remaining one. These macros
// are string literals, so they join with the hex text beside them.
#define NEG1 "FF FF FF FF FF FF FF FF FF 01"  // varint of -1 as int32/int64/enum
// 0.5f is 0x3F000000, stored low byte first.
#define F05 "00 00 00 3F"
// 1.0f is 0x3F800000, low byte first.
#define F1 "00 00 80 3F"
// 2.0f is 0x40000000, low byte first.
#define F2 "00 00 00 40"

// One row of a table. The message type is hidden behind make and check, so a single vector can mix
// rows for different messages and RunCases needs no template.
struct WireCase {
  std::string name;
  // Returns a new, empty message on each call; RunCases needs three per row so that no parse sees
  // what an earlier one left behind.
  std::function<std::unique_ptr<MessageLite>()> make;
  // Raw bytes, already decoded from hex by Make, whereas out stays hex text until it is compared.
  std::string in;
  const char* out;  // canonical re-encoding; nullptr where dropped data is kept as unknown bytes
  // Runs twice, on the message parsed from in and on the one parsed from its re-encoding, so it
  // may only state what holds for both.
  std::function<void(const MessageLite&)> check;
};

// Wraps a check written for a concrete T so that it fits the type-erased row. T can't be worked
// out from a lambda argument, so the CASE macro names it explicitly.
template <class T>
WireCase Make(const char* name, const char* in, const char* out,
              std::function<void(const T&)> check) {
  // The downcast is sound because make and check are built here from the same T, and RunCases only
  // hands a row's check messages that came from that row's make. Hex runs while the table is being
  // built, so a bad input literal throws before the first row is tried.
  return {name, [] { return std::unique_ptr<MessageLite>(new T); }, Hex(in), out,
          [check](const MessageLite& m) { check(static_cast<const T&>(m)); }};
}
// The body is variadic so that a comma outside parentheses would not split it into extra
// arguments. It sees the message as m and brings its own semicolons. Bodies with nothing to check
// use (void)m to mark the parameter as used.
#define CASE(T, NAME, IN, OUT, ...) \
  Make<caffe::T>(NAME, IN, OUT, [](const caffe::T& m) { __VA_ARGS__ })

// Gives the exact bit pattern of a float, so a check can demand that the four bytes came through
// unchanged instead of comparing against a rounded decimal.
uint32_t Bits(float f) {
  uint32_t u;
  // Copying the bytes avoids reading a float through an integer pointer, which the aliasing rules
  // forbid.
  std::memcpy(&u, &f, 4);
  return u;
}

// Takes each row through parse, check, encode, parse and check again. A failed ASSERT here returns
// from RunCases, so the rows after it are not run; a failed ASSERT inside a check only leaves that
// check, and the row goes on. That is why the checks assert a repeated field's size before they
// index into it.
void RunCases(const std::vector<WireCase>& cases) {
  for (const WireCase& c : cases) {
    // Adds the row's name to failure messages; without it a failure would point at this shared
    // loop and not say which row broke.
    SCOPED_TRACE(c.name);
    std::unique_ptr<MessageLite> m = c.make();
    // The partial parse is used so that rows with missing required fields get as far as their
    // check.
    ASSERT_TRUE(PartialParse(*m, c.in));
    c.check(*m);
    // The checked parse agrees with the required-field test.
    std::unique_ptr<MessageLite> checked = c.make();
    // The partial parse has just accepted these bytes, so the encoding is sound and only a missing
    // required field can make the checked parse fail. For tile_param without tiles both sides are
    // false; for a complete message both are true.
    EXPECT_EQ(CheckedParse(*checked, c.in), m->IsInitialized());

    const std::string written = Bytes(*m);
    if (c.out) {
      // Both sides go through ToHex, so a mismatch prints as readable bytes, and spacing or letter
      // case in the expected literal has no effect.
      EXPECT_EQ(ToHex(written), ToHex(Hex(c.out)));
    }
    // This part also runs for rows with a null out, so dropped data is still covered by a round
    // trip even though its exact bytes aren't spelled out.
    std::unique_ptr<MessageLite> again = c.make();
    ASSERT_TRUE(PartialParse(*again, written));
    c.check(*again);
    // The first output must be a fixed point: encoding what was read back gives the same bytes,
    // kept unknown data included.
    EXPECT_EQ(Bytes(*again), written);
  }
}

// To read the bytes, take a tag as a varint: the low three bits are the wire type (0 varint, 1
// eight bytes, 2 length-delimited, 5 four bytes) and the rest is the field number. 0x2D is 45 = 5
// * 8 + 5, field 5 as a four-byte float. ED 07 is 0x6D + 7 * 128 = 1005, field 125 with wire type
// 5. A skipped field must be consumed to its exact length, or the known field after it, such as
// num behind fields 8 and 9, would be misread.
TEST(SchemaWire, TopLevelMessages) {
  // Repeated numbers are accepted packed or unpacked, even mixed, and append in wire order; the
  // output form depends on the field. BlobShape.dim is written packed, NetParameter.input_dim one
  // tag per value. Output follows field numbers, not input order: A2 06 is 0x22 + 6 * 128 = 802,
  // field 100, so the layer records come after layers (2) and input (3), while the order inside
  // each list stays. In the 64-bit row the fifth byte adds 0x10 << 28, which is 2^32.
  RunCases({
    CASE(NetParameter, "empty description", "", "", EXPECT_FALSE(m.has_name());
         EXPECT_EQ(m.input_size(), 0); EXPECT_EQ(m.layer_size(), 0); EXPECT_FALSE(m.has_state());
         EXPECT_EQ(m.state().phase(), caffe::TEST); EXPECT_EQ(m.state().level(), 0);
         EXPECT_EQ(m.state().stage_size(), 0); EXPECT_TRUE(m.IsInitialized());),
        CASE(NetParameter, "unknown fields only", "7A 00 F8 01 05 ED 07 " F1, nullptr,
             EXPECT_FALSE(m.has_name());
             EXPECT_EQ(m.layer_size(), 0); EXPECT_FALSE(m.has_state());
             EXPECT_EQ(m.input_dim_size(), 0);),
        CASE(BlobShape, "dim unpacked is written packed", "08 02 08 03", "0A 02 02 03",
             ASSERT_EQ(m.dim_size(), 2);
             EXPECT_EQ(m.dim(0), 2); EXPECT_EQ(m.dim(1), 3);),
        CASE(BlobShape, "dim unpacked, packed, unpacked appends in wire order",
             "08 01 0A 02 02 03 08 04", "0A 04 01 02 03 04", ASSERT_EQ(m.dim_size(), 4);
             EXPECT_EQ(m.dim(3), 4);),
        CASE(BlobShape, "dim is 64-bit", "0A 05 80 80 80 80 10", "0A 05 80 80 80 80 10",
             ASSERT_EQ(m.dim_size(), 1);
             EXPECT_EQ(m.dim(0), int64_t(1) << 32);),
        CASE(BlobProto, "data unpacked is written packed", "2D " F1 " 2D " F2, "2A 08 " F1 " " F2,
             ASSERT_EQ(m.data_size(), 2);
             EXPECT_EQ(m.data(0), 1.0f); EXPECT_EQ(m.data(1), 2.0f);),
        CASE(BlobProto, "scalar read twice keeps the last value", "08 05 08 07", "08 07",
             EXPECT_EQ(m.num(), 7);),
        CASE(BlobProto, "fields 8 and 9 are not part of the message",
             "41 00 00 00 00 00 00 F0 3F 4A 08 00 00 00 00 00 00 F0 3F 08 01", nullptr,
             EXPECT_EQ(m.num(), 1);
             EXPECT_EQ(m.data_size(), 0); EXPECT_FALSE(m.has_shape());),
        CASE(FillerParameter, "field 8 is not part of the message", "40 01", nullptr,
             EXPECT_FALSE(m.has_type());
             EXPECT_EQ(m.type(), "constant"); EXPECT_EQ(m.sparse(), -1);),
        CASE(NetParameter, "input_dim packed is written unpacked", "22 02 01 03", "20 01 20 03",
             ASSERT_EQ(m.input_dim_size(), 2);
             EXPECT_EQ(m.input_dim(1), 3);),
        CASE(NetParameter, "layers and layer interleaved keep their own order",
             "A2 06 03 0A 01 61  12 03 22 01 78  1A 01 69  A2 06 03 0A 01 62  12 03 22 01 79",
             "12 03 22 01 78 12 03 22 01 79 1A 01 69 A2 06 03 0A 01 61 A2 06 03 0A 01 62",
             ASSERT_EQ(m.layer_size(), 2);
             ASSERT_EQ(m.layers_size(), 2); EXPECT_EQ(m.layer(0).name(), "a");
             EXPECT_EQ(m.layer(1).name(), "b"); EXPECT_EQ(m.layers(0).name(), "x");
             EXPECT_EQ(m.layers(1).name(), "y");),
        CASE(NetState, "phase 2 is dropped", "08 02", nullptr, EXPECT_FALSE(m.has_phase());
             EXPECT_EQ(m.phase(), caffe::TEST);),
        CASE(NetState, "a listed value after a dropped one sets the field", "08 02 08 00", nullptr,
             EXPECT_TRUE(m.has_phase());
             EXPECT_EQ(m.phase(), caffe::TRAIN);),
        CASE(ParamSpec, "share_mode 5 is dropped", "10 05", nullptr,
             EXPECT_FALSE(m.has_share_mode());
             EXPECT_EQ(m.share_mode(), caffe::ParamSpec::STRICT); EXPECT_EQ(m.lr_mult(), 1.0f);
             EXPECT_EQ(m.decay_mult(), 1.0f);),
        CASE(NetStateRule, "min_level 0 is present", "10 00", "10 00",
             EXPECT_TRUE(m.has_min_level());
             EXPECT_FALSE(m.has_max_level()); EXPECT_EQ(m.min_level(), 0);
             EXPECT_EQ(m.max_level(), 0); EXPECT_EQ(m.phase(), caffe::TRAIN);),
  });
}

// Presence and value are separate things. A dropped phase leaves has_phase() false and the getter
// returns the default, while D2 06 00, a message of length 0, makes convolution_param present with
// nothing in it. A singular message that occurs twice is merged field by field, not replaced: 08
// 10 gives num_output 16, 28 02 gives group 2, and one message of length 4 is written. A known
// number with the wrong wire type counts as unknown, so 08 01 doesn't set the string name.
TEST(SchemaWire, LayerRecord) {
  // The row on number order feeds its carriers backwards. Decoded, the tags are fields 5183, 1799,
  // 1210, 1001 and 145, and the output must run from 145 up to 5183. Packed loss_weight has length
  // 0C, 12 bytes for three floats, and comes back as three tagged values. AA 7D is field 2005: an
  // empty tile_param parses, but its missing tiles makes the whole layer uninitialised, because
  // the required-field test descends into sub-messages.
  RunCases({
    CASE(LayerParameter, "phase 2 is dropped", "50 02", nullptr, EXPECT_FALSE(m.has_phase());
         EXPECT_EQ(m.phase(), caffe::TRAIN);),
        CASE(LayerParameter, "phase TEST", "50 01", "50 01", EXPECT_EQ(m.phase(), caffe::TEST);),
        CASE(LayerParameter, "loss_weight unpacked", "2D " F05 " 2D " F1 " 2D " F2,
             "2D " F05 " 2D " F1 " 2D " F2, ASSERT_EQ(m.loss_weight_size(), 3);
             EXPECT_EQ(m.loss_weight(0), 0.5f); EXPECT_EQ(m.loss_weight(2), 2.0f);),
        CASE(LayerParameter, "loss_weight packed", "2A 0C " F05 " " F1 " " F2,
             "2D " F05 " 2D " F1 " 2D " F2, ASSERT_EQ(m.loss_weight_size(), 3);
             EXPECT_EQ(m.loss_weight(1), 1.0f);),
        CASE(LayerParameter, "loss_weight packed pair then unpacked", "2A 08 " F05 " " F1 " 2D " F2,
             "2D " F05 " 2D " F1 " 2D " F2, ASSERT_EQ(m.loss_weight_size(), 3);
             EXPECT_EQ(m.loss_weight(0), 0.5f); EXPECT_EQ(m.loss_weight(2), 2.0f);),
        CASE(LayerParameter, "field 11 is skipped", "58 01 0A 01 61", nullptr,
             EXPECT_EQ(m.name(), "a");),
        CASE(LayerParameter, "known number with a foreign wire type is skipped", "08 01 12 01 63",
             nullptr, EXPECT_FALSE(m.has_name());
             EXPECT_EQ(m.type(), "c");),
        CASE(LayerParameter, "empty carried message stays present", "D2 06 00", "D2 06 00",
             EXPECT_TRUE(m.has_convolution_param());
             EXPECT_TRUE(m.IsInitialized());),
        CASE(LayerParameter, "two occurrences of a carrier merge", "D2 06 02 08 10 D2 06 02 28 02",
             "D2 06 04 08 10 28 02", EXPECT_EQ(m.convolution_param().num_output(), 16u);
             EXPECT_EQ(m.convolution_param().group(), 2u);),
        CASE(LayerParameter, "carriers are written in number order",
             "FA C3 02 00 BA 70 00 D2 4B 06 08 00 10 00 18 00 CA 3E 00 8A 09 00",
             "8A 09 00 CA 3E 00 D2 4B 06 08 00 10 00 18 00 BA 70 00 FA C3 02 00",
             EXPECT_TRUE(m.has_krvbn_param());
             EXPECT_TRUE(m.has_btcostvolume_param()); EXPECT_TRUE(m.has_poolingspecific_param());
             EXPECT_TRUE(m.has_movingavg_param());
             EXPECT_TRUE(m.has_adaptive_bilateral_slice_apply_param());
             // movingavg_param is present without its required decay.
             EXPECT_FALSE(m.IsInitialized());),
        CASE(LayerParameter, "tile_param without tiles fails the required-field test", "AA 7D 00",
             "AA 7D 00", EXPECT_TRUE(m.has_tile_param());
             EXPECT_FALSE(m.IsInitialized());),
        CASE(LayerParameter, "duplicate bottoms and tops keep their order",
             "1A 01 61 1A 01 62 1A 01 61 22 01 63 22 01 63",
             "1A 01 61 1A 01 62 1A 01 61 22 01 63 22 01 63", ASSERT_EQ(m.bottom_size(), 3);
             EXPECT_EQ(m.bottom(2), "a"); ASSERT_EQ(m.top_size(), 2);),
  });
}

// Enum values are checked against the listed ones, negative numbers included: for kind_20, -1 is
// listed and kept, while 12 and -2 are dropped. Since kind_20() also returns -1 when unset, only
// has_kind_20() tells a stored -1 from a dropped value. A0 01 is 0x20 + 128 = 160, field 20 as a
// varint; C0 04 is 0x40 + 4 * 128 = 576, field 72.
TEST(SchemaWire, ConvolutionPoolingEltwise) {
  // Required means present, not nonzero. PoolingSpecificParameter with its three fields at 0 is
  // initialised, without spe_h it is not, and a pool value outside the enum leaves that field
  // unset, so the message stays incomplete although three fields were sent. For the singular pad
  // the second value replaces the first, while the repeated coeff keeps both. A message without
  // fields of its own still accepts input and carries it as unknown data.
  RunCases({
    CASE(ConvolutionParameter, "kind_20 -1 is a ten-byte varint", "A0 01 " NEG1, "A0 01 " NEG1,
         EXPECT_TRUE(m.has_kind_20());
         EXPECT_EQ(m.kind_20(), caffe::ConvolutionParameter::KIND_MINUS_1);),
        CASE(ConvolutionParameter, "kind_20 12 is dropped", "A0 01 0C", nullptr,
             EXPECT_FALSE(m.has_kind_20());
             EXPECT_EQ(m.kind_20(), -1);),
        CASE(ConvolutionParameter, "kind_20 -2 is dropped", "A0 01 FE FF FF FF FF FF FF FF FF 01",
             nullptr, EXPECT_FALSE(m.has_kind_20());),
        CASE(ConvolutionParameter, "extra_int_72", "C0 04 05", "C0 04 05",
             EXPECT_EQ(m.extra_int_72(), 5);
             EXPECT_EQ(m.extra_int_73(), 1);),
        CASE(ConvolutionParameter, "hole fields", "88 01 02 90 01 03 98 01 04",
             "88 01 02 90 01 03 98 01 04", EXPECT_EQ(m.hole(), 2u);
             EXPECT_EQ(m.hole_h(), 3u); EXPECT_EQ(m.hole_w(), 4u);),
        CASE(ConvolutionParameter, "pad is singular: the last occurrence wins", "18 01 18 02",
             "18 02", EXPECT_EQ(m.pad(), 2u);),
        CASE(PoolingParameter, "ceil_mode false", "68 00", "68 00", EXPECT_TRUE(m.has_ceil_mode());
             EXPECT_FALSE(m.ceil_mode());),
        CASE(EltwiseParameter, "coeff is written unpacked", "15 " F05 " 15 " F2,
             "15 " F05 " 15 " F2, ASSERT_EQ(m.coeff_size(), 2);
             EXPECT_EQ(m.coeff(1), 2.0f);),
        CASE(EltwiseParameter, "coeff packed input", "12 08 " F05 " " F2, "15 " F05 " 15 " F2,
             ASSERT_EQ(m.coeff_size(), 2);
             EXPECT_EQ(m.coeff(0), 0.5f);),
        CASE(PoolingSpecificParameter, "spe_h missing", "08 00 10 00", "08 00 10 00",
             EXPECT_FALSE(m.IsInitialized());),
        CASE(PoolingSpecificParameter, "all three at 0", "08 00 10 00 18 00", "08 00 10 00 18 00",
             EXPECT_TRUE(m.IsInitialized());),
        CASE(PoolingSpecificParameter, "pool 2 is dropped and leaves it uninitialised",
             "08 02 10 01 18 01", nullptr, EXPECT_FALSE(m.has_pool());
             EXPECT_FALSE(m.IsInitialized());),
        CASE(EltwiseAffineTransformParameter, "fields of a fieldless message are skipped",
             "08 01 15 " F1, nullptr, (void)m;),
  });
}

// A value that was set explicitly is written back even if it equals what the getter would return
// anyway, because presence is tracked apart from the value. Setting scale in PowerParameter must
// also leave power unset. Rows for enums out of range look at has_ first, since the getter alone
// falls back to the default and would hide the drop.
TEST(SchemaWire, NormalisationAndActivation) {
  // Both sides of an enum's edge are tried: kind_6 keeps 2 and drops 3. The Softmax axis takes
  // eleven bytes, one for the tag 0x10 (field 2, varint) and ten for -1.
  RunCases({
    CASE(LRNParameter, "norm_region 2 is dropped", "20 02", nullptr,
         EXPECT_FALSE(m.has_norm_region());
         EXPECT_EQ(m.norm_region(), caffe::LRNParameter::ACROSS_CHANNELS);),
        CASE(KRVBNParameter, "kind_6 3 is dropped", "30 03", nullptr,
             EXPECT_FALSE(m.has_kind_6());),
        CASE(KRVBNParameter, "kind_6 2 is kept", "30 02", "30 02",
             EXPECT_EQ(m.kind_6(), caffe::KRVBNParameter::KIND_2);),
        CASE(ScaleParameter, "axis -1", "08 " NEG1, "08 " NEG1, EXPECT_EQ(m.axis(), -1);),
        CASE(ScalesParameter, "alpha 1 set explicitly is written", "0D " F1, "0D " F1,
             EXPECT_TRUE(m.has_alpha());
             EXPECT_EQ(m.alpha(), 1.0f);),
        CASE(PowerParameter, "scale 1 set explicitly is written", "15 " F1, "15 " F1,
             EXPECT_TRUE(m.has_scale());
             EXPECT_FALSE(m.has_power());),
        CASE(ReLUParameter, "engine 3 is dropped", "10 03", nullptr, EXPECT_FALSE(m.has_engine());),
        CASE(SoftmaxParameter, "axis -1 takes eleven bytes", "10 " NEG1, "10 " NEG1,
             EXPECT_EQ(m.axis(), -1);),
        CASE(ClipParameter, "fields of a fieldless message are skipped", "08 01", nullptr,
             (void)m;),
  });
}

// A default does not satisfy a required field. An empty TileParameter reads tiles as 1 yet is not
// initialised, whereas tiles 0 is, because the test asks whether the field was set and not whether
// its value makes sense. ChannelShuffleParameter.group behaves the same way. ROIParameter needs
// both crop_h and crop_w, while its repeated centres may be of unequal length: one center_x and no
// center_y still passes.
TEST(SchemaWire, FaceGeometryAndShape) {
  // A byte's meaning depends on its place: in 10 10 the first is the tag of field 2 and the second
  // the value 16, which is crop_w. The varint 80 02 is 0 + 2 * 128 = 256. TransposeParameter.dim
  // and slice_point accept packed input but are written unpacked, unlike BlobShape.dim, so 0A 03
  // 00 02 01 grows to 08 00 08 02 08 01. ConcatParameter's axis and concat_dim are independent:
  // setting axis leaves concat_dim unset and reading 1.
  RunCases({
    CASE(AlignmentToROIParameter, "max_width 256 set explicitly", "18 80 02", "18 80 02",
         EXPECT_TRUE(m.has_max_width());
         EXPECT_EQ(m.max_width(), 256);),
        CASE(ROIParameter, "crop_h alone", "08 05", "08 05", EXPECT_FALSE(m.IsInitialized());),
        CASE(ROIParameter, "crop_h and crop_w", "08 05 10 06 1D " F1, "08 05 10 06 1D " F1,
             EXPECT_TRUE(m.IsInitialized());
             EXPECT_EQ(m.center_x_size(), 1); EXPECT_EQ(m.center_y_size(), 0);),
        CASE(ROIParameter, "center_x packed is written unpacked", "08 01 10 01 1A 08 " F1 " " F2,
             "08 01 10 01 1D " F1 " 1D " F2, ASSERT_EQ(m.center_x_size(), 2);
             EXPECT_EQ(m.center_x(1), 2.0f);),
        CASE(ROIParameter, "type 2 is dropped", "28 02", nullptr, EXPECT_FALSE(m.has_type());
             EXPECT_EQ(m.type(), caffe::ROIParameter::INTERP_BILINEAR);),
        CASE(UnpoolingParameter, "unpool 3 is dropped", "08 03", nullptr,
             EXPECT_FALSE(m.has_unpool());
             EXPECT_EQ(m.unpool(), caffe::UnpoolingParameter::MAX);),
        CASE(UnpoolingParameter, "unpool_h alone", "68 04", "68 04", EXPECT_EQ(m.unpool_h(), 4u);),
        CASE(TileParameter, "tiles 3", "10 03", "10 03", EXPECT_TRUE(m.IsInitialized());
             EXPECT_EQ(m.tiles(), 3);),
        CASE(TileParameter, "empty", "", "", EXPECT_FALSE(m.IsInitialized());
             EXPECT_EQ(m.axis(), 1); EXPECT_EQ(m.tiles(), 1);),
        CASE(TileParameter, "tiles 0", "10 00", "10 00", EXPECT_TRUE(m.IsInitialized());),
        CASE(ChannelShuffleParameter, "group 4", "08 04", "08 04", EXPECT_TRUE(m.IsInitialized());),
        CASE(ChannelShuffleParameter, "empty", "", "", EXPECT_FALSE(m.IsInitialized());
             EXPECT_EQ(m.group(), 1u);),
        CASE(ConcatParameter, "axis -1", "10 " NEG1, "10 " NEG1, EXPECT_EQ(m.axis(), -1);
             EXPECT_FALSE(m.has_concat_dim()); EXPECT_EQ(m.concat_dim(), 1u);),
        CASE(FlattenParameter, "end_axis -1 set explicitly", "10 " NEG1, "10 " NEG1,
             EXPECT_TRUE(m.has_end_axis());
             EXPECT_EQ(m.axis(), 1);),
        CASE(SliceParameter, "all fields", "08 01 10 02 10 05 18 01", "08 01 10 02 10 05 18 01",
             ASSERT_EQ(m.slice_point_size(), 2);
             EXPECT_EQ(m.slice_point(1), 5u);),
        CASE(SliceParameter, "slice_point packed", "12 02 02 05", "10 02 10 05",
             ASSERT_EQ(m.slice_point_size(), 2);
             EXPECT_EQ(m.slice_point(0), 2u);),
        CASE(TransposeParameter, "dim unpacked", "08 00 08 02 08 01", "08 00 08 02 08 01",
             ASSERT_EQ(m.dim_size(), 3);
             EXPECT_EQ(m.dim(1), 2);),
        CASE(TransposeParameter, "dim packed", "0A 03 00 02 01", "08 00 08 02 08 01",
             ASSERT_EQ(m.dim_size(), 3);
             EXPECT_EQ(m.dim(2), 1);),
        CASE(CropParameter, "type 0 is dropped", "08 00 10 10 18 08", nullptr,
             EXPECT_FALSE(m.has_type());
             EXPECT_EQ(m.type(), caffe::CropParameter::CENTER); EXPECT_EQ(m.crop_w(), 16u);
             EXPECT_EQ(m.crop_h(), 8u);),
        CASE(CropParameter, "type NON_CENTER", "08 02", "08 02",
             EXPECT_EQ(m.type(), caffe::CropParameter::NON_CENTER);),
  });
}

// Signedness shows in the encoding. The signed pooled_h of ROIMaskPoolingParameter takes ten bytes
// for -1, while the unsigned one of ROIPoolingParameter holds 0xFFFFFFFF in five: four bytes give
// 28 bits and 0F the last four. Field 15 is the last whose tag fits in one byte (0x78), so
// pad_shift, field 16, has the tag 80 01 and needs twelve bytes for -1. An empty
// MovingAvgParameter and one with decay 0 both read 0.0, but only the second is initialised.
TEST(SchemaWire, RegionAndSequence) {
  // Beware of the field that is itself named has_offset: has_has_offset() asks whether it was set
  // and has_offset() returns its value. So an empty AdaptiveBilateralSliceApplyParameter reports
  // has_offset() true purely from the default. coefficient_len also differs between messages:
  // required in BilateralSlicingParameter, where it reads 1 when unset, but not in the adaptive
  // one, where it reads 2. In the nested phase blocks, 22 00 makes train_desc_param present with
  // its defaults, and test_desc_param mixes a sent 7 with a default of 300.
  RunCases({
    CASE(DetectionOutputParameter, "keep_top_k -1", "38 " NEG1, "38 " NEG1,
         EXPECT_TRUE(m.has_keep_top_k());
         EXPECT_EQ(m.keep_top_k(), -1);),
        CASE(DetectionOutputParameter, "fields 8 and 7 are written 7 first", "40 01 38 02",
             "38 02 40 01", EXPECT_TRUE(m.flag_8());
             EXPECT_EQ(m.keep_top_k(), 2);),
        CASE(DetectionOutputParameter, "kind_6 0 is dropped", "30 00", nullptr,
             EXPECT_FALSE(m.has_kind_6());
             EXPECT_EQ(m.kind_6(), caffe::DetectionOutputParameter::KIND_1);),
        CASE(DetectionOutputParameter, "kind_6 3 is dropped", "30 03", nullptr,
             EXPECT_FALSE(m.has_kind_6());),
        CASE(DetectionOutputParameter, "kind_6 2", "30 02", "30 02",
             EXPECT_EQ(m.kind_6(), caffe::DetectionOutputParameter::KIND_2);),
        CASE(ROIMaskPoolingParameter, "pooled_h is signed", "08 " NEG1, "08 " NEG1,
             EXPECT_EQ(m.pooled_h(), -1);),
        CASE(ROIPoolingParameter, "pooled_h is unsigned", "08 FF FF FF FF 0F", "08 FF FF FF FF 0F",
             EXPECT_EQ(m.pooled_h(), 0xFFFFFFFFu);),
        CASE(RpnProposalLayerParameter, "anchor_scales packed is written unpacked",
             "2A 03 04 08 10", "28 04 28 08 28 10", ASSERT_EQ(m.anchor_scales_size(), 3);
             EXPECT_EQ(m.anchor_scales(2), 16);),
        CASE(RpnProposalLayerParameter, "nested phase blocks", "1A 02 08 07 22 00",
             "1A 02 08 07 22 00", EXPECT_EQ(m.test_desc_param().rpn_pre_nms_top_n(), 7);
             EXPECT_EQ(m.test_desc_param().rpn_post_nms_top_n(), 300);
             EXPECT_TRUE(m.has_train_desc_param());
             EXPECT_EQ(m.train_desc_param().rpn_pre_nms_top_n(), 12000);),
        CASE(PSROIAlignPoolingParameter, "fields 1 to 3", "0D " F1 " 10 02 18 03",
             "0D " F1 " 10 02 18 03", EXPECT_TRUE(m.IsInitialized());
             EXPECT_EQ(m.sample_num(), 1);),
        CASE(PSROIPoolingParameter, "group_size missing", "0D " F1 " 10 02", "0D " F1 " 10 02",
             EXPECT_FALSE(m.IsInitialized());),
        CASE(PriorVBoxParameter, "fields 3 and 4 are not part of the message",
             "18 01 25 " F1 " 15 " F2, nullptr, EXPECT_EQ(m.width(), 2.0f);
             EXPECT_EQ(m.height_size(), 0);),
        CASE(CTCParameter, "threshold set explicitly", "0D 33 33 33 3F", "0D 33 33 33 3F",
             EXPECT_TRUE(m.has_threshold());
             EXPECT_EQ(Bits(m.threshold()), 0x3F333333u);),
        CASE(CTCParameter, "type segmented", "10 02", "10 02",
             EXPECT_EQ(m.type(), caffe::CTCParameter::segmented);),
        CASE(MovingAvgParameter, "decay 0.5", "0D " F05, "0D " F05,
             EXPECT_TRUE(m.IsInitialized());),
        CASE(MovingAvgParameter, "empty", "", "", EXPECT_FALSE(m.IsInitialized());
             EXPECT_EQ(m.decay(), 0.0f);),
        CASE(MovingAvgParameter, "decay 0", "0D 00 00 00 00", "0D 00 00 00 00",
             EXPECT_TRUE(m.IsInitialized());),
        CASE(CorrelationParameter, "correlation_type ABSOLUTE_DIFFERENCE", "78 01", "78 01",
             EXPECT_EQ(m.correlation_type(), caffe::CorrelationParameter::ABSOLUTE_DIFFERENCE);),
        CASE(CorrelationParameter, "correlation_type 2 is dropped", "78 02", nullptr,
             EXPECT_FALSE(m.has_correlation_type());),
        CASE(CorrelationParameter, "pad_shift -1 takes twelve bytes", "80 01 " NEG1, "80 01 " NEG1,
             EXPECT_EQ(m.pad_shift(), -1);),
        CASE(BTCostVolumeParameter, "cost_domain_type 2 set explicitly", "38 02", "38 02",
             EXPECT_TRUE(m.has_cost_domain_type());),
        CASE(BTCostVolumeParameter, "min_disparity is signed", "08 " NEG1, "08 " NEG1,
             EXPECT_EQ(m.min_disparity(), -1);),
        CASE(LSTMParameter, "value_5 1 set explicitly", "28 01", "28 01",
             EXPECT_TRUE(m.has_value_5());),
        CASE(BilateralSlicingParameter, "empty", "", "", EXPECT_FALSE(m.IsInitialized());
             EXPECT_EQ(m.coefficient_len(), 1u);),
        CASE(BilateralSlicingParameter, "coefficient_len 1", "08 01", "08 01",
             EXPECT_TRUE(m.IsInitialized());),
        CASE(BilateralSliceApplyParameter, "has_offset false is written", "08 02 10 00",
             "08 02 10 00", EXPECT_TRUE(m.IsInitialized());
             EXPECT_TRUE(m.has_has_offset()); EXPECT_FALSE(m.has_offset());),
        CASE(AdaptiveBilateralSliceApplyParameter, "empty", "", "", EXPECT_TRUE(m.IsInitialized());
             EXPECT_EQ(m.coefficient_len(), 2u); EXPECT_TRUE(m.has_offset());
             EXPECT_EQ(m.depth_d(), 1);),
        CASE(SlicingParameter, "depth_d -1 set explicitly", "10 " NEG1, "10 " NEG1,
             EXPECT_TRUE(m.has_depth_d());
             EXPECT_EQ(m.depth_d(), -1);),
  });
}

// The required-field test reaches through several levels. In B2 01 06 A2 06 03 AA 7D 00 a solver
// holds a test net of 6 bytes, which holds a layer of 3 bytes, which holds an empty tile_param;
// the missing tiles makes the solver itself uninitialised. Each outer length counts the tags and
// lengths inside it, so editing an inner record means adjusting the ones around it.
TEST(SchemaWire, DataLossAndSolver) {
  // Numbers above 127 put the low seven bits first: E8 07 is 0x68 + 7 * 128 = 1000, the stepvalue.
  // The mixed num row appends one plain value and then a packed pair, giving 1, 2, 3. Datum.data
  // holds zero bytes, so the expected string is built with an explicit length of 4; without it the
  // constructor would stop at the leading zero and compare with an empty string.
  RunCases({
    CASE(TransformationParameter, "mean_value packed is written unpacked", "2A 08 " F1 " " F2,
         "2D " F1 " 2D " F2, ASSERT_EQ(m.mean_value_size(), 2);),
        CASE(TransformationParameter, "fields 6 and 7 are not part of the message", "30 01 38 01",
             nullptr, EXPECT_FALSE(m.mirror());),
        CASE(HDF5DataParameter, "field 3 is not part of the message", "18 01", nullptr, (void)m;),
        CASE(PythonParameter, "fields 3 and 4 are not part of the message", "1A 00 22 00", nullptr,
             EXPECT_FALSE(m.has_module());
             EXPECT_FALSE(m.has_layer());),
        CASE(HingeLossParameter, "norm 0 is dropped", "08 00", nullptr, EXPECT_FALSE(m.has_norm());
             EXPECT_EQ(m.norm(), caffe::HingeLossParameter::L1);),
        CASE(HingeLossParameter, "norm 3 is dropped", "08 03", nullptr,
             EXPECT_FALSE(m.has_norm());),
        CASE(DataParameter, "backend 2 is dropped", "40 02", nullptr,
             EXPECT_FALSE(m.has_backend());),
        CASE(AccuracyParameter, "top_k 1 set explicitly", "08 01", "08 01",
             EXPECT_TRUE(m.has_top_k());),
        CASE(AccuracyParameter, "fields 2 and 3 are not part of the message", "10 01 18 01",
             nullptr, EXPECT_FALSE(m.has_top_k());),
        CASE(LossParameter, "ignore_label -1", "08 " NEG1, "08 " NEG1,
             EXPECT_EQ(m.ignore_label(), -1);
             EXPECT_TRUE(m.normalize());),
        CASE(LossParameter, "field 3 is not part of the message", "18 01", nullptr,
             EXPECT_FALSE(m.has_ignore_label());),
        CASE(DummyDataParameter, "num unpacked", "10 01 10 02 10 03", "10 01 10 02 10 03",
             ASSERT_EQ(m.num_size(), 3);),
        CASE(DummyDataParameter, "num packed", "12 03 01 02 03", "10 01 10 02 10 03",
             ASSERT_EQ(m.num_size(), 3);
             EXPECT_EQ(m.num(2), 3u);),
        CASE(DummyDataParameter, "num mixed", "10 01 12 02 02 03", "10 01 10 02 10 03",
             ASSERT_EQ(m.num_size(), 3);
             EXPECT_EQ(m.num(1), 2u);),
        CASE(SolverParameter, "solver_type 3 is dropped", "F0 01 03", nullptr,
             EXPECT_FALSE(m.has_solver_type());
             EXPECT_EQ(m.solver_type(), caffe::SolverParameter::SGD);),
        CASE(SolverParameter, "solver_type 5 is dropped", "F0 01 05", nullptr,
             EXPECT_FALSE(m.has_solver_type());),
        CASE(SolverParameter, "solver_mode 2 is dropped", "88 01 02", nullptr,
             EXPECT_FALSE(m.has_solver_mode());
             EXPECT_EQ(m.solver_mode(), caffe::SolverParameter::GPU);),
        CASE(SolverParameter, "random_seed -1", "A0 01 " NEG1, "A0 01 " NEG1,
             EXPECT_TRUE(m.has_random_seed());
             EXPECT_EQ(m.random_seed(), -1);),
        CASE(SolverParameter, "test_iter and stepvalue", "18 64 90 02 E8 07", "18 64 90 02 E8 07",
             EXPECT_EQ(m.test_iter(0), 100);
             EXPECT_EQ(m.stepvalue(0), 1000);),
        CASE(SolverParameter, "a test net missing a required field", "B2 01 06 A2 06 03 AA 7D 00",
             "B2 01 06 A2 06 03 AA 7D 00", ASSERT_EQ(m.test_net_param_size(), 1);
             EXPECT_FALSE(m.IsInitialized());),
        CASE(Datum, "float_data unpacked", "35 " F1 " 35 " F2, "35 " F1 " 35 " F2,
             ASSERT_EQ(m.float_data_size(), 2);),
        CASE(Datum, "float_data packed", "32 08 " F1 " " F2, "35 " F1 " 35 " F2,
             ASSERT_EQ(m.float_data_size(), 2);
             EXPECT_EQ(m.float_data(1), 2.0f);),
        CASE(Datum, "data keeps zero bytes", "22 04 00 FF 00 01", "22 04 00 FF 00 01",
             EXPECT_EQ(m.data(), std::string("\0\xFF\0\x01", 4));),
  });
}

// In the older layer records a dropped enum value inside a packed list vanishes without leaving a
// gap: 00 02 01 yields two share modes, and the 1 that was third moves to index 1. Anything that
// pairs these entries with blobs by position would see that shift. For type, 0x27 = 39 is the last
// value accepted here and 0x28 = 40 is dropped; in 28 28 the first byte is the tag and the second
// the value. Reading convolution_param() on an empty record returns defaults, such as group 1,
// without making it present.
TEST(SchemaWire, LegacyRecords) {
  // The number-order rows again feed fields out of sequence. For version 1 the output runs 4, 10,
  // 41, 1001, 1002; for version 0 it runs 1, 22, 65, 72, 73, 1001. The packed and unpacked tags of
  // one field differ only in the wire type: 9A 03 and 9D 03 are both field 51, blobs_lr, with
  // types 2 and 5. DA 03 04 is field 59 with four bytes, 77 61 72 70, the text "warp", which is
  // written back because it was sent.
  RunCases({
    CASE(V1LayerParameter, "empty", "", "", EXPECT_EQ(m.type(), caffe::V1LayerParameter::NONE);
         EXPECT_FALSE(m.has_layer()); EXPECT_EQ(m.convolution_param().group(), 1u);),
        CASE(V1LayerParameter, "type 39", "28 27", "28 27",
             EXPECT_EQ(m.type(), caffe::V1LayerParameter::DECONVOLUTION);),
        CASE(V1LayerParameter, "type 40 is dropped", "28 28", nullptr, EXPECT_FALSE(m.has_type());),
        CASE(V1LayerParameter, "negative type is dropped", "28 " NEG1, nullptr,
             EXPECT_FALSE(m.has_type());),
        CASE(V1LayerParameter, "packed blob_share_mode drops 2", "D2 3E 03 00 02 01", nullptr,
             ASSERT_EQ(m.blob_share_mode_size(), 2);
             EXPECT_EQ(m.blob_share_mode(0), caffe::V1LayerParameter::STRICT);
             EXPECT_EQ(m.blob_share_mode(1), caffe::V1LayerParameter::PERMISSIVE);),
        CASE(V1LayerParameter, "blob_share_mode is written unpacked", "D2 3E 02 00 01",
             "D0 3E 00 D0 3E 01", ASSERT_EQ(m.blob_share_mode_size(), 2);),
        CASE(V1LayerParameter, "blobs_lr packed, loss_weight unpacked",
             "3A 08 " F1 " " F2 " 9D 02 " F05, "3D " F1 " 3D " F2 " 9D 02 " F05,
             ASSERT_EQ(m.blobs_lr_size(), 2);
             ASSERT_EQ(m.loss_weight_size(), 1);),
        CASE(V1LayerParameter, "field 28 is skipped", "E0 01 01", nullptr, (void)m;),
        CASE(V1LayerParameter, "empty convolution_param stays present", "52 00", "52 00",
             EXPECT_TRUE(m.has_convolution_param());),
        CASE(V1LayerParameter, "written in number order",
             "D0 3E 01 CA 3E 01 70 CA 02 00 52 00 22 01 61",
             "22 01 61 52 00 CA 02 00 CA 3E 01 70 D0 3E 01", EXPECT_EQ(m.name(), "a");
             EXPECT_TRUE(m.has_exp_param()); EXPECT_EQ(m.param(0), "p");),
        CASE(V1LayerParameter, "nested version-0 record keeps its extra fields",
             "0A 06 C0 04 07 C8 04 08", "0A 06 C0 04 07 C8 04 08",
             EXPECT_EQ(m.layer().extra_int_72(), 7);
             EXPECT_EQ(m.layer().extra_int_73(), 8);),
        CASE(V0LayerParameter, "explicit defaults are written", "20 01 DA 03 04 77 61 72 70",
             "20 01 DA 03 04 77 61 72 70", EXPECT_TRUE(m.has_biasterm());
             EXPECT_TRUE(m.has_det_crop_mode()); EXPECT_EQ(m.det_crop_mode(), "warp");),
        CASE(V0LayerParameter, "extra ints at 1", "C0 04 01 C8 04 01", "C0 04 01 C8 04 01",
             EXPECT_TRUE(m.has_extra_int_72());
             EXPECT_TRUE(m.has_extra_int_73());),
        CASE(V0LayerParameter, "pool 3 is dropped", "58 03", nullptr, EXPECT_FALSE(m.has_pool());),
        CASE(V0LayerParameter, "pool 2", "58 02", "58 02",
             EXPECT_EQ(m.pool(), caffe::V0LayerParameter::STOCHASTIC);),
        CASE(V0LayerParameter, "new_num -1 takes twelve bytes", "E0 03 " NEG1, "E0 03 " NEG1,
             EXPECT_EQ(m.new_num(), -1);),
        CASE(V0LayerParameter, "field 57 is skipped", "C8 03 01", nullptr, (void)m;),
        CASE(V0LayerParameter, "blobs_lr and weight_decay packed", "9A 03 04 " F1 " A2 03 04 " F2,
             "9D 03 " F1 " A5 03 " F2, ASSERT_EQ(m.blobs_lr_size(), 1);
             ASSERT_EQ(m.weight_decay_size(), 1); EXPECT_EQ(m.weight_decay(0), 2.0f);),
        CASE(V0LayerParameter, "written in number order",
             "CA 3E 00 C8 04 01 C0 04 01 88 04 01 B5 01 " F1 " 0A 01 61",
             "0A 01 61 B5 01 " F1 " 88 04 01 C0 04 01 C8 04 01 CA 3E 00", EXPECT_EQ(m.k(), 1.0f);
             EXPECT_TRUE(m.has_hdf5_output_param());),
  });
}

}  // namespace
