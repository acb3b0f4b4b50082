// The engine's weight stream: named float arrays behind a small header.
//
// Layout (little-endian): bytes 6, 0, 0, 0; u32 data offset; u32 record count N; N headers
// (name bytes ended by one zero byte, u32 float count); at the data offset the N arrays of
// 32-bit floats in header order. Bytes after the last array are not read.
#ifndef NRXWRAPPER_MODELPARSER_IN_H
#define NRXWRAPPER_MODELPARSER_IN_H

#include <iosfwd>
#include <string>
#include <vector>

namespace hpc::nrxwrapper {

struct WeightRecord {
  std::string name;
  std::vector<float> data;
};

class ModelStreamReader {
 public:
  // Appends the stream's records to out; false (after a line on standard error, except for a
  // stream that cannot give its first four bytes) when the stream is malformed or ends early.
  // Records appended before a failure stay. The stream is untrusted: nothing is allocated for
  // a name, header or array beyond what the stream actually holds.
  static bool read(std::istream& stream, std::vector<WeightRecord>& out);
};

}  // namespace hpc::nrxwrapper

#endif
