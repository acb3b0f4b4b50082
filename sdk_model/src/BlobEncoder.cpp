// Encoder side of the float-blob codec: quantises a blob's values, tries the four layouts of the
// compressed value list and keeps the one whose zlib container has the fewest words.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "BlobCodec.h"
#include "caffe.pb.h"

namespace protector {

namespace {

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Number of binary digits of v (0 for 0).
inline uint32_t BitLength(uint32_t v) { return v ? 32 - (uint32_t)__builtin_clz(v) : 0; }

void Message(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

bool ParametersInRange(uint32_t fraction_length, uint32_t max_exp_length) {
  if (fraction_length > 23) {
    Message("(fraction_length) <= (23)");
    return false;
  }
  if (fraction_length == 0) {
    Message("(fraction_length) > (0)");
    return false;
  }
  if (max_exp_length > 8) {
    Message("(max_exp_length) <= (8)");
    return false;
  }
  if (max_exp_length == 0) {
    Message("(max_exp_length) > (0)");
    return false;
  }
  return true;
}

std::vector<float> WordsAsFloats(const std::vector<uint32_t>& words) {
  std::vector<float> out(words.size());
  if (!out.empty()) std::memcpy(out.data(), words.data(), out.size() * 4);
  return out;
}

}  // namespace

void BitWriter::Write(uint32_t value, uint32_t length) {
  if (length > 32) {
    Message("(length) <= (32)");
    return;
  }
  const BitMaskTable& t = BitMaskTable::Get();
  uint32_t done = 0;
  while (done < length) {
    if (cursor_data == data.size()) data.push_back(0);
    uint32_t n = length - done;
    if (n > 32 - cursor_bit) n = 32 - cursor_bit;
    uint32_t mask = t.mask[cursor_bit][n];
    uint32_t part = (uint32_t)((uint64_t)value >> done) << cursor_bit;
    data[cursor_data] = (data[cursor_data] & ~mask) | (part & mask);
    done += n;
    cursor_bit += n;
    if (cursor_bit == 32) {
      cursor_bit = 0;
      ++cursor_data;
    }
  }
}

namespace {

// Sign, exponent field and fraction of a value rounded to fraction_length bits.
struct Rounded {
  uint32_t s, e, f;
  bool normal;  // judged before rounding
};

Rounded Round(float value, uint32_t fraction_length) {
  uint32_t bits = FloatBits(value);
  Rounded r{bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF, false};
  r.normal = r.e >= 1 && r.e <= 254;
  const uint32_t d = 23 - fraction_length;
  if (r.e < 255) {
    if (d > 0) {
      uint32_t rem = r.f & ((1u << d) - 1);
      r.f >>= d;
      if (rem > (1u << (d - 1))) {  // exactly half rounds down
        ++r.f;
        if (r.f == (1u << fraction_length)) {
          r.f = 0;
          ++r.e;
        }
      }
    }
  } else {
    r.f = r.f != 0 ? 1 : 0;
  }
  return r;
}

// The exponent window of a list: fixed by the list's normal values and max_exp_length.
struct CodebookWindow {
  uint32_t exp_length, exp_base, window_top, denormal_flag;

  CodebookWindow(const std::vector<float>& values, uint32_t max_exp_length,
                 uint32_t fraction_length) {
    uint32_t min_e = 256, max_e = 0;
    for (float v : values) {
      Rounded r = Round(v, fraction_length);
      if (!r.normal) continue;
      if (r.e < min_e) min_e = r.e;
      if (r.e > max_e) max_e = r.e;
    }
    uint32_t need = BitLength(max_e - min_e + 2);  // unsigned: wraps without a normal value
    if (max_exp_length >= need) {
      exp_length = need;
      exp_base = min_e;
      window_top = max_e;
      denormal_flag = 0;
    } else {
      exp_length = max_exp_length;
      exp_base = min_e + ((max_e - min_e + 3 - (1u << exp_length)) >> 1);
      window_top = exp_base + (1u << exp_length) - 3;
      denormal_flag = exp_base <= min_e ? 0 : 1;
    }
  }

