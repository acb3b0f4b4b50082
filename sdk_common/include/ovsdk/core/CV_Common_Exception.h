// Exceptions of the algorithm classes that carry an SDK result code. The create glue catches
// them and returns the code; none of them may cross the C interface. what() is always empty:
// the information is in code alone.
#ifndef OVSDK_CORE_CV_COMMON_EXCEPTION_H
#define OVSDK_CORE_CV_COMMON_EXCEPTION_H

#include <cstdint>
#include <stdexcept>

namespace ovsdk {
namespace core {

class CV_Common_DEV_Exception : public std::runtime_error {
 public:
  explicit CV_Common_DEV_Exception(int32_t c) : std::runtime_error(""), code(c) {}
  int32_t code;
};

// The type that is thrown and caught.
class CV_Common_Exception : public CV_Common_DEV_Exception {
 public:
  explicit CV_Common_Exception(int32_t c) : CV_Common_DEV_Exception(c) {}
};

// An operation that an algorithm object does not implement.
class unimplement : public CV_Common_DEV_Exception {
 public:
  explicit unimplement(int32_t c) : CV_Common_DEV_Exception(c) {}
};

}  // namespace core
}  // namespace ovsdk

#endif
