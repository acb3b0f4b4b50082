/*
 * Each exception type hands its integer code to the shared base, which stores it and leaves the
 * std::runtime_error text empty, so handlers must read code.
 */
#include "ovsdk/Common/Exception.h"

namespace ovsdk::core {

CV_Common_DEV_Exception::CV_Common_DEV_Exception(int c) : std::runtime_error(""), code(c) {}
CV_Common_DEV_Exception::~CV_Common_DEV_Exception() = default;

CV_Common_Exception::CV_Common_Exception(int c) : CV_Common_DEV_Exception(c) {}
CV_Common_Exception::~CV_Common_Exception() = default;

unimplement::unimplement(int c) : CV_Common_DEV_Exception(c) {}
unimplement::~unimplement() = default;

}  // namespace ovsdk::core
