// Exported functions whose algorithms are not in the library yet: each refuses with
// CV_ERR_UNSUPPORTED and touches none of its arguments.
#include <ovfaceunlock.h>

extern "C" {


}  // extern "C"
