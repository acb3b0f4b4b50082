# ov_add_module(<name> SOURCES ... [PUBLIC_INCLUDE dir...] [DEPS target...])
# One static, position-independent library per subsystem folder. The shared library takes each
# one whole so that static registrations (layer types, image tables, schemas) survive linking.
set_property(GLOBAL PROPERTY OV_MODULES "")

function(ov_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_INCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  # One file per instruction set: <unit>_neon.cpp ships; its x86 twin <unit>_x86.cpp takes its
  # place where the x86 paths are built.
  if(OV_X86_PATHS)
    list(FILTER M_SOURCES EXCLUDE REGEX "_neon\\.cpp$")
  else()
    list(FILTER M_SOURCES EXCLUDE REGEX "_x86\\.cpp$")
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_compile_options(${name} PRIVATE ${OV_WARN_FLAGS})
  if(M_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${M_PUBLIC_INCLUDE})
  endif()
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY OV_MODULES ${name})
endfunction()

# ov_link_whole(<target> module...): links every object of the modules (static registrations
# included), and the modules' own dependencies as usual.
function(ov_link_whole target)
  set(_files "")
  foreach(m IN LISTS ARGN)
    list(APPEND _files "$<TARGET_FILE:${m}>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${_files}
                      "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARGN})
  foreach(m IN LISTS ARGN)
    add_dependencies(${target} ${m})
  endforeach()
endfunction()

# ov_add_test(<name> LABEL <label> SOURCES ... DEPS ... [WHOLE target...])
# One GoogleTest executable per subsystem, labelled for `ctest -L <label>`.
function(ov_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;DEPS;WHOLE" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${OV_WARN_FLAGS})
  if(T_WHOLE)
    ov_link_whole(${name} ${T_WHOLE})
  endif()
  target_link_libraries(${name} PRIVATE ${T_DEPS} ov_test_support GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()
