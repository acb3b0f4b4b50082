// Feature records: base64 text and its refusals, L2 normalisation, table coding, the coded and
// plain distances and the dot product's summation order.
#include <gtest/gtest.h>
#include <ovsdk/CosineDistance.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cv_verify_glue.h"

namespace {

// The product table exists while the library is loaded; here, while the tests run.
class FeatureTables : public ::testing::Environment {
 public:
  void SetUp() override { cv_common_feature_tables_build(); }
  void TearDown() override { cv_common_feature_tables_release(); }
};
::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new FeatureTables);

// A record of its own: header words, then the values.
struct Rec {
  std::vector<unsigned char> bytes;
  Rec(uint32_t version, const std::vector<float>& values) {
    const uint32_t len = uint32_t(12 + 4 * values.size());
    bytes.resize(len);
    const uint32_t h[3] = {version, 0, len};
    std::memcpy(bytes.data(), h, 12);
    if (!values.empty()) std::memcpy(bytes.data() + 12, values.data(), 4 * values.size());
  }
  cv_feature_header_t* p() { return reinterpret_cast<cv_feature_header_t*>(bytes.data()); }
  float value(size_t i) const {
    float v;
    std::memcpy(&v, bytes.data() + 12 + 4 * i, 4);
    return v;
  }
};

std::string Text(const cv_feature_header_t* f) {
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<const char*>(f) + 8, 4);
  std::string s(size_t((len + 2) / 3 * 4 + 1), '#');
  EXPECT_EQ(cv_common_feature_serialize(f, &s[0]), 0);
  EXPECT_EQ(s.back(), '\0');
  s.pop_back();
  return s;
}

TEST(FeatureText, KnownAnswerAndRoundTrips) {
  Rec empty(1, {});
  EXPECT_EQ(Text(empty.p()), "AQAAAAAAAAAMAAAA");  // 01 00 00 00 | 00 x4 | 0c 00 00 00

  // Records of 16, 20 and 24 bytes end in "==", "=" and no padding; the text decodes back to
  // the same bytes.
  for (size_t n : {1u, 2u, 3u, 128u}) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(i) * -0.37f + 0.1f;
    Rec r(20007, v);
    const std::string t = Text(r.p());
    EXPECT_EQ(t.size(), (r.bytes.size() + 2) / 3 * 4);
    const size_t rem = r.bytes.size() % 3;
    const size_t pads = t.size() - t.find_last_not_of('=') - 1;
    EXPECT_EQ(pads, rem == 0 ? 0u : 3 - rem) << n;
    cv_feature_header_t* back = cv_common_feature_deserialize(t.c_str());
    ASSERT_NE(back, nullptr) << n;
    EXPECT_EQ(std::memcmp(back, r.bytes.data(), r.bytes.size()), 0) << n;
    cv_common_feature_release(back);
  }
}

TEST(FeatureText, CraftedTextsAreRefused) {
  Rec r(20007, {0.5f, -0.5f});  // 20 bytes: 28 characters ending in "="
  const std::string good = Text(r.p());
  ASSERT_EQ(good.size(), 28u);
  std::string bad_char = good;
  bad_char[20] = '*';
  std::string inner_pad = good;
  inner_pad[18] = '=';
  // Headers of len 8 (shorter than a header), 13 (not whole floats) and 0xFFFFFFF0.
  const std::string short_len = "AQAAAAAAAAAIAAAA", odd_len = "AQAAAAAAAAANAAAA",
                    huge_len = "AQAAAAAAAADw////";
  const std::string cases[] = {
      "",
      good.substr(0, 15),        // under 16 characters
      good.substr(0, 24),        // fewer characters than len needs
      good + "AAAA",             // more
      good.substr(0, 27) + "A",  // padding missing
      bad_char,
      inner_pad,
      short_len,
      odd_len,
      huge_len,
  };
  for (const std::string& t : cases)
    EXPECT_EQ(cv_common_feature_deserialize(t.c_str()), nullptr) << t;
  EXPECT_EQ(cv_common_feature_deserialize(nullptr), nullptr);
  cv_feature_header_t* back = cv_common_feature_deserialize(good.c_str());
  EXPECT_NE(back, nullptr);
  cv_common_feature_release(back);

  // Records that are not whole floats are not written out.
  Rec odd(1, {1.0f});
  const uint32_t len = 15;
  std::memcpy(odd.bytes.data() + 8, &len, 4);
  char buf[64];
  EXPECT_EQ(cv_common_feature_serialize(odd.p(), buf), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_serialize(nullptr, buf), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_serialize(r.p(), nullptr), CV_ERR_INVALID_ARG);
}

