/* Assertions on internal invariants: a failure is a programming error. It is logged with the
 * source path, the line and the condition, and the process ends. Never use it on a condition
 * that outside input can reach. */
#ifndef OV_ASSERT_H
#define OV_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn)) void ov_assert_fail(const char* file, int line, const char* expr);

#ifdef __cplusplus
}
#endif

#define OV_ASSERT(cond)                                     \
  do {                                                      \
    if (!(cond)) ov_assert_fail(__FILE__, __LINE__, #cond); \
  } while (0)

#endif
