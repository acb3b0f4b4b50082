// Deterministic weights of the compiled-in networks. Raw arrays are in the order a network
// description's blobs hold them (filters output, input, row, column; fully connected weights
// output, input); every value is a small integer times a power of two that a half-precision
// float holds exactly, so packed and compressed forms of the same weights are lossless.
#ifndef OV_TOOLS_WEIGHTGEN_RAW_WEIGHTS_H
#define OV_TOOLS_WEIGHTGEN_RAW_WEIGHTS_H

#include <string>
#include <vector>

#include "hardcode/net_layout.h"

namespace weightgen {

// Raw array of one role of layer `layer` (empty when the layer has no such array). Integer
// arithmetic only, so every host produces the same bits.
std::vector<float> rawArray(const hardcode::NetSpec& spec, int layer, hardcode::ArrayRole role);

// The embedded form: every array packed with the operator library's own packing calls and
// placed at the layout's offsets (zero padding between). False with a message on failure.
bool packNet(const hardcode::NetSpec& spec, std::vector<float>* out, std::string* error);

}  // namespace weightgen

#endif
