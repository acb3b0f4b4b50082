// Resizes of the unlock chain against libyuv built with NEON.
#include "cases.h"

namespace armcount {

void addResizeCases(std::vector<Case>&) {}

}  // namespace armcount