TEST(FeatureRecord, Normalisation) {
  Rec r(1, {3.0f, 4.0f});
  ASSERT_EQ(cv_common_feature_comparator_normalize(r.p()), 0);
  EXPECT_FLOAT_EQ(r.value(0), 0.6f);
  EXPECT_FLOAT_EQ(r.value(1), 0.8f);

  Rec zero(1, {0.0f, 0.0f, 0.0f}), empty(1, {}), coded(1u | kFeatureCodedBit, {1.0f});
  EXPECT_EQ(cv_common_feature_comparator_normalize(zero.p()), CV_ERR_FAILED);
  EXPECT_EQ(zero.value(0), 0.0f);
  EXPECT_EQ(cv_common_feature_comparator_normalize(empty.p()), CV_ERR_FAILED);
  EXPECT_EQ(cv_common_feature_comparator_normalize(coded.p()), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_comparator_normalize(nullptr), CV_ERR_INVALID_ARG);
  Rec nan(1, {std::nanf(""), 1.0f});
  EXPECT_EQ(cv_common_feature_comparator_normalize(nan.p()), CV_ERR_FAILED);
  // A len under the header's or with a partial float is never taken as a count of values.
  for (uint32_t len : {0u, 11u, 14u}) {
    Rec bad(1, {1.0f});
    std::memcpy(bad.bytes.data() + 8, &len, 4);
    EXPECT_EQ(cv_common_feature_comparator_normalize(bad.p()), CV_ERR_INVALID_ARG) << len;
  }
}

// Codes an L2-normalised vector as the extractor does.
Rec Coded(uint32_t version, const std::vector<float>& v) {
  std::vector<float> k(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    int q = int(std::trunc(256.0f + 256.0f * v[i]));
    q = q < 0 ? 0 : q > 511 ? 511 : q;
    k[i] = float(kFeatureEncodeTable[size_t(q)]);
  }
  return Rec(version | kFeatureCodedBit, k);
}

TEST(FeatureRecord, TableCoding) {
  // D is a permutation and E its inverse.
  std::vector<int> seen(512, 0);
  for (int i = 0; i < 512; ++i) ++seen[size_t(kFeatureDecodeTable[size_t(i)])];
  for (int i = 0; i < 512; ++i) ASSERT_EQ(seen[size_t(i)], 1);

  std::vector<float> a{0.5f, -0.5f, 0.5f, 0.5f}, b{0.1f, 0.7f, -0.7f, 0.1f};
  Rec ca = Coded(7, a), cb = Coded(7, b);
  // Decoding gives each value's quantisation-step centre, within half a step.
  cv_feature_header_t* plain = nullptr;
  ASSERT_EQ(cv_common_feature_table_decode(ca.p(), &plain), 0);
  EXPECT_EQ(plain->version, 7u);
  EXPECT_EQ(plain->len, ca.p()->len);
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(reinterpret_cast<float*>(plain + 1)[i], a[i], 0.5f / 256 + 1e-6f);
  cv_common_feature_release(plain);

  // Coded pairs are scored from the product table, mixed pairs decode first; both agree with
  // the dot product of the decoded values (the table's entries truncate: under 2^-16 a pair).
  cv_feature_header_t *da = nullptr, *db = nullptr;
  ASSERT_EQ(cv_common_feature_table_decode(ca.p(), &da), 0);
  ASSERT_EQ(cv_common_feature_table_decode(cb.p(), &db), 0);
  float both = 0, mixed = 0, mixed2 = 0, decoded = 0;
  ASSERT_EQ(cv_common_feature_comparator_get_distance(ca.p(), cb.p(), &both), 0);
  ASSERT_EQ(cv_common_feature_comparator_get_distance(ca.p(), db, &mixed), 0);
  ASSERT_EQ(cv_common_feature_comparator_get_distance(da, cb.p(), &mixed2), 0);
  ASSERT_EQ(cv_common_feature_comparator_get_distance(da, db, &decoded), 0);
  EXPECT_EQ(mixed, decoded);
  EXPECT_EQ(mixed2, decoded);
  EXPECT_NEAR(both, decoded, 4 * 1.6e-5);
  double dot = 0;
  for (size_t i = 0; i < a.size(); ++i) dot += double(a[i]) * b[i];
  EXPECT_NEAR(decoded, dot, 0.01);
  cv_common_feature_release(da);
  cv_common_feature_release(db);
  Rec pb(7, b);

  // Indices outside 0 to 511 (and NaN) are refused by decoding and by both distances.
  for (float bad : {512.0f, -1.0f, std::nanf(""), 1e30f}) {
    Rec r = ca;
    std::memcpy(r.bytes.data() + 12 + 4, &bad, 4);
    cv_feature_header_t* out = nullptr;
    float s = 42;
    EXPECT_EQ(cv_common_feature_table_decode(r.p(), &out), kFeatureBadIndex) << bad;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cv_common_feature_comparator_get_distance(r.p(), cb.p(), &s), kFeatureBadIndex);
    EXPECT_EQ(cv_common_feature_comparator_get_distance(r.p(), pb.p(), &s), kFeatureBadIndex);
    EXPECT_EQ(s, 42.0f);
  }
  Rec plain_rec(7, a), header_only(7u | kFeatureCodedBit, {});
  cv_feature_header_t* out = nullptr;
  EXPECT_EQ(cv_common_feature_table_decode(plain_rec.p(), &out), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_table_decode(header_only.p(), &out), CV_ERR_INVALID_ARG);
}

