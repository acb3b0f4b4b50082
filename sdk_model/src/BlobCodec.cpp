// Decoder side of the float-blob codec: bit reader, mask table, compressed value lists and the
// packed half-precision weights.
#include "BlobCodec.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "caffe.pb.h"
#include "ov/checked.h"

namespace protector {

namespace {

// A broken rule of the stream: the rule's text has been written to standard error.
struct StreamError : std::runtime_error {
  explicit StreamError(const char* text) : std::runtime_error(text) {}
};

[[noreturn]] void Broken(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  throw StreamError(text);
}

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

inline float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

}  // namespace

BitMaskTable::BitMaskTable() {
  for (uint32_t s = 0; s < 32; ++s) {
    for (uint32_t l = 0; l <= 32; ++l) {
      mask[s][l] = l <= 32 - s ? (uint32_t)((((uint64_t)1 << l) - 1) << s) : 0;
    }
  }
}

const BitMaskTable& BitMaskTable::Get() {
  static const BitMaskTable table;  // one-time initialisation, thread-safe
  return table;
}

uint32_t BitMask(uint32_t start, uint32_t length) {
  if (start >= 32 || length > 32 - start) Broken("(start+length) <= (32)");
  return BitMaskTable::Get().mask[start][length];
}

uint32_t BitReader::Read(uint32_t length) {
  if (length > 32) Broken("(length) <= (32)");
  if (length == 0) return 0;
  const BitMaskTable& t = BitMaskTable::Get();
  uint32_t out = 0;
  uint32_t got = 0;
  while (got < length) {
    if (cursor_data >= data.size()) Broken("(cursor_data) < (data.size())");
    uint32_t n = length - got;
    if (n > 32 - cursor_bit) n = 32 - cursor_bit;
    uint32_t bits = (data[cursor_data] & t.mask[cursor_bit][n]) >> cursor_bit;
    out |= bits << got;  // got < 32 here
    got += n;
    cursor_bit += n;
    if (cursor_bit == 32) {
      cursor_bit = 0;
      ++cursor_data;
    }
  }
  return out;
}

uint64_t BlobCodec::ElementCount(const caffe::BlobProto& blob) {
  if (!blob.has_shape() || blob.shape().dim_size() == 0) return 0;
  uint64_t n = 1;
  for (int i = 0; i < blob.shape().dim_size(); ++i) {
    uint64_t d = (uint32_t)blob.shape().dim(i);
    if (d == 0) return 0;
    n *= d;  // both factors <= 2^32 after the saturation below
    if (n > kMaxElements) n = kMaxElements + 1;
  }
  return n;
}

void BlobCodec::CopyBlobData(const caffe::BlobProto& blob, std::vector<float>& out) {
  out.assign(blob.data().begin(), blob.data().end());
}

void BlobCodec::StoreBlobData(caffe::BlobProto& blob, const std::vector<float>& words) {
  blob.clear_data();
  blob.mutable_data()->Reserve((int)words.size());
  for (float w : words) blob.add_data(w);
}

void BlobCodec::DecompressNet(caffe::NetParameter& net) {
  std::vector<float> list;
  for (int l = 0; l < net.layer_size(); ++l) {
    caffe::LayerParameter* layer = net.mutable_layer(l);
    for (int b = 0; b < layer->blobs_size(); ++b) {
      caffe::BlobProto* blob = layer->mutable_blobs(b);
      uint64_t element_num = ElementCount(*blob);
      uint64_t count = (uint64_t)blob->data_size();
      if (count == 0 || element_num == 0 || count == element_num) continue;
      CopyBlobData(*blob, list);
      if (!Decompress(list, element_num)) continue;
      blob->clear_data();
      blob->mutable_data()->Add(list.begin(), list.end());
    }
  }
}

namespace {

// Inflates a container into the words of its bit stream.
void InflateContainer(const std::vector<float>& data, uint64_t max_raw_bytes,
                      std::vector<uint32_t>& decompressed_data) {
  if (data.size() < 2) Broken("(data.size()) >= (2)");
  uint32_t raw_length_32b = FloatBits(data[0]);
  uint32_t compressed_length_32b = FloatBits(data[1]);
  uint64_t words = 2 + (uint64_t)compressed_length_32b / 4 + (compressed_length_32b % 4 ? 1 : 0);
  if (data.size() != words) {
    Broken(
        "(data.size()) == (2+compressed_length_32b/sizeof(float)+(compressed_length_32b%"
        "sizeof(float)==0?0:1))");
  }
  if (raw_length_32b % 4 != 0) Broken("(raw_length_32b%sizeof(float)) == (0)");
  // A stream longer than any writer produces for this many values is refused before it is
  // allocated: a few bytes of zlib data could otherwise ask for gigabytes.
  if (raw_length_32b > max_raw_bytes) Broken("(raw_length_32b) <= (max_raw_length)");
  decompressed_data.assign(raw_length_32b / 4, 0u);
  uLongf raw_length = raw_length_32b;
  int rc = uncompress(reinterpret_cast<Bytef*>(decompressed_data.data()), &raw_length,
                      reinterpret_cast<const Bytef*>(data.data() + 2), compressed_length_32b);
  if (rc != Z_OK) {
    Broken(
        "(mz_uncompress(reinterpret_cast<unsigned char*>(decompressed_data.data()), "
        "&raw_length, reinterpret_cast<const unsigned char*>(data.data()+2), "
        "compressed_length_32b)) == (MZ_OK)");
  }
  if (raw_length != raw_length_32b) Broken("(raw_length) == (raw_length_32b)");
}

}  // namespace

bool BlobCodec::InflateWords(std::vector<float>& data, uint64_t max_raw_bytes) {
  try {
    std::vector<uint32_t> words;
    InflateContainer(data, max_raw_bytes, words);
    data.resize(words.size());
    if (!data.empty()) std::memcpy(data.data(), words.data(), data.size() * 4);
    return true;
  } catch (const StreamError&) {
    return false;
  }
}

namespace {

// Reads `count` fields of `width` bits from `pos` (a bit position) on. The caller has checked
// that they lie inside the words, so no field needs a bounds check of its own; the field is cut
// from a two-word window with the shared mask table.
class FieldRun {
 public:
  FieldRun(const std::vector<uint32_t>& words, uint64_t pos, uint32_t width)
      : w_(words.data()),
        n_(words.size()),
        pos_(pos),
        width_(width),
        mask_(BitMaskTable::Get().mask[0][width]) {}
  uint32_t Next() {
    const size_t i = (size_t)(pos_ >> 5);
    const uint32_t sh = (uint32_t)(pos_ & 31);
    const uint64_t hi = i + 1 < n_ ? w_[i + 1] : 0;
    pos_ += width_;
    return (uint32_t)((((uint64_t)w_[i] | hi << 32) >> sh)) & mask_;
  }

