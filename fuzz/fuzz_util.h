// Small helpers shared by the fuzz targets: a cursor that splits one input into fields.
#ifndef OV_FUZZ_UTIL_H
#define OV_FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ov_fuzz {

// Reads fields from the front of the input; a field past the end reads as zero bytes.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  uint8_t u8() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  int8_t s8() { return static_cast<int8_t>(u8()); }

  // Up to n bytes (fewer when the input ends).
  std::string bytes(size_t n) {
    if (n > n_) n = n_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    n_ -= n;
    return s;
  }
  // A field of a 16-bit length, then that many bytes.
  std::string chunk16() { return bytes(u16()); }
  std::string rest() { return bytes(n_); }
  size_t left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// The input as a heap block of exactly its size, so that a read past it is caught.
inline std::vector<unsigned char> exact_copy(const uint8_t* data, size_t size) {
  return std::vector<unsigned char>(data, data + size);
}

// A 32-bit hash of the input (FNV-1a), for choices that must not change the input's format.
inline uint32_t seed_of(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace ov_fuzz

#endif
