// Encoder of the float-blob codec, checked by decoding what it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "ov_test.h"

namespace protector {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Gives the bit pattern, so that equal NaNs compare equal and the two zeros can be told apart.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float Float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::vector<float> Floats(const std::vector<uint32_t>& words) {
  std::vector<float> out(words.size());
  if (!out.empty()) std::memcpy(out.data(), words.data(), words.size() * 4);
  return out;
}

// Writes a codebook and reads it back, which gives the values a lossy round trip should end with.
// The two lengths are in the opposite order to WriteCodebook, which takes the exponent length
// first.
std::vector<float> Quantise(const std::vector<float>& v, uint32_t fl, uint32_t mel) {
  BitWriter w;
  EXPECT_TRUE(BlobCodec::WriteCodebook(v, mel, fl, w));
  BitReader r(w.data);
  std::vector<float> q;
  BlobCodec::ReadCodebook(q, r, v.size());
  return q;
}

// Same bits, except that a negative zero may come back positive.
::testing::AssertionResult SameValues(const std::vector<float>& want,
                                      const std::vector<float>& got) {
  // Bits are compared first so that a NaN can match itself. The test for two zeros is needed
  // because a diff list drops zeros and an index list shares one entry between both signs.
  if (want.size() != got.size()) {
    return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
  }
  for (size_t i = 0; i < want.size(); ++i) {
    if (Bits(want[i]) == Bits(got[i])) continue;
    if (want[i] == 0.0f && got[i] == 0.0f) continue;
    return ::testing::AssertionFailure()
           << "value " << i << ": " << std::hex << Bits(got[i]) << " != " << Bits(want[i]);
  }
  return ::testing::AssertionSuccess();
}

enum class Kind { kRandom, kSparse, kConstant, kAllZero, kWideExponent, kSpecials };

// One parameter set. The lengths are in bits, and the exponent length is an upper limit.
struct ListCase {
  const char* name;
  Kind kind;
  uint32_t fraction_length;
  uint32_t max_exp_length;
};

// The generator is seeded anew on each call, so the same kind and length give the same list.
std::vector<float> MakeList(Kind kind, size_t n) {
  ov::test::Rng rng(77);
  std::vector<float> v(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case Kind::kRandom:
        v[i] = rng.uniform(-1.0f, 1.0f);
        break;
      case Kind::kSparse:
        v[i] = rng.next() % 10 == 0 ? rng.uniform(-4.0f, 4.0f) : 0.0f;
        break;
      case Kind::kConstant:
        v[i] = -0.3125f;
        break;
      case Kind::kAllZero:
        // Mixes both zeros, which exercises the loss of the sign.
        v[i] = (i % 3 == 0) ? -0.0f : 0.0f;
        break;
      case Kind::kWideExponent:
        // Powers from 2^-100 to 2^99 with either sign, far more than a short exponent field can
        // span.
        v[i] = std::ldexp(rng.uniform(1.0f, 2.0f), (int)(rng.next() % 200) - 100) *
               (rng.next() & 1 ? -1.0f : 1.0f);
        break;
      case Kind::kSpecials: {
        const float s[] = {0.0f,
                           -0.0f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(),
                           1e-40f,
                           -3e-39f,
                           std::numeric_limits<float>::max(),
                           1.0f,
                           -0.75f};
        // About one value in four is a special one: zeros, infinities, a NaN, denormals or the
        // largest float. The rest are ordinary, so the exponent window has something to settle on.
        v[i] = rng.next() % 4 == 0 ? s[rng.next() % 10] : rng.uniform(-2.0f, 2.0f);
        break;
      }
    }
  }
  return v;
}

class RoundTrip : public ::testing::TestWithParam<ListCase> {};

