/* The process-wide trace switch of the C interface. While it is on, the exported functions and
 * the quality filters write their trace lines to the Android log (error priority, tag
 * "imagefw_android"). The flag is read again for every line. */
#ifndef OV_TRACE_H
#define OV_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void ov_trace_set(int on);
int ov_trace_enabled(void);
/* Writes one trace line (fmt is the whole text, "FACE_SDK " included) if tracing is on. */
void ov_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
