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

namespace nrx_test {

// A one-layer network over input "x" (dims n, c, h, w) with top "y"; layerOf gives the layer
// message to configure.
inline NetBuilder oneLayer(const std::string& type, const std::vector<int64_t>& inputDims) {
  NetBuilder b;
  b.input("x", inputDims);
  b.layer("l", type, {"x"}, {"y"});
  return b;
}
inline caffe::LayerParameter& layerOf(NetBuilder& b) { return *b.description().mutable_layer(0); }

// Fills "x", runs the net and returns "y".
inline std::vector<float> runOne(EngineNet& e, const std::vector<float>& input) {
  fill(e.tensor("x"), input);
  e.net->forward();
  return values(e.tensor("y"));
}

// 0, 1, 2, ... n - 1.
inline std::vector<float> iota(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(i);
  return v;
}

}  // namespace nrx_test

#endif
