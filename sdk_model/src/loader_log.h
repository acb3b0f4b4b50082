// Log lines of the model loader: "[<source path> line #<line>] <text>" through the SDK logger.
// The location is a literal, so that a line keeps its text when the code around it moves.
#ifndef OV_SDK_MODEL_LOADER_LOG_H
#define OV_SDK_MODEL_LOADER_LOG_H

#include <sdk_logger.h>

#define OV_MODEL_LOG(level, where, line, fmtstr, ...)                                     \
  do {                                                                                    \
    auto ov_model_logger_ = sdkLogger();                                                  \
    if (ov_model_logger_ && ov_model_logger_->should_log(level))                          \
      ov_model_logger_->log(level, "[" where " line #" #line "] " fmtstr, ##__VA_ARGS__); \
  } while (0)

#endif
