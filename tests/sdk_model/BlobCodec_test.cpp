// Decoder of the float-blob codec: independent streams, broken rules, blob selection, packed
// weights and half widening.
#include "BlobCodec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "caffe.pb.h"
#include "ov_test.h"

namespace protector {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Copies the bit pattern instead of converting the value. Comparing patterns tells NaNs and the
// two zeros apart, which == on floats cannot do.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Carries words bit for bit into the float vector that the codec works on. The empty case skips
// memcpy because data() of an empty vector may be null.
std::vector<float> Floats(const std::vector<uint32_t>& words) {
  std::vector<float> out(words.size());
  if (!out.empty()) std::memcpy(out.data(), words.data(), words.size() * 4);
  return out;
}

// zlib container of a bit stream, built here without the encoder.
std::vector<uint32_t> Container(const std::vector<uint32_t>& stream) {
  // compressBound gives room that compress2 cannot outgrow. compress2 then overwrites cap with the
  // bytes really written, hence the resize after it.
  uLongf cap = compressBound(stream.size() * 4);
  std::vector<uint8_t> z(cap);
  EXPECT_EQ(compress2(z.data(), &cap, reinterpret_cast<const Bytef*>(stream.data()),
                      stream.size() * 4, 6),
            Z_OK);
  z.resize(cap);
  // Word 0 is the byte count before compression and word 1 the count after it, taken before
  // padding. A 10-byte zlib stream is padded to (10 + 3) / 4 * 4 = 12 bytes, so its container has
  // 2 + 3 = 5 words.
  std::vector<uint32_t> out{(uint32_t)(stream.size() * 4), (uint32_t)cap};
  z.resize((cap + 3) / 4 * 4, 0);
  for (size_t i = 0; i < z.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, &z[i], 4);
    out.push_back(w);
  }
  return out;
}

// One decoding case. Both vectors hold bit patterns rather than floats, so NaNs and signed zeros
// can be stated exactly.
struct PyStream {
  const char* name;
  uint32_t element_num;
  std::vector<uint32_t> container;
  std::vector<uint32_t> expected;
};

const PyStream kPyStreams[] = {
#include "codec_streams.inc"
};

class PythonStreams : public ::testing::TestWithParam<PyStream> {};

