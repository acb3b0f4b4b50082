// Convolution layers of the face networks: the project's convolution paths against XNNPACK's
// convolution operators and the Arm Compute Library's.
#include "cases.h"

namespace armcount {

void addConvCases(std::vector<Case>&) {}

}  // namespace armcount
