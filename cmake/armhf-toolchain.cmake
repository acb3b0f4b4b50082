# Cross build for 32-bit ARMv7-A with NEON (Debian multiarch armhf); tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# The multiarch armhf runtime (libc6:armhf) is found by its loader without a -L prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(OV_ARCH_FLAGS "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
# GCC notes on every standard-library type whose passing differs from GCC 7.0 and older (-Wpsabi);
# the library exports only C, and all its C++ is built by this one compiler, so the notes say
# nothing here and would bury real warnings.
set(OV_ARCH_CXX_FLAGS "-Wno-psabi")