TEST_P(PythonStreams, DecodeToTheValuesTheFormatGives) {
  const PyStream& c = GetParam();
  std::vector<float> data = Floats(c.container);
  // Decompress takes a vector that already has element_num entries for raw floats, so a container
  // of that length would prove nothing.
  ASSERT_NE(data.size(), c.element_num);
  ASSERT_TRUE(BlobCodec::Decompress(data, c.element_num));
  ASSERT_EQ(data.size(), c.expected.size());
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(Bits(data[i]), c.expected[i]) << "value " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, PythonStreams, ::testing::ValuesIn(kPyStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitReader, ReadsFieldsAcrossWordsLowBitsFirst) {
  BitReader r({0x80000000u, 0x7FFFFFFFu, 0xABCD0123u});
  EXPECT_EQ(r.Read(0), 0u);
  EXPECT_EQ(r.Read(31), 0u);
  EXPECT_EQ(r.Read(32), 0xFFFFFFFFu);  // bit 31 of word 0, bits 0..30 of word 1
  EXPECT_EQ(r.Read(1), 0u);
  EXPECT_EQ(r.Read(4), 0x3u);
  EXPECT_EQ(r.Read(28), 0xABCD012u);
  // The fields add up to 31 + 32 + 1 + 4 + 28 = 96 bits, exactly three words, so reading a single
  // bit more must fail.
  EXPECT_EQ(r.BitsLeft(), 0u);
  // A failed rule is printed to stderr before the throw, so the capture has to start ahead of the
  // call.
  CaptureStderr();
  EXPECT_THROW(r.Read(1), std::runtime_error);
  EXPECT_EQ(GetCapturedStderr(), "(cursor_data) < (data.size())\n");
}

// BitMask(start, length) sets length bits from bit start upwards. A field may end at bit 31 but
// not beyond: 31 + 1 = 32 passes, 30 + 3 = 33 throws.
TEST(BitMask, TableRowsAndInternalLimits) {
  EXPECT_EQ(BitMask(0, 0), 0u);
  EXPECT_EQ(BitMask(0, 32), 0xFFFFFFFFu);
  EXPECT_EQ(BitMask(31, 1), 0x80000000u);
  EXPECT_EQ(BitMask(4, 8), 0xFF0u);
  CaptureStderr();
  EXPECT_THROW(BitMask(30, 3), std::runtime_error);
  EXPECT_EQ(GetCapturedStderr(), "(start+length) <= (32)\n");
  // Two words hold 64 bits, so the limit of 32 bits per read fails here and not the end of the
  // data.
  BitReader r({1, 2});
  CaptureStderr();
  EXPECT_THROW(r.Read(33), std::runtime_error);
  EXPECT_EQ(GetCapturedStderr(), "(length) <= (32)\n");
}

// ---- broken streams ----

BitWriter& Codebook(BitWriter& w, uint32_t count, uint32_t entries_written = UINT32_MAX,
                    uint32_t fraction_length = 3, uint32_t exp_base = 120, uint32_t e = 5) {
  // A codebook is a 32-bit count, a 17-bit header and entries made of sign, exponent and fraction.
  // With a count of 0 it ends right after the count, without a header.
  w.Write(count, 32);
  if (count == 0) return w;
  w.Write(0, 1);
  w.Write(3, 3);  // exp_length 4
  w.Write(fraction_length - 1, 5);
  w.Write(exp_base, 8);
  // Lets the count claim more entries than really follow. UINT32_MAX means as many as the count
  // says.
  uint32_t n = entries_written == UINT32_MAX ? count : entries_written;
  for (uint32_t i = 0; i < n; ++i) {
    w.Write(0, 1);
    w.Write(e, 4);
    // The fraction cycles through 0 to 7 in the low three bits, and a wider one gets zeros above
    // them so that the entry matches the header. By default an entry takes 1 + 4 + 3 = 8 bits.
    w.Write(i & 7, fraction_length > 3 ? 3 : fraction_length);
    if (fraction_length > 3) w.Write(0, fraction_length - 3);
  }
  return w;
}

// Writes a diff or index list: a 32-bit count, a 5-bit width, then the entries. An empty list is
// the count alone. The width is not checked against the values, so the caller must pick one that
// fits, such as 2 for a largest value of 3.
void List(BitWriter& w, std::vector<uint32_t> v, uint32_t width) {
  w.Write((uint32_t)v.size(), 32);
  if (v.empty()) return;
  w.Write(width, 5);
  for (uint32_t x : v) w.Write(x, width);
}

// One failing case. make builds the container when the case runs, and text is the condition the
// codec must print, without the newline.
struct Broken {
  const char* name;
  std::function<std::vector<uint32_t>()> make;  // container words
  uint32_t element_num;
  const char* text;
};

// Both flag bits are clear, so neither a diff list nor an index list follows and the four codebook
// entries are the data itself. That makes 2 + 32 + 17 + 4 * 8 = 83 bits, or three words, so word 0
// of the container is 12.
std::vector<uint32_t> Valid() {
  BitWriter w;
  w.Write(0, 1);
  w.Write(0, 1);
  Codebook(w, 4);
  return Container(w.data);
}

// Wraps what f writes in a correct container, so the codec gets past its container checks and
// meets the fault in the bits.
std::vector<uint32_t> Stream(const std::function<void(BitWriter&)>& f) {
  BitWriter w;
  f(w);
  return Container(w.data);
}

// Text of the length rule: 10 compressed bytes need 2 + 10 / 4 + 1 = 5 words. It is compared
// character for character, so it must stay in step with what the codec prints.
const char kCountText[] =
    "(data.size()) == (2+compressed_length_32b/sizeof(float)+(compressed_length_32b%sizeof(float)"
    "==0?0:1))";
const char kInflateText[] =
    "(mz_uncompress(reinterpret_cast<unsigned char*>(decompressed_data.data()), &raw_length, "
    "reinterpret_cast<const unsigned char*>(data.data()+2), compressed_length_32b)) == (MZ_OK)";

// A case has to get past the checks that run before the one it names, so whatever is read earlier
// is kept valid.
const Broken kBroken[] = {
    {"one_word", [] { return std::vector<uint32_t>{8}; }, 4, "(data.size()) >= (2)"},
    {"extra_word",
     [] {
       auto c = Valid();
       c.push_back(0);
       return c;
     },
     4, kCountText},
    {"raw_not_words",
     [] {
       auto c = Valid();
       // 12 + 2 = 14 bytes is not a whole number of words.
       c[0] += 2;
       return c;
     },
     4, "(raw_length_32b%sizeof(float)) == (0)"},
    {"bad_adler",
     [] {
       auto c = Valid();
       // Flips the last compressed byte, which belongs to the Adler-32 checksum that ends a zlib
       // stream. With a length of 10 that is byte 9: word 2 + 9 / 4 = 4, shift 8 * (9 % 4) = 8.
       c[2 + (c[1] - 1) / 4] ^= 0xFFu << (8 * ((c[1] - 1) % 4));
       return c;
     },
     4, kInflateText},
    {"raw_too_short",
     [] {
       auto c = Valid();
       // Leaves 8 bytes of room for 12 bytes of output, so inflating itself fails.
       c[0] -= 4;
       return c;
     },
     4, kInflateText},
    {"raw_too_long",
     [] {
       auto c = Valid();
       // Inflating into 16 bytes succeeds but yields 12, so only the comparison of the lengths
       // notices.
       c[0] += 4;
       return c;
     },
     4, "(raw_length) == (raw_length_32b)"},
    {"empty_stream", [] { return Container({}); }, 5, "(cursor_data) < (data.size())"},
    {"codebook_cut_short",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         // Eight entries would need 2 + 49 + 64 = 115 bits, but two entries end at bit 67, in the
         // third word. The zero padding passes for further entries until the 96 bits run out.
         Codebook(w, 8, 2);
       });
     },
     8, "(cursor_data) < (data.size())"},
    {"fraction_24",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         Codebook(w, 4, 4, 24);
       });
     },
     4, "(fraction_length) <= (23)"},
    {"empty_index_list",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 1);
         w.Write(1, 1);
         List(w, {}, 0);
         Codebook(w, 1);
       });
     },
     4, "(codebook_element.size()) > (0)"},
    {"empty_codebook",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         Codebook(w, 0);
       });
     },
     4, "(codebook.size()) > (0)"},
    {"diff_vs_index",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         List(w, {0, 1}, 1);
         w.Write(1, 1);
         List(w, {0, 0, 0}, 1);
         Codebook(w, 1);
       });
     },
     40, "(diff.size()) == (codebook_element.size())"},
    {"diff_vs_codebook",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         List(w, {0, 1}, 1);
         w.Write(0, 1);
         // Without an index list the codebook holds the values in order, so three values face two
         // positions here.
         Codebook(w, 3);
       });
     },
     40, "(diff.size()) == (codebook.size())"},
    {"index_vs_count",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 1);
         w.Write(1, 1);
         List(w, {0, 0, 0}, 1);
         Codebook(w, 1);
       });
     },
     4, "(data.size()) == (codebook_element.size())"},
    {"codebook_vs_count",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         Codebook(w, 3);
       });
     },
     4, "(element_num) == (codebook.size())"},
    // Beyond the stated rules: whatever would index or size past the blob.
    {"sparse_past_end",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         // A diff is the number of zeros skipped before a value, so 1 and 2 lead to positions 1
         // and 1 + 1 + 2 = 4, the latter just past a blob of four.
         List(w, {1, 2}, 2);
         w.Write(0, 1);
         Codebook(w, 2);
       });
     },
     4, "(p-1) < (element_num)"},
    {"index_past_codebook",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 1);
         w.Write(1, 1);
         // Two bits can hold index 2, but a codebook of two entries ends at index 1.
         List(w, {0, 2, 1, 0}, 2);
         Codebook(w, 2);
       });
     },
     4, "(codebook_element[i]) < (codebook.size())"},
    {"sparse_index_past_codebook",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         List(w, {0, 0}, 1);
         w.Write(1, 1);
         List(w, {0, 3}, 2);
         Codebook(w, 2);
       });
     },
     4, "(codebook_element[i]) < (codebook.size())"},
    {"exponent_past_255",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         // 252 - 1 + 5 = 256 does not fit the 8-bit exponent of a float.
         Codebook(w, 4, 4, 3, 252, 5);
       });
     },
     4, "(exp_base-1+e) <= (255)"},
    {"width_zero_bomb",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         // Entries of width 0 use no bits, so running out of data would never end this list. Only
         // the check of the count can.
         w.Write(0xFFFFFFFFu, 32);
         w.Write(0, 5);
       });
     },
     4, "(count) <= (element_num)"},
    {"codebook_count_bomb",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(0, 2);
         Codebook(w, 0xFFFFFFF0u, 2);
       });
     },
     4, "(count) <= (element_num)"},
    {"list_longer_than_bits",
     [] {
       return Stream([](BitWriter& w) {
         w.Write(1, 1);
         w.Write(3, 32);
         w.Write(31, 5);
         // The stream ends at bit 1 + 32 + 5 + 31 = 69 of 96. The 27 bits left cannot hold a
         // second 31-bit entry, although the count of 3 is within the element count.
         w.Write(0, 31);
       });
     },
     4, "(cursor_data) < (data.size())"},
    {"raw_length_bomb",
     [] {
       auto c = Valid();
       // A multiple of four, so the whole-words rule accepts it and the cap on the raw length has
       // to refuse it.
       c[0] = 0x40000000u;
       return c;
     },
     4, "(raw_length_32b) <= (max_raw_length)"},
};

