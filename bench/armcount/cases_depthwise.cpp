// Depthwise convolutions and the Winograd transforms against XNNPACK and the Arm Compute
// Library.
#include "cases.h"

namespace armcount {

void addDepthwiseCases(std::vector<Case>&) {}

}  // namespace armcount
