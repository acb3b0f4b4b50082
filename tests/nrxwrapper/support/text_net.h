// Test networks in the engine's own text form and weight stream:
//
//   EngineNet e = buildFromText("input: \"x\" input_dim: 1 ... layer { ... }",
//                               {{"fc", weights}});
#ifndef NRXWRAPPER_TEST_TEXT_NET_H
#define NRXWRAPPER_TEST_TEXT_NET_H

#include <string>
#include <utility>
#include <vector>

#include "support/net_builder.h"

namespace nrx_test {

using Records = std::vector<std::pair<std::string, std::vector<float>>>;

// The weight stream of these records: version 6.0.0.0, data offset, count, headers, arrays.
std::string weightStream(const Records& records);

// A model built with NetModel::initFromStrings and, when that works, a prepared net on it.
EngineNet buildFromText(const std::string& text, const Records& records = {});

}  // namespace nrx_test

#endif