class BrokenStreams : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenStreams, PrintTheRuleAndLeaveTheBlobAsItWas) {
  const Broken& c = GetParam();
  const std::vector<float> before = Floats(c.make());
  std::vector<float> data = before;
  // This is why empty_stream asks for 5 elements: zlib needs 8 bytes even for no data, so its
  // container has 2 + 2 = 4 words.
  ASSERT_NE(data.size(), c.element_num);  // else it would read as raw floats
  CaptureStderr();
  EXPECT_FALSE(BlobCodec::Decompress(data, c.element_num));
  EXPECT_EQ(GetCapturedStderr(), std::string(c.text) + "\n");
  ASSERT_EQ(data.size(), before.size());
  // Compared as bytes, because words that happen to form a NaN would differ from themselves under
  // ==.
  EXPECT_EQ(std::memcmp(data.data(), before.data(), 4 * data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Codec, BrokenStreams, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Decompress, ValidStreamOfTheBrokenTableDecodes) {
  std::vector<float> data = Floats(Valid());
  ASSERT_TRUE(BlobCodec::Decompress(data, 4));
  // The exponent is 120 - 1 + 5 = 124, so the scale is 2^(124 - 127) = 2^-3. Fraction 1 of 3 bits
  // adds 1/8, which gives 1.125 / 8 = 0.140625.
  EXPECT_EQ(data[1], 1.125f * std::ldexp(1.0f, -3));  // e 5, f 1 at exp_base 120
}

TEST(Decompress, ElementCountAboveTheCapIsRefused) {
  std::vector<float> data = Floats(Valid());
  CaptureStderr();
  EXPECT_FALSE(BlobCodec::Decompress(data, BlobCodec::kMaxElements + 1));
  EXPECT_EQ(GetCapturedStderr(), "(element_num) <= (max_element_num)\n");
}

// Streams with random bit flips, re-wrapped so that the bit-level reader sees them: every one
// decodes to element_num values or fails cleanly (ASan and UBSan watch the rest).
TEST(Decompress, MutatedStreamsDecodeOrFailCleanly) {
  ov::test::Rng rng(2024);
  std::vector<float> values = rng.floats(300, -2.0f, 2.0f);
  // Zeros at every third place give a diff list something to skip.
  for (size_t i = 0; i < values.size(); i += 3) values[i] = 0.0f;
  std::vector<float> modes[4];
  ASSERT_TRUE(BlobCodec::EncodeModes(values, 6, 4, modes));
  int decoded = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    std::vector<float> words = modes[iter % 4];
    // Works in place and leaves the bare bit stream. The second argument caps its size in bytes.
    ASSERT_TRUE(BlobCodec::InflateWords(words, 1 << 20));
    std::vector<uint32_t> stream(words.size());
    std::memcpy(stream.data(), words.data(), 4 * words.size());
    for (uint32_t flips = 1 + rng.next() % 4; flips > 0; --flips) {
      stream[rng.next() % stream.size()] ^= 1u << (rng.next() % 32);
    }
    if (rng.next() % 8 == 0) stream.resize(rng.next() % (stream.size() + 1));
    std::vector<float> data = Floats(Container(stream));
    // One case in four asks for a count between 1 and 600 instead of the true 300, so that streams
    // also meet a count they were not made for.
    const uint64_t n = rng.next() % 4 == 0 ? 1 + rng.next() % 600 : values.size();
    if (data.size() == n) continue;
    CaptureStderr();
    bool ok = BlobCodec::Decompress(data, n);
    GetCapturedStderr();
    if (ok) {
      ++decoded;
      EXPECT_EQ(data.size(), n);
    }
  }
  // Guards the test itself: if nearly every mutation were refused, the decoding path would go
  // unchecked.
  EXPECT_GT(decoded, 50);
}

// ---- DecompressNet ----

caffe::BlobProto* AddBlob(caffe::LayerParameter* layer, std::vector<int64_t> dims,
                          const std::vector<float>& data, bool with_shape = true) {
  // The layer owns the returned blob. With empty dims, mutable_shape() still creates a shape,
  // which is not the same as a blob without one.
  caffe::BlobProto* b = layer->add_blobs();
  if (with_shape) {
    caffe::BlobShape* s = b->mutable_shape();
    for (int64_t d : dims) s->add_dim(d);
  }
  for (float f : data) b->add_data(f);
  return b;
}

TEST(DecompressNet, DecodesOnlyBlobsWhoseCountsDifferAndKeepsBrokenOnes) {
  const std::vector<float> valid = Floats(Valid());  // four values
  std::vector<float> expected = valid;
  ASSERT_TRUE(BlobCodec::Decompress(expected, 4));
  std::vector<float> broken = valid;
  // One word too many breaks the length rule, whose text is the single line expected from the
  // whole net.
  broken.push_back(0.0f);

  caffe::NetParameter net;
  caffe::LayerParameter* a = net.add_layer();
  AddBlob(a, {2, 2}, expected);  // raw: untouched
  AddBlob(a, {1, 4}, valid);     // compressed
  AddBlob(a, {}, valid);         // shape without dims
  AddBlob(a, {}, valid, false);  // no shape
  AddBlob(a, {4, 0}, valid);     // a zero dimension
  AddBlob(a, {2, 2}, {});        // no data
  caffe::LayerParameter* b = net.add_layer();
  AddBlob(b, {2, 2}, broken);                 // broken: kept
  AddBlob(b, {4}, valid);                     // decoded after it
  AddBlob(b, {int64_t(1) << 32 | 4}, valid);  // dims taken as uint32: 4

  const caffe::NetParameter before = net;
  CaptureStderr();
  // The product of the dims is compared with the number of stored values, and equal counts mean
  // raw data. Blobs without a usable count or without data are passed over silently, so the broken
  // blob accounts for the whole output.
  BlobCodec::DecompressNet(net);
  EXPECT_EQ(GetCapturedStderr(), std::string(kCountText) + "\n");

  auto data = [&](int l, int i) {
    const auto& d = net.layer(l).blobs(i).data();
    return std::vector<float>(d.begin(), d.end());
  };
  auto data_before = [&](int l, int i) {
    const auto& d = before.layer(l).blobs(i).data();
    return std::vector<float>(d.begin(), d.end());
  };
  EXPECT_EQ(data(0, 0), expected);
  EXPECT_EQ(data(0, 1), expected);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(data(0, i), data_before(0, i)) << i;
  EXPECT_EQ(data(1, 0), broken);
  EXPECT_EQ(data(1, 1), expected);
  EXPECT_EQ(data(1, 2), expected);
  EXPECT_EQ(net.layer(0).blobs(1).shape().dim_size(), 2);
}

// ---- half widening ----

TEST(HalfToFloat, MatchesStructWideningAndTheNaNRule) {
  // Holds the expected float bits of the 65536 half patterns in order, 4 bytes each.
  std::FILE* f = std::fopen(OV_HALVES_BIN, "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> want(65536);
  ASSERT_EQ(std::fread(want.data(), 4, want.size(), f), want.size());
  std::fclose(f);
  int nans = 0;
  // The counter is wider than a half on purpose: a uint16_t would wrap to 0 and the loop would
  // never end.
  for (uint32_t h = 0; h < 65536; ++h) {
    uint32_t got = Bits(HalfToFloat((uint16_t)h));
    // An exponent of all ones with a nonzero fraction is a NaN. Sign and payload are dropped in
    // favour of one pattern, which covers 2 signs * 1023 fractions = 2046 inputs.
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) {
      ++nans;
      ASSERT_EQ(got, 0x7FFFFFFFu) << std::hex << h;
    } else {
      ASSERT_EQ(got, want[h]) << std::hex << h;
    }
  }
  EXPECT_EQ(nans, 2046);
  EXPECT_EQ(Bits(HalfToFloat(0x7E00)), 0x7FFFFFFFu);
  EXPECT_EQ(Bits(HalfToFloat(0xFE00)), 0x7FFFFFFFu);
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
}

// ---- packed weights ----

struct Payload {
  // The bytes are stored low byte first by shifting, so the byte order of the machine running the
  // test plays no part.
  std::vector<uint8_t> b;
  Payload& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    return *this;
  }
  Payload& half(uint16_t h) {
    b.push_back(h & 0xFF);
    b.push_back(h >> 8);
    return *this;
  }
  Payload& f32(float f) { return i32((int32_t)Bits(f)); }
};