  void Write(const std::vector<float>& values, uint32_t fraction_length, BitWriter& writer) const {
    const uint32_t top_code = (1u << exp_length) - 1;
    writer.Write((uint32_t)values.size(), 32);
    writer.Write(denormal_flag, 1);
    writer.Write(exp_length - 1, 3);
    writer.Write(fraction_length - 1, 5);
    writer.Write(exp_base & 0xFF, 8);
    for (float v : values) {
      Rounded r = Round(v, fraction_length);
      uint32_t e = r.e, f = r.f, code;
      if (denormal_flag && e == 0) {
        f = fraction_length <= exp_base - 1 ? 0 : f >> (exp_base - 1);
      }
      if (exp_base <= e && e <= window_top) {
        code = e - exp_base + 1;
      } else if (e == 255) {
        // Ahead of the small-exponent case: without a normal value exp_base lies above 255,
        // and an infinity or NaN would otherwise be written as a zero.
        code = top_code;
      } else if (0 < e && e < exp_base) {
        code = 0;
        uint32_t shift = exp_base - e;
        f = shift >= 32 ? 0 : (uint32_t)(((uint64_t)f + (1u << fraction_length)) >> shift);
      } else if (window_top < e && e <= 254) {
        code = top_code;
        f = 0;
      } else {
        code = 0;
      }
      writer.Write(r.s, 1);
      writer.Write(code, exp_length);
      writer.Write(f, fraction_length);
    }
  }
};

}  // namespace

bool BlobCodec::WriteCodebook(const std::vector<float>& values, uint32_t max_exp_length,
                              uint32_t fraction_length, BitWriter& writer) {
  if (!ParametersInRange(fraction_length, max_exp_length)) return false;
  if (values.empty()) {
    writer.Write(0, 32);
    return true;
  }
  CodebookWindow(values, max_exp_length, fraction_length).Write(values, fraction_length, writer);
  return true;
}

bool BlobCodec::DeflateWords(std::vector<float>& data) {
  const size_t n = data.size();
  int64_t t = (int64_t)((double)n * 0.2);
  size_t words = t < 100 ? n + 102 : n + 2 + (size_t)t;
  std::vector<uint32_t> compressed_data(words, 0u);
  uLongf compressed_length = (uLongf)((words - 2) * 4);
  int rc = compress2(reinterpret_cast<Bytef*>(compressed_data.data() + 2), &compressed_length,
                     reinterpret_cast<const Bytef*>(data.data()), (uLong)(n * 4), 9);
  if (rc != Z_OK) {
    Message(
        "(mz_compress2(reinterpret_cast<unsigned char*>(compressed_data.data()+2), "
        "&compressed_length, reinterpret_cast<const unsigned char*>(data.data()), "
        "data.size()*sizeof(float), 9)) == (MZ_OK)");
    return false;
  }
  compressed_data[0] = (uint32_t)(n * 4);
  compressed_data[1] = (uint32_t)compressed_length;
  compressed_data.resize(2 + (compressed_length + 3) / 4);
  data = WordsAsFloats(compressed_data);
  return true;
}

namespace {

// The diff list with width k: entries and kept values.
void SplitRuns(const std::vector<float>& values, uint32_t k, std::vector<uint32_t>& diff,
               std::vector<float>& kept) {
  const uint32_t cap = k >= 32 ? 0xFFFFFFFFu : (1u << k) - 1;
  diff.clear();
  kept.clear();
  uint32_t run = 0;
  for (float v : values) {
    if (run == cap || v != 0.0f) {
      diff.push_back(run);
      kept.push_back(v);
      run = 0;
    } else {
      ++run;
    }
  }
}

void WriteList(const std::vector<uint32_t>& list, uint32_t width, BitWriter& w) {
  w.Write((uint32_t)list.size(), 32);
  w.Write(width, 5);
  for (uint32_t v : list) w.Write(v, width);
}

}  // namespace

bool BlobCodec::WriteDiffList(std::vector<float>& values, BitWriter& writer, uint32_t width) {
  std::vector<uint32_t> diff;
  std::vector<float> kept;
  if (width == 0) {
    std::vector<uint32_t> gaps;
    uint32_t run = 0;
    for (float v : values) {
      if (v != 0.0f) {
        gaps.push_back(run);
        run = 0;
      } else {
        ++run;
      }
    }
    if (gaps.empty()) {
      writer.Write(0, 32);
      values.clear();
      return true;
    }
    uint64_t sum = 0;
    for (uint32_t g : gaps) sum += g;
    uint32_t mean = (uint32_t)(sum / gaps.size());
    uint32_t lo, hi;
    if (mean == 0) {
      lo = 1;
      hi = 4;
    } else {
      uint32_t b = BitLength(mean);
      lo = b > 5 ? b - 4 : 1;
      hi = b + 4;
    }
    if (hi > 31) hi = 31;  // the 5-bit width field
    size_t best_words = SIZE_MAX;
    for (uint32_t k = lo; k <= hi; ++k) {
      SplitRuns(values, k, diff, kept);
      BitWriter trial;
      WriteList(diff, k, trial);
      std::vector<float> words = WordsAsFloats(trial.data);
      if (!DeflateWords(words)) return false;
      if (words.size() < best_words) {
        best_words = words.size();
        width = k;
      }
    }
  }
  SplitRuns(values, width, diff, kept);
  WriteList(diff, width, writer);
  values.swap(kept);
  return true;
}

void BlobCodec::WriteIndexList(std::vector<float>& values, BitWriter& writer) {
  if (values.empty()) {
    writer.Write(0, 32);
    return;
  }
  // Values are matched as floats: +0.0 and -0.0 share one entry; a NaN matches a NaN of the
  // same bits only.
  std::unordered_map<uint32_t, uint32_t> position;
  std::vector<float> table;
  std::vector<uint32_t> index(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t key = FloatBits(values[i]);
    if (key == 0x80000000u) key = 0;
    auto it = position.find(key);
    if (it == position.end()) {
      it = position.emplace(key, (uint32_t)table.size()).first;
      table.push_back(values[i]);
    }
    index[i] = it->second;
  }
  uint32_t width = BitLength((uint32_t)(table.size() - 1));
  WriteList(index, width, writer);
  values.swap(table);
}

bool BlobCodec::EncodeModes(const std::vector<float>& data, uint32_t fraction_length,
                            uint32_t max_exp_length, std::vector<float> containers[4]) {
  if (!ParametersInRange(fraction_length, max_exp_length)) return false;
  const size_t n = data.size();
  if (n > kMaxElements) return false;  // the stream's 32-bit counts and 5-bit widths need less
  // The window is chosen once, from the whole list, and every layout writes with it: a window
  // re-chosen from the quantised values (where the largest may have become infinities) would
  // shift and no longer rebuild them.
  const CodebookWindow window(data, max_exp_length, fraction_length);
  auto write_codebook = [&](const std::vector<float>& values, BitWriter& w) {
    if (values.empty()) {
      w.Write(0, 32);
    } else {
      window.Write(values, fraction_length, w);
    }
  };
  std::vector<float> q;
  {
    BitWriter w;
    write_codebook(data, w);
    BitReader r(std::move(w.data));
    try {
      ReadCodebook(q, r, n);
    } catch (const std::exception&) {
      return false;  // not for a stream of our own
    }
  }
  for (uint32_t mode = 0; mode < 4; ++mode) {
    const uint32_t diff_flag = mode & 1, codebook_element_flag = (mode >> 1) & 1;
    std::vector<float> values = q;
    BitWriter w;
    w.Write(diff_flag, 1);
    if (diff_flag) {
      if (values.empty()) {
        w.Write(0, 32);
      } else if (!WriteDiffList(values, w, 0)) {
        return false;
      }
    }
    w.Write(codebook_element_flag, 1);
    if (codebook_element_flag) WriteIndexList(values, w);
    write_codebook(values, w);
    containers[mode] = WordsAsFloats(w.data);
    if (!DeflateWords(containers[mode])) return false;
  }
  return true;
}

bool BlobCodec::Compress(std::vector<float>& data, uint32_t fraction_length,
                         uint32_t max_exp_length) {
  if (data.size() > kMaxElements) return true;  // left as raw floats
  std::vector<float> containers[4];
  if (!EncodeModes(data, fraction_length, max_exp_length, containers)) return false;
  // Mode 0 first; a later mode wins only with strictly fewer words.
  size_t best = 0;
  for (size_t mode = 1; mode < 4; ++mode) {
    if (containers[mode].size() < containers[best].size()) best = mode;
  }
  if (containers[best].size() < data.size()) data.swap(containers[best]);
  return true;
}

void BlobCodec::CompressNet(caffe::NetParameter& net, uint32_t fraction_length,
                            uint32_t max_exp_length) {
  if (!ParametersInRange(fraction_length, max_exp_length)) return;
  uint64_t raw = 0, compressed = 0;
  std::vector<float> list;
  for (int l = 0; l < net.layer_size(); ++l) {
    caffe::LayerParameter* layer = net.mutable_layer(l);
    for (int j = 0; j < layer->blobs_size(); ++j) {
      caffe::BlobProto* blob = layer->mutable_blobs(j);
      CopyBlobData(*blob, list);
      const uint64_t count = ElementCount(*blob);
      std::cerr << "["
                << "ERROR"
                << "]"
                << "Layer: " << layer->name() << ", Blob: " << j;
      if (count == 0 || list.empty()) {
        std::cerr << ", seems a blob with no data, Skipped" << std::endl;
        continue;
      }
      if (list.size() > count) {
        std::cerr << ", seems a blob with wrong data, Skipped" << std::endl;
        continue;
      }
      if (list.size() < count) {
        std::cerr << ", seems a compressed blob, Skipped" << std::endl;
        continue;
      }
      if (!Compress(list, fraction_length, max_exp_length)) {
        std::cerr << ", Skipped." << std::endl;
        continue;
      }
      raw += count * 4;
      if (list.size() >= count) {
        compressed += count * 4;
        std::cerr << ", Skipped." << std::endl;
        continue;
      }
      compressed += list.size() * 4;
      StoreBlobData(*blob, list);
      std::cerr << ", raw size: " << count * 4 << "byte, compressed size: " << list.size() * 4
                << "byte, compress ratio: " << (double)list.size() / (double)count << std::endl;
    }
  }
  std::cerr << "["
            << "ERROR"
            << "]"
            << "Total: raw size: " << raw << "byte, compressed size: " << compressed
            << "byte, compress ratio: " << (double)compressed / (double)raw << std::endl;
}

}  // namespace protector
