// What the six extension layer types share: their reports go to the SDK logger, and their
// refusals of unusable shapes or settings are std::invalid_argument.
#ifndef NRXWRAPPER_LAYERS_EXT_EXT_COMMON_H
#define NRXWRAPPER_LAYERS_EXT_EXT_COMMON_H

#include <sdk_logger.h>

#include <stdexcept>
#include <string>

namespace nrx_ext {

// Logs one fixed text at error level when the SDK logger exists; never throws.
inline void reportError(const char* text) noexcept {
  try {
    if (auto logger = sdkLogger()) logger->log(spdlog::level::err, "{}", text);
  } catch (...) {
  }
}

[[noreturn]] inline void refuse(const std::string& text) { throw std::invalid_argument(text); }

}  // namespace nrx_ext

#endif