caffe::NetParameter Description(std::initializer_list<const char*> types) {
  caffe::NetParameter net;
  for (const char* t : types) {
    caffe::LayerParameter* l = net.add_layer();
    l->set_type(t);
    l->set_name(std::string("l_") + t);
  }
  return net;
}

// For each layer in turn the payload holds a blob count, and for each blob a dimension count D,
// the dims and the values. Nothing in it names a layer, so records are matched by order alone, and
// the layer type decides between 4-byte floats and 2-byte halves.
TEST(ReadPackedWeights, FloatsForBNTypesHalvesOtherwiseAndEveryRecordForm) {
  caffe::NetParameter net = Description({"KRVBN", "BatchNorm", "ReLU", "Convolution"});
  AddBlob(net.mutable_layer(2), {3}, {1, 2, 3});  // old blobs are replaced
  Payload p;
  p.i32(1).i32(2).i32(1).i32(2).f32(1.5f).f32(-0.25f);            // KRVBN: floats
  p.i32(1).i32(1).i32(3).half(0x3C00).half(0x7E00).half(0xFE00);  // BatchNorm: halves
  p.i32(-3);                                                      // no blobs
  p.i32(4);                                                       // Convolution:
  p.i32(0);                                                       //   D = 0: nothing
  p.i32(-1).half(0xC000);                                         //   D < 0: one value
  p.i32(2).i32(2).i32(-3);                                        //   product < 0
  p.i32(1).i32(2).half(0x0001).half(0x8000);
  p.b.push_back(0xEE);  // bytes after the last record are not read
  ASSERT_TRUE(ReadPackedWeights(net, p.b.data(), (uint32_t)p.b.size()));

  const caffe::LayerParameter& k = net.layer(0);
  ASSERT_EQ(k.blobs_size(), 1);
  EXPECT_EQ(k.blobs(0).shape().dim_size(), 2);
  EXPECT_EQ(k.blobs(0).shape().dim(0), 1);
  ASSERT_EQ(k.blobs(0).data_size(), 2);
  EXPECT_EQ(k.blobs(0).data(0), 1.5f);
  EXPECT_EQ(k.blobs(0).data(1), -0.25f);
  const caffe::LayerParameter& bn = net.layer(1);
  ASSERT_EQ(bn.blobs(0).data_size(), 3);
  EXPECT_EQ(bn.blobs(0).data(0), 1.0f);
  EXPECT_EQ(Bits(bn.blobs(0).data(1)), 0x7FFFFFFFu);
  EXPECT_EQ(Bits(bn.blobs(0).data(2)), 0x7FFFFFFFu);
  EXPECT_EQ(net.layer(2).blobs_size(), 0);
  const caffe::LayerParameter& c = net.layer(3);
  ASSERT_EQ(c.blobs_size(), 4);
  EXPECT_TRUE(c.blobs(0).has_shape());
  EXPECT_EQ(c.blobs(0).shape().dim_size(), 0);
  EXPECT_EQ(c.blobs(0).data_size(), 0);
  // A record with D < 0 still carries one value, and its two bytes must be consumed or the next
  // record would be read from the wrong place.
  EXPECT_TRUE(c.blobs(1).has_shape());
  EXPECT_EQ(c.blobs(1).shape().dim_size(), 0);
  ASSERT_EQ(c.blobs(1).data_size(), 1);
  EXPECT_EQ(c.blobs(1).data(0), -2.0f);
  EXPECT_EQ(c.blobs(2).shape().dim(1), -3);
  EXPECT_EQ(c.blobs(2).data_size(), 0);
  EXPECT_EQ(c.blobs(3).data(0), std::ldexp(1.0f, -24));
  EXPECT_EQ(Bits(c.blobs(3).data(1)), 0x80000000u);
}