TEST(FeatureRecord, DistanceRefusals) {
  Rec a(7, {1.0f, 0.0f}), other(8, {1.0f, 0.0f}), longer(7, {1.0f, 0.0f, 0.0f});
  Rec e1(7, {}), e2(7, {});
  float s = 3;
  EXPECT_EQ(cv_common_feature_comparator_get_distance(a.p(), other.p(), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_comparator_get_distance(a.p(), longer.p(), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_comparator_get_distance(nullptr, a.p(), &s), CV_ERR_INVALID_ARG);
  EXPECT_EQ(cv_common_feature_comparator_get_distance(a.p(), a.p(), nullptr), CV_ERR_INVALID_ARG);
  EXPECT_EQ(s, 3.0f);
  // Two empty records score 0; bits 20-31 do not make versions differ.
  ASSERT_EQ(cv_common_feature_comparator_get_distance(e1.p(), e2.p(), &s), 0);
  EXPECT_EQ(s, 0.0f);
  Rec high(7u | (5u << 20), {0.0f, 1.0f});
  ASSERT_EQ(cv_common_feature_comparator_get_distance(a.p(), high.p(), &s), 0);
  EXPECT_EQ(s, 0.0f);

  // A record at an odd address reads the same values.
  std::vector<unsigned char> shifted(a.bytes.size() + 1);
  std::memcpy(shifted.data() + 1, a.bytes.data(), a.bytes.size());
  auto* odd = reinterpret_cast<cv_feature_header_t*>(shifted.data() + 1);
  ASSERT_EQ(cv_common_feature_comparator_get_distance(odd, a.p(), &s), 0);
  EXPECT_EQ(s, 1.0f);
}

// The dot product in the stated order: two four-lane accumulators over blocks of eight, lanes
// added pairwise, then the tail.
float OrderedDot(const float* a, const float* b, size_t n) {
  float acc0[4] = {0, 0, 0, 0}, acc1[4] = {0, 0, 0, 0};
  size_t i = 0;
  float sum = 0;
  if (n >= 8) {
    for (; i + 8 <= n; i += 8)
      for (int l = 0; l < 4; ++l) {
        const float p0 = a[i + l] * b[i + l], p1 = a[i + 4 + l] * b[i + 4 + l];
        acc0[l] += p0;
        acc1[l] += p1;
      }
    float lane[4];
    for (int l = 0; l < 4; ++l) lane[l] = acc0[l] + acc1[l];
    sum = (lane[0] + lane[1]) + (lane[2] + lane[3]);
  }
  for (; i < n; ++i) {
    const float p = a[i] * b[i];
    sum += p;
  }
  return sum;
}

TEST(CosineDistance, SummationOrderOverTails) {
  for (size_t n = 0; n <= 27; ++n) {
    std::vector<float> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = std::sin(float(i) * 1.3f + 0.2f) * 3.0f;
      b[i] = std::cos(float(i) * 0.7f) / 7.0f;
    }
    EXPECT_EQ(ovsdk::CosineDistance::Compare(a.data(), n, b.data(), n),
              OrderedDot(a.data(), b.data(), n))
        << n;
  }
}

}  // namespace
