// Proposal decoding: the proposal network's outputs turned into candidate boxes in the
// working image's coordinates, and the suppression of overlapping candidates. The decoders take
// the output blobs directly, so that they run without a network.
#ifndef OVSDK_DETECTION_PROPOSAL_DECODERS_H
#define OVSDK_DETECTION_PROPOSAL_DECODERS_H

#include <cstddef>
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

// No limit on the kept candidates a caller takes.
constexpr size_t kNoKeepLimit = SIZE_MAX;

// The decoders' output_capacity: when the proposals are the caller's result and it writes at
// most that many of them (those with finite corners and score), decoding and suppression end
// once that many are kept, as no later proposal could be written. The proposals returned are
// then the first ones, in the same order, of those returned without the capacity.

// Outputs in network order: [0] box offsets, [1] two-class scores, [2] orientation scores.
std::vector<CandidateBox> decodeSingleGroupBlobs(const DetectorSettings& s,
                                                 const std::vector<protector::ShadowBlob>& outputs,
                                                 const DecodeSizes& sizes,
                                                 size_t output_capacity = kNoKeepLimit);
// Per group: class scores and box offsets.
std::vector<CandidateBox> decodeAllInOneBlobs(const DetectorSettings& s,
                                              const std::vector<GroupBlobs>& groups,
                                              const DecodeSizes& sizes,
                                              size_t output_capacity = kNoKeepLimit);
// Per group: two-class scores and box offsets. The candidates carry boxes only (score 0).
std::vector<CandidateBox> decodeMultiGroupBlobs(const DetectorSettings& s,
                                                const std::vector<GroupBlobs>& groups,
                                                const DecodeSizes& sizes,
                                                size_t output_capacity = kNoKeepLimit);

// Greedy suppression over candidates in descending score order: appends to out the indices
// kept, in ascending order. Only candidates of the same label suppress each other; one goes
// when its overlap with a kept one is greater than threshold (union, or the larger of the two
// intersection-over-area ratios with over_smaller). Only kept candidates suppress, so stopping
// once keep_limit are kept appends the first keep_limit indices of the whole run. Returns the
// number of (kept, later) pairs it examined: at most min(keep_limit, kept) x n.
uint64_t suppressNonMaxima(const std::vector<CandidateBox>& candidates, int32_t n, float threshold,
                           std::vector<int32_t>& out, bool over_smaller,
                           size_t keep_limit = kNoKeepLimit);

}  // namespace ovsdk::detection

#endif