TEST(ReadPackedWeights, EveryTruncationFailsAndKeepsWhatWasRead) {
  Payload p;
  // The first blob ends at byte 12 + 4 = 16 and the first layer at 16 + 14 = 30. The BN layer adds
  // 12 bytes of counts and one 4-byte float, so only the full 46 bytes succeed.
  p.i32(2).i32(1).i32(2).half(0x3C00).half(0x4000).i32(1).i32(3).half(1).half(2).half(3);
  p.i32(1).i32(1).i32(1).f32(7.0f);
  for (size_t n = 0; n <= p.b.size(); ++n) {
    caffe::NetParameter net = Description({"Convolution", "BN"});
    std::vector<uint8_t> cut(p.b.begin(), p.b.begin() + n);  // ASan sees any read past n
    bool ok = ReadPackedWeights(net, cut.data(), (uint32_t)n);
    EXPECT_EQ(ok, n == p.b.size()) << n;
    // A failed call does not roll back: blobs completed before the cut stay in the net, so a
    // caller must not take it for untouched.
    if (n >= 12 + 4) {
      ASSERT_GE(net.layer(0).blobs_size(), 1);
      EXPECT_EQ(net.layer(0).blobs(0).data_size(), 2) << n;
    }
  }
  caffe::NetParameter none;
  EXPECT_TRUE(ReadPackedWeights(none, nullptr, 0));
}

