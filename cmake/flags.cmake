# Flags shared by every target of the project. Multiply-accumulates are never fused on any
# target, so results are the same on x86 (through SIMDe) and on ARMv7 NEON.
set(OV_COMMON_FLAGS -ffp-contract=off -fno-strict-aliasing -fstack-protector-strong)
set(OV_WARN_FLAGS -Wall -Wextra -Wredundant-decls)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  # 128-bit code only, no FMA: x86-64-v2 is the highest level allowed.
  list(APPEND OV_COMMON_FLAGS -march=x86-64-v2 -mno-fma)
  set(OV_ARCH_X86 ON)
  # The x86-only twins of NEON code (<unit>_x86.cpp) replace <unit>_neon.cpp here, as
  # OV_X86_PATHS does in ov/neon.h; a NEON-only build keeps the NEON source.
  if(NOT OV_NEON_ONLY)
    set(OV_X86_PATHS ON)
  endif()
elseif(DEFINED OV_ARCH_FLAGS)
  separate_arguments(_ov_arch UNIX_COMMAND "${OV_ARCH_FLAGS}")
  list(APPEND OV_COMMON_FLAGS ${_ov_arch})
  if(DEFINED OV_ARCH_CXX_FLAGS)
    separate_arguments(_ov_arch_cxx UNIX_COMMAND "${OV_ARCH_CXX_FLAGS}")
    foreach(_flag IN LISTS _ov_arch_cxx)
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${_flag}>)
    endforeach()
  endif()
endif()

add_compile_options(${OV_COMMON_FLAGS} -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

option(OV_TSAN "Build with ThreadSanitizer (local runs of the threaded tests)" OFF)
if(OV_TSAN)
  # The instrumentation changes what GCC inlines, and it then takes values that are written
  # before every read on one branch (the direct convolution's row-end bias) for unset; the same
  # sources are checked for that warning in every other leg.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
endif()

if(OV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(OV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OV_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Coverage for libFuzzer everywhere; the fuzz targets themselves link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