 private:
  const uint32_t* w_;
  size_t n_;
  uint64_t pos_;
  uint32_t width_;
  uint32_t mask_;
};

// An unsigned list located in the stream: its count and width read, its fields skipped.
struct ListRef {
  uint32_t count = 0;
  uint32_t width = 0;
  uint64_t pos = 0;
};

ListRef LocateList(BitReader& reader, uint64_t max_count) {
  ListRef ref;
  ref.count = reader.Read(32);
  if (ref.count == 0) return ref;
  if (ref.count > max_count) Broken("(count) <= (element_num)");
  ref.width = reader.Read(5);
  const uint64_t bits = (uint64_t)ref.count * ref.width;
  if (bits > reader.BitsLeft()) Broken("(cursor_data) < (data.size())");
  ref.pos = (uint64_t)reader.cursor_data * 32 + reader.cursor_bit;
  const uint64_t end = ref.pos + bits;
  reader.cursor_data = (size_t)(end >> 5);
  reader.cursor_bit = (uint32_t)(end & 31);
  return ref;
}

}  // namespace

void BlobCodec::ReadUintList(std::vector<uint32_t>& list, BitReader& reader, uint64_t max_count) {
  list.clear();
  ListRef ref = LocateList(reader, max_count);
  list.assign(ref.count, 0u);
  if (ref.width == 0) return;
  FieldRun run(reader.data, ref.pos, ref.width);
  for (uint32_t i = 0; i < ref.count; ++i) list[i] = run.Next();
}

namespace {

// Rebuilds one codebook entry from its sign, exponent code and fraction (already shifted to the
// high bits of a float32 fraction).
struct EntryRebuild {
  uint32_t top;
  uint32_t exp_base;
  bool denormal;