TEST(ReadPackedWeights, HugeCountsAreRefusedBeforeAllocating) {
  // Products that narrow arithmetic gets wrong: in 32 bits 65536 * 65536 wraps to 0 and 65536 *
  // 65537 to 65536, the fourth row outgrows 64 bits, and two negative dims multiply to a positive
  // 2^32.
  const std::vector<std::vector<int32_t>> dims = {{0x7FFFFFFF},
                                                  {65536, 65536},
                                                  {65536, 65537},
                                                  {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 2},
                                                  {-65536, -65536}};
  for (const auto& d : dims) {
    Payload p;
    p.i32(1).i32((int32_t)d.size());
    for (int32_t x : d) p.i32(x);
    p.half(0x3C00).half(0x3C00);
    caffe::NetParameter net = Description({"Convolution"});
    EXPECT_FALSE(ReadPackedWeights(net, p.b.data(), (uint32_t)p.b.size())) << d[0];
  }
  Payload p;
  // At 4 bytes per dimension this is 2^32 bytes, which a 32-bit size would take for 0.
  p.i32(1).i32(0x40000000);  // more dimensions than the payload holds
  caffe::NetParameter net = Description({"Convolution"});
  EXPECT_FALSE(ReadPackedWeights(net, p.b.data(), (uint32_t)p.b.size()));
  Payload q;
  q.i32(0x7FFFFFFF).i32(0);  // more blob records than bytes
  EXPECT_FALSE(ReadPackedWeights(net, q.b.data(), (uint32_t)q.b.size()));
}

