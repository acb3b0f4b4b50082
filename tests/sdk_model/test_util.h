// Helpers shared by the model-loader tests.
#ifndef OV_TESTS_SDK_MODEL_TEST_UTIL_H
#define OV_TESTS_SDK_MODEL_TEST_UTIL_H

#include <cctype>
#include <stdexcept>
#include <string>

namespace sdk_model_test {

// "0A 01 61" -> the three bytes; spaces are ignored.
inline std::string Hex(const char* text) {
  std::string out;
  int nibbles = 0;
  unsigned acc = 0;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isspace(c)) continue;
    if (!std::isxdigit(c)) throw std::invalid_argument(text);
    acc = acc * 16 + unsigned(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(acc));
      nibbles = 0;
      acc = 0;
    }
  }
  if (nibbles != 0) throw std::invalid_argument(text);
  return out;
}

}  // namespace sdk_model_test

#endif