  uint32_t operator()(uint32_t s, uint32_t e, uint32_t frac) const {
    uint32_t sign = s << 31;
    if (e == top) return sign | 0x7F800000u | frac;
    if (e > 0) {
      uint32_t field = exp_base - 1 + e;
      // No writer produces an exponent outside the float32 range; such a sum would spill into
      // the sign bit or wrap to zero.
      if (field < 1 || field > 255) Broken("(exp_base-1+e) <= (255)");
      return sign | (field << 23) | frac;
    }
    if (frac != 0 && denormal) {
      uint32_t k = (uint32_t)__builtin_clz(frac) - 8;  // shifts that bring the top bit to bit 23
      if (k >= exp_base) {
        if (exp_base == 0) Broken("(exp_base) > (0)");
        return sign | (frac << (exp_base - 1));
      }
      return sign | ((exp_base - k) << 23) | ((frac << k) & 0x7FFFFFu);
    }
    return sign | frac;
  }
};

}  // namespace

void BlobCodec::ReadCodebook(std::vector<float>& codebook, BitReader& reader, uint64_t max_count) {
  uint32_t count = reader.Read(32);
  codebook.clear();
  if (count == 0) return;
  if (count > max_count) Broken("(count) <= (element_num)");
  uint32_t denormal_flag = reader.Read(1);
  uint32_t exp_length = reader.Read(3) + 1;
  uint32_t fraction_length = reader.Read(5) + 1;
  if (fraction_length > 23) Broken("(fraction_length) <= (23)");
  uint32_t exp_base = reader.Read(8);
  // One field of at most 32 bits per entry: sign, exponent code, fraction.
  uint32_t entry_bits = 1 + exp_length + fraction_length;
  if ((uint64_t)count * entry_bits > reader.BitsLeft()) Broken("(cursor_data) < (data.size())");
  ListRef ref;
  ref.pos = (uint64_t)reader.cursor_data * 32 + reader.cursor_bit;
  const uint64_t end = ref.pos + (uint64_t)count * entry_bits;
  reader.cursor_data = (size_t)(end >> 5);
  reader.cursor_bit = (uint32_t)(end & 31);

  codebook.resize(count);
  const EntryRebuild rebuild{(1u << exp_length) - 1, exp_base, denormal_flag != 0};
  const uint32_t e_mask = (1u << exp_length) - 1;
  const uint32_t frac_shift = 23 - fraction_length;
  // Entries are rebuilt through a table of the 2^exp_length exponent codes where the code alone
  // decides the exponent field; code 0 with a fraction and a broken code go the long way.
  uint32_t field_of[256];
  bool simple[256];
  for (uint32_t e = 0; e <= e_mask; ++e) {
    simple[e] = e > 0 && e < rebuild.top && exp_base - 1 + e >= 1 && exp_base - 1 + e <= 255;
    field_of[e] = simple[e] ? (exp_base - 1 + e) << 23 : 0;
  }
  FieldRun run(reader.data, ref.pos, entry_bits);
  uint32_t* out = reinterpret_cast<uint32_t*>(codebook.data());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = run.Next();
    const uint32_t s = v & 1;
    const uint32_t e = (v >> 1) & e_mask;
    const uint32_t frac = (uint32_t)((uint64_t)v >> (1 + exp_length)) << frac_shift;
    out[i] = simple[e] ? (s << 31) | field_of[e] | frac : rebuild(s, e, frac);
  }
}