// An entry is four magic bytes, a size code H, a flag byte and a tail. The payload starts at
// offset 6 and leaves out the last H - 1 bytes: a tail of 300 with H = 250 gives 300 - 249 = 51.
// The return value tells only whether the magic matched, while a null payload tells that there are
// no weights.
TEST(PackedWeightsPayload, HeaderSizeCodeAndFlags) {
  struct Case {
    std::vector<uint8_t> entry;
    bool packed;
    int offset;  // -1: no payload
    uint32_t size;
  };
  auto e = [](uint8_t h, uint8_t flags, size_t tail) {
    std::vector<uint8_t> v{'O', 'V', 'M', 'F', h, flags};
    v.resize(6 + tail, 0x11);
    return v;
  };
  const Case cases[] = {
      {e(1, 2, 10), true, 6, 10},                                      // the whole rest
      {e(3, 2, 10), true, 6, 8},                                       // last H - 1 bytes excluded
      {e(250, 2, 300), true, 6, 51},   {e(1, 0xFD, 10), true, -1, 0},  // bit 1 clear: no weights
      {e(0, 2, 10), true, -1, 0},  // payload would start before offset 6
      {e(251, 2, 10), true, -1, 0},    {e(255, 2, 10), true, -1, 0},
      {e(20, 2, 10), true, -1, 0},  // size code larger than the entry
      {e(1, 2, 0), true, 6, 0},        {{'O', 'V', 'M', 'F', 1}, true, -1, 0},
      {{'O', 'V', 'M'}, false, -1, 0}, {{'X', 'V', 'M', 'F', 1, 2}, false, -1, 0},
  };
  for (const Case& c : cases) {
    // Both outputs start out neither null nor 0, so a call that leaves them unset is noticed.
    const uint8_t* payload = reinterpret_cast<const uint8_t*>(&c);
    uint32_t size = 99;
    EXPECT_EQ(PackedWeightsPayload(c.entry.data(), c.entry.size(), &payload, &size), c.packed);
    if (c.offset < 0) {
      EXPECT_EQ(payload, nullptr);
      EXPECT_EQ(size, 0u);
    } else {
      // An empty payload differs from none: H = 1 without a tail gives size 0 but still a pointer
      // to offset 6.
      EXPECT_EQ(payload, c.entry.data() + c.offset);
      EXPECT_EQ(size, c.size);
    }
  }
}

}  // namespace
}  // namespace protector
