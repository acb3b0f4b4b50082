# Installs the build tree into a fresh prefix and builds the C client against the installed
# tree twice: as a CMake package (find_package) and through pkg-config; both programs must run.
# -DBUILD= -DWORK= -DCLIENT= -DCC= [-DTOOLCHAIN=] [-DEMULATOR=] -DLIBDIR=
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd}\nfailed (${rc}):\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(f include/ovfaceunlock.h ${LIBDIR}/pkgconfig/ovfaceunlock.pc
          ${LIBDIR}/cmake/ovfaceunlock/ovfaceunlockConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB libs ${prefix}/${LIBDIR}/libovfaceunlock.so*)
if(NOT libs)
  message(FATAL_ERROR "not installed: ${LIBDIR}/libovfaceunlock.so")
endif()

set(emu "")
if(EMULATOR)
  set(emu ${EMULATOR})
endif()

# As a CMake package.
set(args -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK}/pkg -DCMAKE_PREFIX_PATH=${prefix}
    -DCLIENT_SOURCE=${CLIENT} -DOV_PREFIX=${prefix} -DOV_LIBDIR=${LIBDIR})
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} ${args})
run(${CMAKE_COMMAND} --build ${WORK}/pkg)
run(${emu} ${WORK}/pkg/c_client)
message(STATUS "find_package client: ${run_out}")

# Through pkg-config (only the installed tree on its path).
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
run(pkg-config --cflags --libs ovfaceunlock)
string(STRIP "${run_out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CC} -std=c99 -Wall -Wextra -pedantic -Werror ${CLIENT} ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK}/pc_client)
run(${emu} ${WORK}/pc_client)
message(STATUS "pkg-config client: ${run_out}")

# The unlock tool, where it is built, runs from the installed tree against the installed
# library (its run path points there); a wrong argument is its usage message and exit 2.
if(TOOL)
  if(NOT EXISTS ${prefix}/bin/ov_unlock)
    message(FATAL_ERROR "not installed: bin/ov_unlock")
  endif()
  execute_process(COMMAND ${prefix}/bin/ov_unlock --no-such-option RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: ov_unlock")
    message(FATAL_ERROR "installed ov_unlock: exit ${rc}:\n${err}")
  endif()
  message(STATUS "installed ov_unlock runs")
endif()
