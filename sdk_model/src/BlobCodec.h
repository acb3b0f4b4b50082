// Float-blob codec of the weights entry: the packed half-precision form ("OVMF") and the
// compressed value lists inside a weights NetParameter, read and written.
//
// Weights are outside input: every count, width and length in a stream is checked against the
// bits and words actually present before anything is sized from it, and a blob that breaks a
// rule keeps the data it had (its message goes to standard error).
#ifndef OV_SDK_MODEL_BLOBCODEC_H
#define OV_SDK_MODEL_BLOBCODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace caffe {
class NetParameter;
class BlobProto;
}  // namespace caffe

namespace protector {

// Masks of L one-bits starting at bit s: row s (0..31) holds entries 0..32-s. Built once, on
// first use, and only read afterwards.
struct BitMaskTable {
  uint32_t mask[32][33];
  BitMaskTable();
  static const BitMaskTable& Get();
};

// Mask of `length` bits from bit `start`; start + length must not pass bit 31.
uint32_t BitMask(uint32_t start, uint32_t length);

// Read cursor over a word list. Fields are packed from bit 0 upward, a field's first bit being
// its least significant one, continuing at bit 0 of the next word after bit 31.
class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::vector<uint32_t> words) : data(std::move(words)) {}

  // Next `length` (0..32) bits; a read that needs a word past the end is a broken stream.
  uint32_t Read(uint32_t length);
  // Bits not yet read.
  uint64_t BitsLeft() const {
    return cursor_data >= data.size() ? 0 : (uint64_t)(data.size() - cursor_data) * 32 - cursor_bit;
  }

  std::vector<uint32_t> data;
  size_t cursor_data = 0;
  uint32_t cursor_bit = 0;
};

// Write cursor over a growing word list; the last word is zero above the last written bit.
class BitWriter {
 public:
  // Writes the low `length` (0..32) bits of value.
  void Write(uint32_t value, uint32_t length);

  std::vector<uint32_t> data;
  size_t cursor_data = 0;
  uint32_t cursor_bit = 0;
};

class BlobCodec {
 public:
  // Largest element count of a blob that is decoded or encoded: a raw blob inside the 1 GiB
  // message limit holds fewer values.
  static constexpr uint64_t kMaxElements = uint64_t(1) << 28;

  // Element count of a blob: the product of its shape's dims, each taken as 32-bit unsigned,
  // in 64 bits; 0 without shape or dims. Saturates above kMaxElements (at kMaxElements + 1).
  static uint64_t ElementCount(const caffe::BlobProto& blob);

  // ---- decoder ----
  // Replaces every compressed blob of every layer by the values it encodes. A blob that does
  // not decode keeps its data, so the engine's check of the layer's float count refuses it.
  static void DecompressNet(caffe::NetParameter& net);
  // `data` holds a blob's data floats; on success it holds the element_num decoded values.
  // Returns false (message on standard error, `data` unchanged) for a broken stream.
  static bool Decompress(std::vector<float>& data, uint64_t element_num);
  // Replaces a container by the words of its bit stream. `max_raw_bytes` bounds the declared
  // stream length before anything is allocated. False (data unchanged) on a broken container.
  static bool InflateWords(std::vector<float>& data, uint64_t max_raw_bytes);
  // The list readers throw a broken-stream error; Decompress catches it.
  static void ReadUintList(std::vector<uint32_t>& list, BitReader& reader, uint64_t max_count);
  static void ReadCodebook(std::vector<float>& codebook, BitReader& reader, uint64_t max_count);

  // ---- encoder ----
  // Encodes every blob in place where the container is shorter than the floats, and reports
  // each blob and the totals on standard error.
  static void CompressNet(caffe::NetParameter& net, uint32_t fraction_length,
                          uint32_t max_exp_length);
  // Replaces the list by its compressed container when that has fewer words. False when the
  // parameters are out of range or zlib fails (the list is left as it was).
  static bool Compress(std::vector<float>& data, uint32_t fraction_length, uint32_t max_exp_length);
  // The four candidate containers of Compress (mode = diff_flag + 2 * codebook_element_flag).
  static bool EncodeModes(const std::vector<float>& data, uint32_t fraction_length,
                          uint32_t max_exp_length, std::vector<float> containers[4]);
  // Replaces a list of words by its zlib container; false (list unchanged) when zlib fails.
  static bool DeflateWords(std::vector<float>& data);
  // Quantises the list and writes it in the codebook layout; false on a parameter out of range.
  static bool WriteCodebook(const std::vector<float>& values, uint32_t max_exp_length,
                            uint32_t fraction_length, BitWriter& writer);
  // Writes the diff list (width 0 = choose it) and keeps only the values still to be stored.
  static bool WriteDiffList(std::vector<float>& values, BitWriter& writer, uint32_t width);
  // Writes the codebook_element list and keeps only the distinct values.
  static void WriteIndexList(std::vector<float>& values, BitWriter& writer);

  static void CopyBlobData(const caffe::BlobProto& blob, std::vector<float>& out);
  static void StoreBlobData(caffe::BlobProto& blob, const std::vector<float>& words);
};

// Half-precision value widened to float32 (every NaN becomes 0x7FFFFFFF).
float HalfToFloat(uint16_t h);

// Packed weights: writes one layer record per layer of `description` into its blobs. False
// when a record would pass the end of the payload; blobs filled before that stay.
bool ReadPackedWeights(caffe::NetParameter& description, const uint8_t* payload, uint32_t size);

// Magic, header and payload of a packed weights entry. Returns true when `entry` starts with
// "OVMF" (is_packed); *payload/*payload_size then give the payload, or null/0 when the flags
// carry none or the header's size code does not fit the entry.
bool PackedWeightsPayload(const uint8_t* entry, uint64_t entry_size, const uint8_t** payload,
                          uint32_t* payload_size);

}  // namespace protector

#endif