TEST_P(RoundTrip, EveryModeAndCompressDecodeToTheQuantisedValues) {
  const ListCase& c = GetParam();
  // A single value, a short list where the headers outweigh the data, and one long enough to gain
  // from compression.
  for (size_t n : {size_t(1), size_t(7), size_t(1500)}) {
    std::vector<float> list = MakeList(c.kind, n);
    std::vector<float> q = Quantise(list, c.fraction_length, c.max_exp_length);
    ASSERT_EQ(q.size(), n);
    std::vector<float> containers[4];
    ASSERT_TRUE(BlobCodec::EncodeModes(list, c.fraction_length, c.max_exp_length, containers));
    for (uint32_t mode = 0; mode < 4; ++mode) {
      std::vector<float>& data = containers[mode];
      if (data.size() == n) continue;  // would read as raw floats; Compress never keeps it
      ASSERT_TRUE(BlobCodec::Decompress(data, n)) << "mode " << mode << " n " << n;
      EXPECT_TRUE(SameValues(q, data)) << "mode " << mode << " n " << n;
    }
    // Compress works in place and returns true even if it keeps the floats. The length is the only
    // sign: n entries mean raw data, and a container must be strictly shorter or Decompress could
    // not tell the two apart.
    std::vector<float> data = list;
    ASSERT_TRUE(BlobCodec::Compress(data, c.fraction_length, c.max_exp_length));
    if (data.size() == n) {
      EXPECT_EQ(0, std::memcmp(data.data(), list.data(), 4 * n));  // kept as it was
    } else {
      EXPECT_LT(data.size(), n);
      ASSERT_TRUE(BlobCodec::Decompress(data, n));
      EXPECT_TRUE(SameValues(q, data)) << "n " << n;
    }
  }
}

