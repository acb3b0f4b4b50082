// What the six extension layer types share: their reports go to the SDK logger, and their
// refusals of unusable shapes or settings are std::invalid_argument.
#ifndef NRXWRAPPER_LAYERS_EXT_EXT_COMMON_H
#define NRXWRAPPER_LAYERS_EXT_EXT_COMMON_H

#include <sdk_logger.h>

#include <stdexcept>
#include <string>

namespace nrx_ext {

// One report of a layer's text form: the source line its message names and the message.
// Each unit keeps its reports in one table, so that the logged lines never follow the code.
struct Report {
  int line;
  const char* text;
};

// Logs "[<source> line #<line>] <text>" at error level when the SDK logger exists; never
// throws.
inline void reportError(const char* source, const Report& r) noexcept {
  try {
    if (auto logger = sdkLogger())
      logger->log(spdlog::level::err, "[{} line #{}] {}", source, r.line, r.text);
  } catch (...) {
  }
}

[[noreturn]] inline void refuse(const std::string& text) { throw std::invalid_argument(text); }

}  // namespace nrx_ext

#endif
