// Hostile encodings fail cleanly: no read past the input (the bytes sit at the end of a
// guard-paged buffer), no crash, no success reported for a damaged description.
#include <gtest/gtest.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>
#include <set>
#include <string>

#include "caffe.pb.h"
#include "ov_test.h"
#include "schema_test_util.h"

using namespace schema_test;
using google::protobuf::internal::WireFormatLite;

namespace {

// Parses bytes placed flush against a guard page, through the loader's checked parse.
bool GuardedParse(google::protobuf::MessageLite& m, const std::string& bytes) {
  ov::test::GuardedBuffer buf(bytes.size());
  if (!bytes.empty()) std::memcpy(buf.data(), bytes.data(), bytes.size());
  return CheckedParse(m, buf.data(), bytes.size());
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SchemaMalformed, DamagedEncodingsFail) {
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"truncated varint", Hex("08 80"), false},
      {"truncated fixed32", Hex("0D 00 00"), false},
      {"string longer than the input", Hex("0A 05 61"), false},
      {"length of 2^31", Hex("0A 80 80 80 80 08 61"), false},
      {"length past the end of the enclosing sub-message", Hex("32 02 1A 05 61 62 63 64 65"),
       false},
      {"zero tag inside a sub-message", Hex("32 02 00 10"), false},
      {"end-group tag inside a sub-message", Hex("32 01 0C"), false},
      {"wire type 6", Hex("0E 00"), false},
      {"wire type 7", Hex("0F 00"), false},
      {"field number 0 with a payload", Hex("02 00"), false},
      {"tag varint longer than five bytes", Hex("88 80 80 80 80 80 01 00"), false},
      {"packed floats with a length of 5", Hex("A2 06 09 3A 07 2A 05 00 00 80 3F 00"), false},
      {"unmatched end group of an unknown field", Hex("7B 08 01 74"), false},
      {"unknown groups nested a few deep", Repeat(Hex("7B"), 5) + Repeat(Hex("7C"), 5), true},
      {"unknown groups nested far too deep", Repeat(Hex("7B"), 5000) + Repeat(Hex("7C"), 5000),
       false},
      {"length-delimited unknowns are skipped as bytes, however deep their content",
       // field 15 as a length-delimited unknown, each holding the next
       [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) {
           std::string outer = Hex("7A");
           uint32_t len = static_cast<uint32_t>(s.size());
           do {
             uint8_t b = len & 0x7F;
             len >>= 7;
             outer.push_back(static_cast<char>(len ? (b | 0x80) : b));
           } while (len);
           s = outer + s;
         }
         return s;
       }(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    caffe::NetParameter net;
    EXPECT_EQ(GuardedParse(net, c.bytes), c.ok);
  }

  // The deepest nesting the schema has: solver, network, version-1 record, version-0 record,
  // filler.
  caffe::SolverParameter solver;
  ASSERT_TRUE(GuardedParse(solver, Hex("CA 01 0B 12 09 0A 07 2A 05 0A 03 78 79 7A")));
  EXPECT_EQ(solver.net_param().layers(0).layer().weight_filler().type(), "xyz");
}

// Top-level field boundaries of a canonical encoding.
std::set<size_t> TopLevelBoundaries(const std::string& bytes) {
  std::set<size_t> ends = {0};
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  while (uint32_t tag = in.ReadTag()) {
    if (!WireFormatLite::SkipField(&in, tag)) break;
    ends.insert(static_cast<size_t>(in.CurrentPosition()));
  }
  return ends;
}

// Every prefix of a valid description either ends on a top-level field boundary and parses to
// exactly that prefix, or fails.
TEST(SchemaMalformed, TruncationAtEveryByteFailsCleanly) {
  for (const caffe::NetParameter& whole : {SampleNet(), SampleWeights()}) {
    const std::string bytes = Bytes(whole);
    const std::set<size_t> ends = TopLevelBoundaries(bytes);
    ASSERT_TRUE(ends.count(bytes.size()));
    for (size_t n = 0; n < bytes.size(); ++n) {
      SCOPED_TRACE(n);
      caffe::NetParameter cut;
      const std::string prefix = bytes.substr(0, n);
      const bool ok = GuardedParse(cut, prefix);
      EXPECT_EQ(ok, ends.count(n) == 1);
      if (ok) {
        EXPECT_EQ(Bytes(cut), prefix);
      }
    }
  }
}

// Flipping single bytes of a valid description never crashes or reads out of bounds; whatever
// parses also re-encodes and parses again.
TEST(SchemaMalformed, CorruptedBytesStayInBounds) {
  const std::string bytes = Bytes(SampleNet());
  ov::test::Rng rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string bad = bytes;
    const size_t at = rng.next() % bad.size();
    bad[at] = static_cast<char>(rng.next() & 0xFF);
    caffe::NetParameter net;
    if (GuardedParse(net, bad)) {
      caffe::NetParameter again;
      EXPECT_TRUE(PartialParse(again, Bytes(net)));
    }
  }
}

}  // namespace
