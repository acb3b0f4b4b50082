// Feature records from outside: text through the exported decoder, then every reader of a
// record (serialise, normalise, the distance with itself, table decode of coded records).
// A record that decodes serialises to a text that decodes to the same bytes.
#include <ovfaceunlock.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cv_verify_glue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = (cv_common_feature_tables_build(), true);
  (void)tables;
  const std::string text(reinterpret_cast<const char*>(data), size);
  cv_feature_header_t* f = cv_verify_deserialize_feature(text.c_str());
  if (f == nullptr) return 0;
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<const unsigned char*>(f) + 8, 4);
  std::vector<char> back((size_t(len) + 2) / 3 * 4 + 1, '\x7f');
  if (cv_verify_serialize_feature(f, back.data()) != CV_OK) __builtin_trap();
  cv_feature_header_t* again = cv_verify_deserialize_feature(back.data());
  if (again == nullptr || std::memcmp(again, f, len) != 0) __builtin_trap();
  cv_verify_release_feature(again);
  float score = 0;
  cv_common_feature_comparator_get_distance(f, f, &score);
  cv_feature_header_t* plain = nullptr;
  if (cv_common_feature_table_decode(f, &plain) == CV_OK) cv_verify_release_feature(plain);
  cv_common_feature_comparator_normalize(f);
  cv_verify_release_feature(f);
  return 0;
}
