// The engine's weight stream: header, record headers and float arrays.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "nrxwrapper/modelparser_in.h"

using namespace hpc::nrxwrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<WeightRecord> out;
  ModelStreamReader::read(is, out);
  uint64_t floats = 0;
  for (const WeightRecord& r : out) floats += r.data.size();
  if (floats * 4 > size) __builtin_trap();  // nothing beyond what the stream holds
  return 0;
}