bool BlobCodec::Decompress(std::vector<float>& data, uint64_t element_num) {
  if (data.size() == element_num) return true;
  try {
    if (element_num > kMaxElements) Broken("(element_num) <= (max_element_num)");
    // The longest stream a writer makes for n values: three lists of at most 32 bits per value
    // and their headers.
    uint64_t max_raw = 12 * element_num + 64;
    std::vector<uint32_t> raw;
    InflateContainer(data, max_raw, raw);
    BitReader reader(std::move(raw));

    uint32_t diff_flag = reader.Read(1);
    ListRef diff;
    if (diff_flag) {
      diff = LocateList(reader, element_num);
      if (diff.count == 0) {
        data.assign(element_num, 0.0f);
        return true;
      }
    }
    uint32_t codebook_element_flag = reader.Read(1);
    ListRef codebook_element;
    if (codebook_element_flag) {
      codebook_element = LocateList(reader, element_num);
      if (codebook_element.count == 0) Broken("(codebook_element.size()) > (0)");
    }
    std::vector<float> codebook;
    ReadCodebook(codebook, reader, element_num);
    if (codebook.empty()) Broken("(codebook.size()) > (0)");

    const uint32_t ncode = (uint32_t)codebook.size();
    std::vector<float> out;
    if (!diff_flag && !codebook_element_flag) {
      if (element_num != ncode) Broken("(element_num) == (codebook.size())");
      out.swap(codebook);
    } else if (!diff_flag) {
      if (element_num != codebook_element.count) {
        Broken("(data.size()) == (codebook_element.size())");
      }
      out.resize(element_num);
      FieldRun idx(reader.data, codebook_element.pos, codebook_element.width);
      for (uint32_t i = 0; i < codebook_element.count; ++i) {
        uint32_t k = idx.Next();
        if (k >= ncode) Broken("(codebook_element[i]) < (codebook.size())");
        out[i] = codebook[k];
      }
    } else {
      if (codebook_element_flag) {
        if (diff.count != codebook_element.count) {
          Broken("(diff.size()) == (codebook_element.size())");
        }
      } else if (diff.count != ncode) {
        Broken("(diff.size()) == (codebook.size())");
      }
      out.assign(element_num, 0.0f);
      FieldRun gaps(reader.data, diff.pos, diff.width);
      FieldRun idx(reader.data, codebook_element.pos, codebook_element.width);
      uint64_t p = 0;
      for (uint32_t i = 0; i < diff.count; ++i) {
        p += (uint64_t)gaps.Next() + 1;
        if (p - 1 >= element_num) Broken("(p-1) < (element_num)");
        uint32_t k = codebook_element_flag ? idx.Next() : i;
        if (k >= ncode) Broken("(codebook_element[i]) < (codebook.size())");
        out[p - 1] = codebook[k];
      }
    }
    data.swap(out);
    return true;
  } catch (const StreamError&) {
    return false;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "blob decode: out of memory\n");
    return false;
  }
}

float HalfToFloat(uint16_t h) {
  uint32_t s = (uint32_t)(h >> 15) << 31;
  uint32_t e = (h >> 10) & 0x1F;
  uint32_t m = h & 0x3FF;
  uint32_t bits;
  if (e == 31) {
    bits = m ? 0x7FFFFFFFu : (s | 0x7F800000u);
  } else if (e > 0) {
    bits = s | ((e + 112) << 23) | (m << 13);
  } else if (m == 0) {
    bits = s;
  } else {
    uint32_t M = m << 13;
    uint32_t E = 113;
    bool top;
    do {
      --E;
      top = (M & 0x400000u) != 0;
      M <<= 1;
    } while (!top);
    bits = s | (E << 23) | (M & 0x7FFFFFu);
  }
  return BitsFloat(bits);
}

namespace {

class PayloadCursor {
 public:
  PayloadCursor(const uint8_t* p, uint32_t size) : p_(p), size_(size) {}
  bool ReadI32(int32_t* v) {
    if (size_ - pos_ < 4) return false;
    uint32_t u = (uint32_t)p_[pos_] | (uint32_t)p_[pos_ + 1] << 8 | (uint32_t)p_[pos_ + 2] << 16 |
                 (uint32_t)p_[pos_ + 3] << 24;
    pos_ += 4;
    *v = (int32_t)u;
    return true;
  }
  uint64_t Left() const { return size_ - pos_; }
  const uint8_t* Here() const { return p_ + pos_; }
  void Skip(uint64_t n) { pos_ += n; }

