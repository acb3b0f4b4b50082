// Compressed weight blobs: the container (zlib words) and the bit-stream lists inside it,
// decoded to a declared element count. Input: u32 element count (bit 31: the rest is the bit
// stream itself, wrapped here in a valid container, so that mutations reach the list readers
// past zlib's checksum), then the blob's floats.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BlobCodec.h"
#include "fuzz_util.h"

using protector::BlobCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const uint32_t head = in.u32();
  const uint64_t elements = head % (1u << 20);
  const std::string rest = in.rest();
  std::vector<float> floats(rest.size() / 4);
  if (!floats.empty()) std::memcpy(floats.data(), rest.data(), floats.size() * 4);
  if ((head >> 31) != 0 && !BlobCodec::DeflateWords(floats)) return 0;
  const std::vector<float> before = floats;
  if (BlobCodec::Decompress(floats, elements)) {
    if (floats.size() != elements) __builtin_trap();
  } else if (floats.size() != before.size() ||
             (!floats.empty() && std::memcmp(floats.data(), before.data(), floats.size() * 4))) {
    __builtin_trap();  // a broken stream keeps the data it had
  }
  return 0;
}
