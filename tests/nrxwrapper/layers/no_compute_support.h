// Helpers for the tests of the types that parse and shape but compute nothing here.
#ifndef NRXWRAPPER_TEST_NO_COMPUTE_SUPPORT_H
#define NRXWRAPPER_TEST_NO_COMPUTE_SUPPORT_H

#include <string>
#include <vector>

#include "support/net_builder.h"
#include "support/text_net.h"

namespace nrx_test {

inline std::vector<uint32_t> dims4(const hpc::nrxwrapper::Tensor* t) {
  return {t->w(), t->h(), t->c(), t->n()};
}

inline size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Builds from text, prepares, reshapes the input and prepares again, then runs twice;
// returns what each stage wrote to standard error.
struct StageLines {
  std::string build, reshape, forwards;
};

inline StageLines runStages(const std::string& text, const char* input,
                            const std::vector<uint32_t>& newDims) {
  StageLines s;
  StderrCapture cap;
  EngineNet e = buildFromText(text);
  s.build = cap.text();
  EXPECT_TRUE(e.ok);
  if (!e.ok) return s;
  e.tensor(input)->reshape(newDims[0], newDims[1], newDims[2], newDims[3]);
  e.net->prepare(false);
  s.reshape = cap.text().substr(s.build.size());
  e.net->forward();
  e.net->forward();
  s.forwards = cap.text().substr(s.build.size() + s.reshape.size());
  return s;
}

}  // namespace nrx_test

#endif
