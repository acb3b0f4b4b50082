# Installed dependencies (scripts/install-deps). Debian 12 ships no CMake config for protobuf,
# and libzip's config imports tool binaries, so those two go through other finders.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Protobuf REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

find_path(LIBSVM_INCLUDE_DIR NAMES svm.h PATH_SUFFIXES libsvm)
find_library(LIBSVM_LIBRARY NAMES svm)
if(NOT LIBSVM_INCLUDE_DIR OR NOT LIBSVM_LIBRARY)
  message(FATAL_ERROR "libsvm not found (install libsvm-dev)")
endif()
add_library(ov_libsvm INTERFACE)
target_include_directories(ov_libsvm SYSTEM INTERFACE ${LIBSVM_INCLUDE_DIR})
target_link_libraries(ov_libsvm INTERFACE ${LIBSVM_LIBRARY})

if(OV_ARCH_X86)
  find_path(SIMDE_INCLUDE_DIR NAMES simde/arm/neon.h)
  if(NOT SIMDE_INCLUDE_DIR)
    message(FATAL_ERROR "SIMDe not found (install libsimde-dev)")
  endif()
endif()

if(OV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# The unlock tool (tools/unlock) and its tests: host builds with OpenCV's image codecs, outside
# the fuzz build; its built-in packs come from a generator run on the build machine.
set(OV_WITH_UNLOCK_TOOL OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT OV_BUILD_FUZZ AND NOT OV_HOST_TOOLS_BUILD)
  find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
  if(OpenCV_FOUND)
    set(OV_WITH_UNLOCK_TOOL ON)
  else()
    message(STATUS "OpenCV's image codecs not found: the unlock tool is not built")
  endif()
endif()
