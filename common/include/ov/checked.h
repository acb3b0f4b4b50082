/* Size arithmetic for values that come from outside input: 64-bit, overflow-checked. */
#ifndef OV_CHECKED_H
#define OV_CHECKED_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* *out = a * b; false on overflow or when either operand is negative. */
static inline bool ov_size_mul(int64_t a, int64_t b, int64_t* out) {
  if (a < 0 || b < 0) return false;
  return !__builtin_mul_overflow(a, b, out);
}

/* *out = a + b; false on overflow or when either operand is negative. */
static inline bool ov_size_add(int64_t a, int64_t b, int64_t* out) {
  if (a < 0 || b < 0) return false;
  return !__builtin_add_overflow(a, b, out);
}

/* *out = a * b * c with the same rules. */
static inline bool ov_size_mul3(int64_t a, int64_t b, int64_t c, int64_t* out) {
  int64_t ab;
  return ov_size_mul(a, b, &ab) && ov_size_mul(ab, c, out);
}

/* True when v can be used as a byte count or element count here: 0 <= v <= INT32_MAX
 * (every extent of the library's records is a 32-bit int) and it fits size_t. */
static inline bool ov_size_fits_i32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

#ifdef __cplusplus
namespace ov {

// Accumulating form: every step checks, the first failure sticks.
class CheckedSize {
 public:
  explicit CheckedSize(int64_t v = 0) : value_(v), ok_(v >= 0) {}
  CheckedSize& mul(int64_t v) {
    ok_ = ok_ && ov_size_mul(value_, v, &value_);
    return *this;
  }
  CheckedSize& add(int64_t v) {
    ok_ = ok_ && ov_size_add(value_, v, &value_);
    return *this;
  }
  bool ok() const { return ok_; }
  bool fits_i32() const { return ok_ && ov_size_fits_i32(value_); }
  int64_t value() const { return value_; }

 private:
  int64_t value_;
  bool ok_;
};

}  // namespace ov
#endif

#endif /* OV_CHECKED_H */
