// Exceptions of the algorithm classes. A constructor or an initialisation that fails throws
// CV_Common_Exception with an SDK result code; the create glue catches it, frees what was
// made and returns the code, so nothing crosses the C boundary. what() is always empty: the
// code is the whole message.
#ifndef OVSDK_COMMON_EXCEPTION_H
#define OVSDK_COMMON_EXCEPTION_H

#include <stdexcept>

namespace ovsdk::core {

class CV_Common_DEV_Exception : public std::runtime_error {
 public:
  explicit CV_Common_DEV_Exception(int code);
  ~CV_Common_DEV_Exception() override;
  int code;
};

// The type that is thrown and caught.
class CV_Common_Exception : public CV_Common_DEV_Exception {
 public:
  explicit CV_Common_Exception(int code);
  ~CV_Common_Exception() override;
};

// An operation that an algorithm object does not implement.
class unimplement : public CV_Common_DEV_Exception {
 public:
  explicit unimplement(int code);
  ~unimplement() override;
};

}  // namespace ovsdk::core

#endif
