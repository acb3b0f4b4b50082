/* Compiler barriers: empty asm templates that emit no instruction and change no value. They only
 * steer code generation, where the optimiser's own choice is measurably worse. Two forms, since
 * they hide different things: a value in a register, or the contents of memory. */
#ifndef OV_COMPILER_H
#define OV_COMPILER_H

/* OV_OPAQUE_ON_ARM(v): on 32-bit ARM with NEON the compiler no longer knows what the integer or
 * pointer lvalue v holds (it must sit in a core register here and may have changed), so it cannot
 * fold constant steps or addresses derived from v. ARMv7 vector loads and stores take no immediate
 * offset, only a post-increment: a pointer walked by opaque steps stays one register, where known
 * steps from one base become a table of precomputed addresses (spilled) or an add per load.
 * Elsewhere nothing: other targets keep the code their compiler picks. */
#if defined(__arm__) && (defined(__ARM_NEON) || defined(__ARM_NEON__))
#define OV_OPAQUE_ON_ARM(v) __asm__("" : "+r"(v))
#else
#define OV_OPAQUE_ON_ARM(v) ((void)0)
#endif

/* OV_OPAQUE_MEMORY(p): the compiler takes it that the memory p points at (and any other) is read
 * and written here: stores before it are made, and values after it are loaded again rather than
 * kept aside in registers or on the stack from before. On every GNU-compatible compiler. */
#if defined(__GNUC__)
#define OV_OPAQUE_MEMORY(p) __asm__("" : : "r"(p) : "memory")
#else
#define OV_OPAQUE_MEMORY(p) ((void)(p))
#endif

#endif /* OV_COMPILER_H */