// The numbers are the fraction length and the exponent limit. 10 and 5 are the widths of a half,
// 23 and 8 those of a float, and the small ones force rounding and values outside the exponent
// window.
INSTANTIATE_TEST_SUITE_P(
    Codec, RoundTrip,
    ::testing::Values(ListCase{"random_fp16ish", Kind::kRandom, 10, 5},
                      ListCase{"random_full", Kind::kRandom, 23, 8},
                      ListCase{"random_coarse", Kind::kRandom, 3, 2},
                      ListCase{"sparse", Kind::kSparse, 8, 4},
                      ListCase{"constant", Kind::kConstant, 5, 3},
                      ListCase{"all_zero", Kind::kAllZero, 7, 4},
                      ListCase{"wide_exponent_narrow", Kind::kWideExponent, 6, 3},
                      ListCase{"wide_exponent_one_bit", Kind::kWideExponent, 2, 1},
                      ListCase{"wide_exponent_full", Kind::kWideExponent, 23, 8},
                      ListCase{"specials", Kind::kSpecials, 12, 6},
                      ListCase{"specials_narrow", Kind::kSpecials, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteCodebook, RoundsHalfDownAndCarriesIntoTheExponent) {
  // With 3 fraction bits the step above 1.0 is 0.125 and 20 bits are dropped. 0x3F880000 is
  // 1.0625, halfway, with the remainder 0x80000. 0x3F8C0000 is 1.09375, three quarters of a step,
  // and goes up.
  const std::vector<float> v = {Float(0x3F880000u), Float(0x3F880001u), Float(0x3FFFFFFFu),
                                Float(0x3F8C0000u)};
  std::vector<float> q = Quantise(v, 3, 8);
  EXPECT_EQ(q[0], 1.0f);    // remainder exactly half: down
  EXPECT_EQ(q[1], 1.125f);  // just above half: up
  EXPECT_EQ(q[2], 2.0f);    // carry out of the fraction
  EXPECT_EQ(q[3], 1.125f);
}

TEST(WriteCodebook, NarrowWindowGivesInfinitiesAboveAndDenormalsBelow) {
  std::vector<float> v;
  // Thirteen powers of two with stored exponents 121 to 133, too many for the 3-bit exponent asked
  // for below.
  for (int k = -6; k <= 6; ++k) v.push_back(std::ldexp(1.0f, k));
  v.push_back(-std::ldexp(1.5f, -5));
  BitWriter w;
  ASSERT_TRUE(BlobCodec::WriteCodebook(v, 3, 3, w));
  BitReader header(w.data);
  // Skips the entry count in front of the header fields.
  header.Read(32);
  EXPECT_EQ(header.Read(1), 1u);      // denormal_flag
  EXPECT_EQ(header.Read(3) + 1, 3u);  // exp_length
  EXPECT_EQ(header.Read(5) + 1, 3u);  // fraction_length
  EXPECT_EQ(header.Read(8), 124u);    // window centred on exponents 121..133
  std::vector<float> q = Quantise(v, 3, 3);
  // Codes 1 to 6 stand for exponents 124 to 129, so 2^-3 to 2^2 are normal. Code 0 means denormals
  // in steps of 2^-3 / 8 = 2^-6, which hold 2^-6, 2^-5 and 2^-4 exactly as 1, 2 and 4 steps.
  for (int k = -6; k <= 2; ++k) EXPECT_EQ(q[k + 6], std::ldexp(1.0f, k)) << k;
  // 2^3 has exponent 130 and would need code 7, which is kept for infinity.
  for (int k = 3; k <= 6; ++k) EXPECT_EQ(q[k + 6], std::numeric_limits<float>::infinity()) << k;
  // 1.5 * 2^-5 is three denormal steps of 2^-6, so it survives as well.
  EXPECT_EQ(q[13], -std::ldexp(1.5f, -5));
}

TEST(WriteCodebook, ParametersOutOfRangeEncodeNothing) {
  const struct {
    uint32_t fl, mel;
    const char* text;
  } cases[] = {{24, 8, "(fraction_length) <= (23)\n"},
               {0, 8, "(fraction_length) > (0)\n"},
               {10, 9, "(max_exp_length) <= (8)\n"},
               {10, 0, "(max_exp_length) > (0)\n"}};
  for (const auto& c : cases) {
    BitWriter w;
    CaptureStderr();
    EXPECT_FALSE(BlobCodec::WriteCodebook({1.0f}, c.mel, c.fl, w));
    EXPECT_EQ(GetCapturedStderr(), c.text);
    // The parameters are checked before the first write, so a refused call leaves no half-written
    // header behind.
    EXPECT_TRUE(w.data.empty());
    std::vector<float> list(100, 1.0f);
    CaptureStderr();
    EXPECT_FALSE(BlobCodec::Compress(list, c.fl, c.mel));
    EXPECT_EQ(GetCapturedStderr(), c.text);
    EXPECT_EQ(list, std::vector<float>(100, 1.0f));
  }
}

// Reads back a diff or index list. The width field exists only if the count is not 0, and with
// width 0 each entry reads as 0 without using a bit.
std::vector<uint32_t> ReadList(BitReader& r, uint32_t* width) {
  uint32_t count = r.Read(32);
  *width = count ? r.Read(5) : 0;
  std::vector<uint32_t> out(count);
  for (auto& x : out) x = r.Read(*width);
  return out;
}

TEST(WriteDiffList, RunsLongerThanTheWidthAreBrokenByStoredZeros) {
  // A run of exactly 2^k zeros with width k: one stored 0.0 with diff 2^k - 1, then the next.
  for (uint32_t k = 1; k <= 4; ++k) {
    // For k = 1 the list is 2, 0, 0, 3, 0. One bit can skip at most one zero, so the second zero
    // is stored with diff 1 and the 3 follows with diff 0.
    std::vector<float> v{2.0f};
    v.resize(1 + (1u << k), 0.0f);
    v.push_back(3.0f);
    v.push_back(0.0f);  // trailing zeros are implied
    BitWriter w;
    ASSERT_TRUE(BlobCodec::WriteDiffList(v, w, k));
    BitReader r(w.data);
    uint32_t width;
    EXPECT_EQ(ReadList(r, &width), (std::vector<uint32_t>{0, (1u << k) - 1, 0})) << k;
    EXPECT_EQ(width, k);
    // The list is reduced in place to the values that are stored, ready to be written as a
    // codebook.
    EXPECT_EQ(v, (std::vector<float>{2.0f, 0.0f, 3.0f}));
  }
  std::vector<float> zeros(9, 0.0f);
  BitWriter w;
  ASSERT_TRUE(BlobCodec::WriteDiffList(zeros, w, 0));
  EXPECT_TRUE(zeros.empty());
  EXPECT_EQ(w.data, std::vector<uint32_t>{0u});  // a count of 0 and nothing else
}

TEST(WriteIndexList, DistinctValuesInFirstOccurrenceOrderWithZerosShared) {
  std::vector<float> v{0.5f, -0.0f, 0.0f, 0.5f, 7.0f, -0.0f};
  BitWriter w;
  BlobCodec::WriteIndexList(v, w);
  BitReader r(w.data);
  uint32_t width;
  EXPECT_EQ(ReadList(r, &width), (std::vector<uint32_t>{0, 1, 1, 0, 2, 1}));
  // Three distinct values have indices up to 2, which takes two bits.
  EXPECT_EQ(width, 2u);
  // The list now holds the distinct values alone, so it can serve as the codebook that the indices
  // point into.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(Bits(v[1]), 0x80000000u);  // the first zero met
  std::vector<float> one(5, 1.0f);
  BitWriter w1;
  BlobCodec::WriteIndexList(one, w1);
  BitReader r1(w1.data);
  EXPECT_EQ(ReadList(r1, &width).size(), 5u);
  // A single distinct value needs no index bits, so five entries cost only the count and the width
  // field.
  EXPECT_EQ(width, 0u);
}

TEST(BitWriter, WritesWhatTheReaderReadsBack) {
  ov::test::Rng rng(5);
  std::vector<std::pair<uint32_t, uint32_t>> fields;
  BitWriter w;
  for (int i = 0; i < 500; ++i) {
    uint32_t len = rng.next() % 33;
    // Length 32 is handled apart because shifting a 32-bit value by 32 is undefined. Length 0
    // gives the mask (1 << 0) - 1 = 0.
    uint32_t v = len == 32 ? rng.next() : rng.next() & ((1u << len) - 1);
    fields.push_back({v, len});
    w.Write(v | (len < 32 ? (0xFFFFFFFFu << len) : 0), len);  // bits above length are ignored
  }
  BitReader r(w.data);
  for (auto [v, len] : fields) ASSERT_EQ(r.Read(len), v);
  // Only the unused end of the last word may remain, so the writer has added no spare word.
  EXPECT_LT(r.BitsLeft(), 32u);
  CaptureStderr();
  // Here the writer reports the bad length and returns to the caller.
  w.Write(1, 33);
  EXPECT_EQ(GetCapturedStderr(), "(length) <= (32)\n");
}

TEST(DeflateWords, ContainersOfEverySizeInflateBack) {
  ov::test::Rng rng(9);
  for (size_t n : {0, 1, 2, 499, 500, 501, 4000}) {
    std::vector<float> words = Floats([&] {
      std::vector<uint32_t> w(n);
      for (auto& x : w) x = rng.next();  // incompressible: the output buffer's worst case
      return w;
    }());
    std::vector<float> c = words;
    ASSERT_TRUE(BlobCodec::DeflateWords(c)) << n;
    // The first two words are byte counts stored as bit patterns, so they have to be read through
    // Bits. The zlib bytes are rounded up to words: 10 bytes take 2 + (10 + 3) / 4 = 5.
    EXPECT_EQ(Bits(c[0]), n * 4);
    EXPECT_EQ(c.size(), 2 + (Bits(c[1]) + 3) / 4);
    // The limit is exactly the size needed, so a limit that is just met has to be accepted.
    ASSERT_TRUE(BlobCodec::InflateWords(c, n * 4)) << n;
    ASSERT_EQ(c.size(), n);
    if (n > 0) {
      // Random words can form NaNs, so the comparison is by bytes.
      EXPECT_EQ(0, std::memcmp(c.data(), words.data(), 4 * n));
    }
  }
}

TEST(CompressNet, ReportsEachBlobAndTheTotals) {
  caffe::NetParameter net;
  caffe::LayerParameter* l = net.add_layer();
  l->set_name("conv1");
  auto add = [&](std::vector<int64_t> dims, std::vector<float> data) {
    caffe::BlobProto* b = l->add_blobs();
    for (int64_t d : dims) b->mutable_shape()->add_dim(d);
    for (float f : data) b->add_data(f);
  };
  // The product of the dims is set against the number of floats: more floats than elements is
  // wrong data, fewer counts as already compressed, and equal numbers go to the encoder. The order
  // of these blobs fixes the order of the report lines.
  add({4}, {});                                    // no data
  add({}, {1, 2});                                 // no element count
  add({2}, {1, 2, 3});                             // more data than elements
  add({8}, {1, 2});                                // fewer: compressed already
  add({2, 500}, std::vector<float>(1000, 0.25f));  // encodes
  add({2}, {0.1f, -0.7f});                         // container longer than the floats
  CaptureStderr();
  BlobCodec::CompressNet(net, 10, 5);
  std::string out = GetCapturedStderr();
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Six blobs and one line of totals.
  ASSERT_EQ(got.size(), 7u) << out;
  EXPECT_EQ(got[0], "[ERROR]Layer: conv1, Blob: 0, seems a blob with no data, Skipped");
  EXPECT_EQ(got[1], "[ERROR]Layer: conv1, Blob: 1, seems a blob with no data, Skipped");
  EXPECT_EQ(got[2], "[ERROR]Layer: conv1, Blob: 2, seems a blob with wrong data, Skipped");
  EXPECT_EQ(got[3], "[ERROR]Layer: conv1, Blob: 3, seems a compressed blob, Skipped");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      got[4], m,
      std::regex(
          R"(\[ERROR\]Layer: conv1, Blob: 4, raw size: 4000byte, compressed size: (\d+)byte, )"
          R"(compress ratio: ([0-9.e-]+))")))
      << got[4];
  const int bytes = std::stoi(m[1]);
  EXPECT_EQ(bytes, l->blobs(4).data_size() * 4);
  std::ostringstream ratio;
  // The ratio is compressed words over elements. Both sides are printed by a stream with default
  // precision, which is why the strings can be compared.
  ratio << (double)(bytes / 4) / 1000.0;
  EXPECT_EQ(m[2].str(), ratio.str());
  EXPECT_EQ(got[5], "[ERROR]Layer: conv1, Blob: 5, Skipped.");
  // Only the blobs that reached the encoder count: 4000 + 8 raw bytes. Blob 5 kept its floats and
  // so adds the same 8 bytes to the compressed side.
  EXPECT_EQ(
      got[6], "[ERROR]Total: raw size: 4008byte, compressed size: " + std::to_string(bytes + 8) +
                  "byte, compress ratio: " + [&] {
                    std::ostringstream s;
                    s << (double)(bytes + 8) / 4008.0;
                    return s.str();
                  }());
  EXPECT_EQ(l->blobs(5).data_size(), 2);
  EXPECT_EQ(l->blobs(5).data(0), 0.1f);  // kept its floats

  // What was stored decodes to the quantised constant.
  BlobCodec::DecompressNet(net);
  // 0.25 is a power of two, so its fraction is 0 and ten fraction bits hold it exactly.
  ASSERT_EQ(l->blobs(4).data_size(), 1000);
  EXPECT_EQ(l->blobs(4).data(999), 0.25f);

  caffe::NetParameter empty;
  CaptureStderr();
  BlobCodec::CompressNet(empty, 10, 5);
  out = GetCapturedStderr();
  // A net without blobs makes the ratio 0 / 0. The sign of the resulting NaN depends on the
  // platform, so the pattern allows both.
  EXPECT_TRUE(std::regex_match(
      out, std::regex("\\[ERROR\\]Total: raw size: 0byte, compressed size: 0byte, compress "
                      "ratio: -?nan\n")))
      << out;
}

}  // namespace
}  // namespace protector
