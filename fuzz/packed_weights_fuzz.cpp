// Packed half-precision weights: the entry's header, then one record per description layer.
// Input: u16 description length, the description's wire bytes, then the weights entry.
#include <cstdint>
#include <string>
#include <vector>

#include "BlobCodec.h"
#include "caffe.pb.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov_fuzz::Cursor in(data, size);
  const std::string desc_bytes = in.chunk16();
  const std::string rest = in.rest();
  caffe::NetParameter description;
  if (!description.ParseFromString(desc_bytes)) return 0;
  std::vector<uint8_t> entry(rest.begin(), rest.end());
  const uint8_t* payload = nullptr;
  uint32_t payload_size = 0;
  if (!protector::PackedWeightsPayload(entry.data(), entry.size(), &payload, &payload_size))
    return 0;
  if (payload && (payload < entry.data() || payload + payload_size > entry.data() + entry.size()))
    __builtin_trap();
  protector::ReadPackedWeights(description, payload, payload_size);
  return 0;
}
