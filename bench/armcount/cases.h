// Cases of the ARM instruction-count harness: one unit of work, run by the project and by each
// NEON peer on the same input. Every cases_*.cpp adds its own through one add* function.
#ifndef OV_BENCH_ARMCOUNT_CASES_H
#define OV_BENCH_ARMCOUNT_CASES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace armcount {

// Prepares a call (inputs, outputs, operator set-up) and returns it; the call is what is counted.
using Prepare = std::function<std::function<void()>()>;

struct Case {
  std::string name;  // case id, unique
  std::string work;  // work label shared by the project's case and its peers
  std::string who;   // "project" or the peer and the kernel it runs
  long outputs;      // output elements: pixels of the output image, or floats of the output
  Prepare prepare;
  // Output bytes of the prepared call, for the agreement check (empty: not compared).
  std::function<std::vector<uint8_t>()> result;
  // Outputs are floats (compared by value), else bytes; float work is named so (see isFloatWork).
};

// Work whose outputs are floats: products, convolutions, pooling and the per-channel steps.
bool isFloatWork(const std::string& work);

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);
std::vector<float> randomFloats(size_t n, uint32_t seed);

void addGemmCases(std::vector<Case>& cs);        // cases_gemm.cpp
void addConvCases(std::vector<Case>& cs);        // cases_conv.cpp
void addDepthwiseCases(std::vector<Case>& cs);   // cases_depthwise.cpp
void addResizeCases(std::vector<Case>& cs);      // cases_resize.cpp
void addColourCases(std::vector<Case>& cs);      // cases_colour.cpp
void addWarpCases(std::vector<Case>& cs);        // cases_warp.cpp
void addNetCases(std::vector<Case>& cs);         // cases_net.cpp
void addRoadCases(std::vector<Case>& cs);        // cases_road.cpp
void addPerChannelCases(std::vector<Case>& cs);  // cases_perchannel.cpp
void addChainCases(std::vector<Case>& cs);       // cases_chain.cpp

}  // namespace armcount

#endif
