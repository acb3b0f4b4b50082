// JSON settings through the facade: parse, walk every value with every reader, dump and read
// the dump back.
#include <cstdint>
#include <string>

#include "ov/json.h"

namespace {

void walk(const ov::Json& j, int depth) {
  j.number_value();
  j.int_value();
  j.bool_value();
  j.string_value();
  j["key"];
  j[size_t(0)];
  j[size_t(1) << 40];
  if (depth > 300) return;
  for (const ov::Json& e : j.array_items()) walk(e, depth + 1);
  for (const auto& kv : j.object_items()) walk(kv.second, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  const ov::Json j = ov::Json::parse(std::string(reinterpret_cast<const char*>(data), size), err);
  if (!err.empty()) {
    if (!j.is_null()) __builtin_trap();  // a failed parse gives null
    return 0;
  }
  walk(j, 0);
  std::string err2;
  const ov::Json again = ov::Json::parse(j.dump(), err2);
  if (!err2.empty()) __builtin_trap();  // what the facade writes, it reads
  if (again.type() != j.type()) __builtin_trap();
  return 0;
}