 private:
  const uint8_t* p_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

}  // namespace

bool ReadPackedWeights(caffe::NetParameter& description, const uint8_t* payload, uint32_t size) {
  if (description.layer_size() == 0) return true;
  if (payload == nullptr) size = 0;
  PayloadCursor cur(payload, size);
  for (int l = 0; l < description.layer_size(); ++l) {
    caffe::LayerParameter* layer = description.mutable_layer(l);
    int32_t blob_count;
    if (!cur.ReadI32(&blob_count)) return false;
    layer->mutable_blobs()->Clear();  // cleared objects are kept for reuse
    const bool wide = layer->type().find("BN") != std::string::npos;
    const uint64_t value_size = wide ? 4 : 2;
    for (int32_t b = 0; b < blob_count; ++b) {
      caffe::BlobProto* blob = layer->add_blobs();
      caffe::BlobShape* shape = blob->mutable_shape();
      int32_t dims;
      if (!cur.ReadI32(&dims)) return false;
      // Counted in 64 bits with the sign kept apart: the magnitude saturates far above any
      // payload, so a wrapped product can neither pass the bounds check nor turn positive.
      uint64_t magnitude = 1;
      bool negative = false;
      bool zero = false;
      if (dims > 0 && (uint64_t)dims * 4 > cur.Left()) return false;
      for (int32_t d = 0; d < dims; ++d) {
        int32_t dim = 0;
        cur.ReadI32(&dim);  // inside the payload: checked above
        shape->add_dim((int64_t)dim);
        if (dim == 0) zero = true;
        if (dim < 0) negative = !negative;
        magnitude *= (uint64_t)(dim < 0 ? -(int64_t)dim : dim);
        if (magnitude > (uint64_t(1) << 40)) magnitude = uint64_t(1) << 40;
      }
      uint64_t count;
      if (dims == 0) {
        count = 0;
      } else if (dims < 0) {
        count = 1;
      } else {
        count = (zero || negative) ? 0 : magnitude;
      }
      if (count == 0) continue;
      int64_t bytes;
      if (!ov_size_mul((int64_t)count, (int64_t)value_size, &bytes) || (uint64_t)bytes > cur.Left())
        return false;
      if (count * 4 > (uint64_t(1) << 30)) return false;  // one weight above 1 GiB
      google::protobuf::RepeatedField<float>* out = blob->mutable_data();
      out->Reserve((int)count);
      const uint8_t* src = cur.Here();
      if (wide) {
        for (uint64_t i = 0; i < count; ++i) {
          uint32_t u = (uint32_t)src[4 * i] | (uint32_t)src[4 * i + 1] << 8 |
                       (uint32_t)src[4 * i + 2] << 16 | (uint32_t)src[4 * i + 3] << 24;
          out->AddAlreadyReserved(BitsFloat(u));
        }
      } else {
        for (uint64_t i = 0; i < count; ++i) {
          uint16_t h = (uint16_t)(src[2 * i] | src[2 * i + 1] << 8);
          out->AddAlreadyReserved(HalfToFloat(h));
        }
      }
      cur.Skip((uint64_t)bytes);
    }
  }
  return true;
}

bool PackedWeightsPayload(const uint8_t* entry, uint64_t entry_size, const uint8_t** payload,
                          uint32_t* payload_size) {
  *payload = nullptr;
  *payload_size = 0;
  if (entry == nullptr || entry_size < 4 || std::memcmp(entry, "OVMF", 4) != 0) return false;
  if (entry_size < 6) return true;
  uint32_t header = (entry[4] + 5u) % 256u;
  if ((entry[5] & 2) == 0) return true;
  // The size code must leave the payload inside the entry: from offset 6 to at most its end.
  if (header < 6 || header > entry_size || entry_size - header > UINT32_MAX) return true;
  *payload = entry + 6;
  *payload_size = (uint32_t)(entry_size - header);
  return true;
}

}  // namespace protector
