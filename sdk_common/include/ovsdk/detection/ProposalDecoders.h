// Proposal decoding: the proposal network's outputs turned into candidate boxes in the
// working image's coordinates, and the suppression of overlapping candidates. The decoders take
// the output blobs directly, so that they run without a network.
#ifndef OVSDK_DETECTION_PROPOSAL_DECODERS_H
#define OVSDK_DETECTION_PROPOSAL_DECODERS_H

#include <cstdint>
#include <vector>

#include "ShadowBlob.h"
#include "ovsdk/detection/BoxHelpers.h"
#include "ovsdk/detection/DetectorSettings.h"

namespace ovsdk::detection {

// Sizes of one decode: the working image (W, H) and the scaled image the network saw (W', H').
struct DecodeSizes {
  float W;
  float H;
  float Ws;
  float Hs;
};

// One output group's two blobs, in the order of its "rpn_output_name" entry.
struct GroupBlobs {
  protector::ShadowBlob first;   // scores
  protector::ShadowBlob second;  // box offsets
};

// Outputs in network order: [0] box offsets, [1] two-class scores, [2] orientation scores.
std::vector<CandidateBox> decodeSingleGroupBlobs(const DetectorSettings& s,
                                                 const std::vector<protector::ShadowBlob>& outputs,
                                                 const DecodeSizes& sizes);
// Per group: class scores and box offsets.
std::vector<CandidateBox> decodeAllInOneBlobs(const DetectorSettings& s,
                                              const std::vector<GroupBlobs>& groups,
                                              const DecodeSizes& sizes);
// Per group: two-class scores and box offsets. The candidates carry boxes only (score 0).
std::vector<CandidateBox> decodeMultiGroupBlobs(const DetectorSettings& s,
                                                const std::vector<GroupBlobs>& groups,
                                                const DecodeSizes& sizes);

// Greedy suppression over candidates in descending score order: appends to out the indices
// kept, in ascending order. Only candidates of the same label suppress each other; one goes
// when its overlap with a kept one is greater than threshold (union, or the larger of the two
// intersection-over-area ratios with over_smaller).
void suppressNonMaxima(const std::vector<CandidateBox>& candidates, int32_t n, float threshold,
                       std::vector<int32_t>& out, bool over_smaller);

}  // namespace ovsdk::detection

#endif
