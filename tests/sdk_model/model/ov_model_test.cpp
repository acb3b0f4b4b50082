// Wire behaviour of the container records as stored packs rely on it: out-of-range enum values,
// both forms of repeated scalars, skipped unknown fields, required fields missing.
#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/common.h>

#include <functional>
#include <memory>
#include <string>

#include "ov_model.pb.h"
#include "test_util.h"

using google::protobuf::MessageLite;
using sdk_model_test::Hex;

namespace {

// Parses handwritten wire bytes into the generated ov_model messages and checks what ends up in
// their fields. Each test spells its input in hex, passes it through Parse, and then looks at the
// result, the fields, and sometimes the bytes written back. A false result from Parse does not
// mean an empty message: several tests read the fields that arrived before the failure or beside a
// missing required one. The tests share only the encoded version record and keep no state between
// them.
bool Parse(MessageLite& m, const std::string& bytes) {
  google::protobuf::io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
  google::protobuf::io::CodedInputStream in(&raw);
  in.SetTotalBytesLimit(1 << 30);
  return m.ParseFromCodedStream(&in);
}

// A complete Version 1.2.3 "d" and its encoding.
const char* kVersion = "08 01 10 02 18 03 22 01 64";

TEST(OvModelRecords, TypeNamesAndDefaults) {
  EXPECT_EQ(ov_model::ModelMeta().GetTypeName(), "ov_model.ModelMeta");
  EXPECT_EQ(ov_model::ModelFile().GetTypeName(), "ov_model.ModelFile");
  EXPECT_EQ(ov_model::Version().GetTypeName(), "ov_model.Version");
  EXPECT_EQ(ov_model::CaffeParam().GetTypeName(), "ov_model.CaffeParam");
  EXPECT_EQ(ov_model::ScoreNormalizationParameter().GetTypeName(),
            "ov_model.ScoreNormalizationParameter");
  EXPECT_EQ(ov_model::PCAParam().GetTypeName(), "ov_model.PCAParam");
  EXPECT_EQ(ov_model::Matrix().GetTypeName(), "ov_model.Matrix");
  ov_model::ModelFile f;
  EXPECT_EQ(f.type(), ov_model::ModelFile::CUSTOM);
  f.set_type(ov_model::ModelFile::SVM);
  f.Clear();
  // CUSTOM is numbered 1, so an unset type reads as 1 rather than 0, and Clear must restore that
  // default.
  EXPECT_EQ(f.type(), 1);
  EXPECT_FALSE(f.has_caffe_param());
  // Reading an unset submessage yields the shared default instance, so callers get a valid object
  // without creating the field.
  EXPECT_EQ(&f.caffe_param(), &ov_model::CaffeParam::default_instance());
}

TEST(OvModelRecords, ModelFileTypeOutsideItsRangeReadsAsCustom) {
  // Field 1 holds the name "m" and field 2 the nine version bytes, leaving the type, field 4, as
  // the only required field still to come.
  const std::string head = std::string(Hex("0A 01 6D 12 09")) + Hex(kVersion);
  // The values are 0 and 6, just outside 1 to 5, and -1, which takes ten varint bytes.
  for (const char* t : {"20 00", "20 06", "20 FF FF FF FF FF FF FF FF FF 01"}) {
    ov_model::ModelFile f;
    EXPECT_FALSE(Parse(f, head + Hex(t))) << t;  // the required type is missing
    EXPECT_FALSE(f.has_type()) << t;
    EXPECT_EQ(f.type(), ov_model::ModelFile::CUSTOM) << t;
    EXPECT_EQ(f.name(), "m");
  }
  for (int t = 1; t <= 5; ++t) {
    ov_model::ModelFile f;
    std::string bytes = head;
    bytes += '\x20';
    // Values below 128 fit in a single varint byte, so appending the number itself is a complete
    // encoding.
    bytes += static_cast<char>(t);
    EXPECT_TRUE(Parse(f, bytes));
    EXPECT_EQ(f.type(), t);
  }
}

TEST(OvModelRecords, RepeatedScalarsParseInBothForms) {
  // A key is the field number times 8 plus the wire type. Knots, field 1, therefore appear as 0D
  // when each float has its own key and as 0A when a length-prefixed run follows; 0A 08 announces
  // eight bytes, two floats.
  ov_model::ScoreNormalizationParameter unpacked, packed, mixed;
  ASSERT_TRUE(Parse(unpacked, Hex("0D 00 00 80 3F 0D 00 00 00 40 15 00 00 00 3F")));
  ASSERT_TRUE(Parse(packed, Hex("0A 08 00 00 80 3F 00 00 00 40 12 04 00 00 00 3F")));
  // One knot comes alone and the next in a run; both must be appended to the same list in the
  // order they arrive.
  ASSERT_TRUE(Parse(mixed, Hex("0D 00 00 80 3F 0A 04 00 00 00 40 15 00 00 00 3F")));
  for (const auto* p : {&unpacked, &packed, &mixed}) {
    ASSERT_EQ(p->knots_size(), 2);
    EXPECT_EQ(p->knots(0), 1.0f);
    EXPECT_EQ(p->knots(1), 2.0f);
    ASSERT_EQ(p->values_size(), 1);
    EXPECT_EQ(p->values(0), 0.5f);
  }
  // Written unpacked, one key per element.
  EXPECT_EQ(unpacked.SerializeAsString(), Hex("0D 00 00 80 3F 0D 00 00 00 40 15 00 00 00 3F"));

  ov_model::Matrix a, b;
  ASSERT_TRUE(Parse(a, Hex("0A 02 02 03 12 04 00 00 80 3F")));
  // The same matrix as above, with a separate key for each of the two shape values and for the
  // single float.
  ASSERT_TRUE(Parse(b, Hex("08 02 08 03 15 00 00 80 3F")));
  for (const auto* m : {&a, &b}) {
    ASSERT_EQ(m->shape_size(), 2);
    EXPECT_EQ(m->shape(0), 2);
    EXPECT_EQ(m->shape(1), 3);
    ASSERT_EQ(m->data_size(), 1);
  }
  // Matrix is written packed whichever form it was read from, so b produces the bytes that a was
  // parsed from.
  EXPECT_EQ(b.SerializeAsString(), Hex("0A 02 02 03 12 04 00 00 80 3F"));
  EXPECT_EQ(ov_model::Matrix().SerializeAsString(), "");  // empty runs are left out
}

TEST(OvModelRecords, UnknownFieldNineIsSkippedInEveryMessage) {
  struct Case {
    const char* name;
    // A factory rather than an instance, because each form of the unknown field needs a fresh
    // message; leftovers from an earlier parse could hide a failure.
    std::function<std::unique_ptr<MessageLite>()> make;
    // The part after the unknown field matters most: it reads correctly only if the parser skipped
    // exactly the right number of bytes.
    std::string before, after;  // valid fields around the unknown one
    std::function<void(const MessageLite&)> check;
  };
  auto ver = [](const MessageLite& m) {
    auto& v = static_cast<const ov_model::Version&>(m);
    EXPECT_EQ(v.major(), 1);
    EXPECT_EQ(v.train_date(), "d");
  };
  const Case cases[] = {
      {"Version", [] { return std::make_unique<ov_model::Version>(); }, Hex("08 01 10 02 18 03"),
       Hex("22 01 64"), ver},
      {"ModelMeta", [] { return std::make_unique<ov_model::ModelMeta>(); },
       Hex("0A 09") + Hex(kVersion) + Hex("12 01 70"), Hex("1A 01 74"),
       [](const MessageLite& m) {
         auto& x = static_cast<const ov_model::ModelMeta&>(m);
         EXPECT_EQ(x.name(), "p");
         EXPECT_EQ(x.type(), "t");
         EXPECT_EQ(x.version().patch(), 3);
       }},
      {"ModelFile", [] { return std::make_unique<ov_model::ModelFile>(); },
       Hex("0A 01 6D 12 09") + Hex(kVersion), Hex("20 03"),
       [](const MessageLite& m) {
         auto& x = static_cast<const ov_model::ModelFile&>(m);
         EXPECT_EQ(x.name(), "m");
         EXPECT_EQ(x.type(), ov_model::ModelFile::PCA);
       }},
      {"CaffeParam", [] { return std::make_unique<ov_model::CaffeParam>(); }, Hex("12 01 6F"),
       Hex("18 01"),
       [](const MessageLite& m) {
         auto& x = static_cast<const ov_model::CaffeParam&>(m);
         EXPECT_EQ(x.output_layer_names(0), "o");
         EXPECT_TRUE(x.output_specified());
       }},
      {"ScoreNormalizationParameter",
       [] { return std::make_unique<ov_model::ScoreNormalizationParameter>(); },
       Hex("0D 00 00 80 3F"), Hex("15 00 00 00 40"),
       [](const MessageLite& m) {
         auto& x = static_cast<const ov_model::ScoreNormalizationParameter&>(m);
         EXPECT_EQ(x.knots_size(), 1);
         EXPECT_EQ(x.values(0), 2.0f);
       }},
      {"PCAParam", [] { return std::make_unique<ov_model::PCAParam>(); }, Hex("08 07"),
       Hex("22 02 08 05"),
       [](const MessageLite& m) {
         // The projection arrives as field 4 holding a nested two-byte Matrix, whose shape is a
         // single unpacked 5.
         auto& x = static_cast<const ov_model::PCAParam&>(m);
         EXPECT_EQ(x.aux1(), 7);
         EXPECT_EQ(x.projection().shape(0), 5);
       }},
      {"Matrix", [] { return std::make_unique<ov_model::Matrix>(); }, Hex("0A 01 04"),
       Hex("12 04 00 00 80 3F"),
       [](const MessageLite& m) {
         auto& x = static_cast<const ov_model::Matrix&>(m);
         EXPECT_EQ(x.shape(0), 4);
         EXPECT_EQ(x.data(0), 1.0f);
       }},
  };
  // Field 9 as varint, 64-bit, length-delimited and 32-bit.
  const std::string unknown[] = {Hex("48 96 01"), Hex("49 01 02 03 04 05 06 07 08"),
                                 Hex("4A 03 61 62 63"), Hex("4D 01 02 03 04")};
  // Seven messages times four forms give 28 parses. The unknown keys are 9 * 8 plus the wire type:
  // 48, 49, 4A and 4D in hex.
  for (const Case& c : cases) {
    for (const std::string& u : unknown) {
      auto m = c.make();
      EXPECT_TRUE(Parse(*m, c.before + u + c.after)) << c.name;
      c.check(*m);
    }
  }
}

TEST(OvModelRecords, MissingRequiredFieldsFailButKeepWhatWasRead) {
  ov_model::ModelMeta meta;
  // version and name, no type (field 3), one model.
  const std::string bytes = Hex("0A 09") + Hex(kVersion) + Hex("12 01 70") +
                            Hex("2A 10 0A 01 6D 12 09") + Hex(kVersion) + Hex("20 02");
  // The nested model is complete: its 16 bytes are name, version and type 2. Only the meta's own
  // type is missing, and that alone makes the parse fail.
  EXPECT_FALSE(Parse(meta, bytes));
  EXPECT_EQ(meta.name(), "p");
  EXPECT_EQ(meta.type(), "");
  ASSERT_EQ(meta.model_files_size(), 1);
  EXPECT_EQ(meta.model_files(0).type(), ov_model::ModelFile::CAFFE);

  // A ModelFile inside the meta without its version: the whole meta is incomplete.
  ov_model::ModelMeta inner;
  EXPECT_FALSE(
      Parse(inner, Hex("0A 09") + Hex(kVersion) + Hex("12 01 70 1A 01 74 2A 05 0A 01 6D 20 01")));
  // The incomplete nested record is still added to the list with the name it had.
  EXPECT_EQ(inner.model_files(0).name(), "m");

  ov_model::ModelMeta empty;
  // Empty input is well formed but lacks the required fields, so parsing fails while the accessors
  // return their defaults.
  EXPECT_FALSE(Parse(empty, ""));
  EXPECT_EQ(empty.version().major(), 0);
  EXPECT_EQ(empty.version().train_date(), "");
  EXPECT_EQ(empty.model_files_size(), 0);
}

TEST(OvModelRecords, MalformedInputStopsWithTheFieldsReadSoFar) {
  ov_model::Version v;
  EXPECT_FALSE(Parse(v, Hex("08 01 10")));  // value cut short
  EXPECT_EQ(v.major(), 1);
  ov_model::ModelMeta m;
  // Field 4 claims 127 bytes and only one follows.
  EXPECT_FALSE(Parse(m, Hex("12 01 70 22 7F 61")));  // length past the end
  EXPECT_EQ(m.name(), "p");
  ov_model::Version g;
  // 0C is field 1 with wire type 4, the end-group marker, and no group was opened.
  EXPECT_FALSE(Parse(g, Hex("08 01 0C 10 02")));  // end-group key outside a group
}

TEST(OvModelRecords, VarintEdgeValues) {
  ov_model::Version v;
  v.set_major(-1);
  v.set_minor(0);
  v.set_patch(0);
  // An empty string that was set explicitly counts as present, so the required field is satisfied
  // when the bytes are parsed again.
  v.set_train_date("");
  const std::string bytes = v.SerializeAsString();
  // A negative int32 is sign-extended to 64 bits before encoding, so -1 takes ten bytes after its
  // key, eleven in all.
  EXPECT_EQ(bytes.substr(0, 11), Hex("08 FF FF FF FF FF FF FF FF FF 01"));
  ov_model::Version back;
  ASSERT_TRUE(Parse(back, bytes));
  EXPECT_EQ(back.major(), -1);

  ov_model::CaffeParam c;
  ASSERT_TRUE(Parse(c, Hex("18 02")));
  // Any non-zero varint reads as true for a bool, not just 1.
  EXPECT_TRUE(c.output_specified());
  // int32 keeps the low 32 bits of a wider varint.
  ov_model::Version w;
  // The five bytes encode 2^32 + 1, whose low 32 bits are 1. The remaining fields are there so
  // that the required ones are present.
  ASSERT_TRUE(Parse(w, Hex("08 81 80 80 80 10 10 00 18 00 22 00")));
  EXPECT_EQ(w.major(), 1);
}

TEST(OvModelRecords, MergeAndCopy) {
  ov_model::ModelFile a, b;
  a.set_name("a");
  a.add_files("x");
  b.add_files("y");
  b.mutable_caffe_param()->add_output_layer_names("o");
  // Fields unset in b leave a untouched, so the name stays; repeated fields are appended after a's
  // own, and the missing submessage is created.
  a.MergeFrom(b);
  EXPECT_EQ(a.name(), "a");
  ASSERT_EQ(a.files_size(), 2);
  EXPECT_EQ(a.files(1), "y");
  EXPECT_EQ(a.caffe_param().output_layer_names(0), "o");
  ov_model::ModelFile c(a);
  // Neither message has its required version and type, so the partial form of serialization is
  // used.
  EXPECT_EQ(c.SerializePartialAsString(), a.SerializePartialAsString());
  // Merging a message into itself is rejected before anything is appended, as the unchanged file
  // count below shows.
  EXPECT_THROW(a.MergeFrom(a), google::protobuf::FatalException);
  EXPECT_EQ(a.files_size(), 2);
}

}  // namespace
