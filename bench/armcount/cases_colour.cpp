// Colour conversions of the unlock chain against libyuv built with NEON.
#include "cases.h"

namespace armcount {

void addColourCases(std::vector<Case>&) {}

}  // namespace armcount
