// Eight consecutive floats in two registers, for element-wise work only: which lane holds which
// element differs by instruction set, so nothing may combine lanes. lane_pairs_neon.h is what
// ships (one de-interleaving load or interleaving store for the eight); lane_pairs_x86.h takes
// two plain loads or stores, cheaper than SIMDe's emulation of the NEON forms. An element's
// result is the same either way.
#ifndef KL_LANE_PAIRS_H
#define KL_LANE_PAIRS_H

#include "ov/neon.h"

#if OV_X86_PATHS
#include "kl/lane_pairs_x86.h"
#else
#include "kl/lane_pairs_neon.h"
#endif

#endif
