#include <ovfaceunlock.h>
#include <ov/trace.h>

extern "C" void cv_face_open_log(void) { ov_trace_set(1); }
extern "C" void cv_face_close_log(void) { ov_trace_set(0); }
