// Small helpers of the layer tests: building one-layer networks and catching refusals.
#ifndef NRXWRAPPER_TEST_LAYER_TEST_UTIL_H
#define NRXWRAPPER_TEST_LAYER_TEST_UTIL_H

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrxwrapper/tokenparser.h"
#include "support/net_builder.h"

namespace nrx_test {

// True when the model or the net refuses the description (false result or engine error).
inline bool refused(const NetBuilder& b) {
  try {
    return !b.build().ok;
  } catch (const std::runtime_error&) {
    return true;
  }
}

// A layer's token tree from the engine's text form.
inline hpc::nrxwrapper::TokenTree tokens(const std::string& text) {
  std::istringstream is(text);
  hpc::nrxwrapper::TokenTree tree;
  if (!hpc::nrxwrapper::TokenParser::parse(is, tree)) throw std::logic_error("bad token text");
  return tree;
}

// Dims 0..3 of a tensor.
inline std::vector<uint32_t> dims(const hpc::nrxwrapper::Tensor* t) {
  return {t->desc.dims[0], t->desc.dims[1], t->desc.dims[2], t->desc.dims[3]};
}

}  // namespace nrx_test

#endif
