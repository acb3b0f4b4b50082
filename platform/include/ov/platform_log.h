/* Host-side control of the log layer: tests install a capture to read what was logged. */
#ifndef OV_PLATFORM_LOG_CONTROL_H
#define OV_PLATFORM_LOG_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Receives every line instead of standard error while installed. text is the formatted
 * message exactly as the caller produced it (a trailing newline included, if it had one). */
typedef void (*ov_log_sink_fn)(void* ctx, int prio, const char* tag, const char* text);

/* Installs fn (null restores standard error). Safe to call from any thread. */
void ov_log_set_capture(ov_log_sink_fn fn, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
