# Build-time weights of the compiled-in networks: the generator (tools/weightgen) writes each
# unit's packed arrays to <unit>.bin, and a generated source embeds it as read-only data at
# 64-byte alignment. A cross build runs a host-built generator: OV_WEIGHTGEN names one, or the
# tool is built for the host from this tree.
include(${PROJECT_SOURCE_DIR}/sdk_model/src/hardcode/nets/nets.cmake)
set(OV_HARDCODE_GEN_DIR ${PROJECT_BINARY_DIR}/hardcode)
file(MAKE_DIRECTORY ${OV_HARDCODE_GEN_DIR})

# The list header that the generator and tests include.
set(_inc "// Generated from nets.cmake.\n#ifndef OV_HARDCODE_NETS_INC\n#define OV_HARDCODE_NETS_INC\n")
set(_list "")
foreach(u IN LISTS OV_HARDCODE_NETS)
  string(APPEND _inc "#include \"hardcode/nets/${u}_layout.h\"\n")
  string(APPEND _list " X(${u})")
endforeach()
string(APPEND _inc "#define OV_HARDCODE_NET_LIST(X)${_list}\n#endif\n")
file(CONFIGURE OUTPUT ${OV_HARDCODE_GEN_DIR}/hardcode_nets.inc CONTENT "${_inc}")

set(OV_WEIGHTGEN "" CACHE FILEPATH "Host weight generator for cross builds (built when empty)")
if(NOT CMAKE_CROSSCOMPILING)
  set(_weightgen_cmd $<TARGET_FILE:ov_weightgen>)
  set(_weightgen_dep ov_weightgen)
elseif(OV_WEIGHTGEN)
  set(_weightgen_cmd ${OV_WEIGHTGEN})
  set(_weightgen_dep ${OV_WEIGHTGEN})
else()
  include(ExternalProject)
  set(_host_dir ${PROJECT_BINARY_DIR}/host-tools)
  set(_launchers "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _launchers -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
         -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(ov_weightgen_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF
               -DOV_HOST_TOOLS_BUILD=ON ${_launchers}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${_host_dir} --target ov_weightgen
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_host_dir}/tools/weightgen/ov_weightgen)
  set(_weightgen_cmd ${_host_dir}/tools/weightgen/ov_weightgen)
  # The tool's file as well as its target, so that a rebuilt tool regenerates the weights.
  set(_weightgen_dep ov_weightgen_host ${_weightgen_cmd})
endif()

# ov_hardcode_weight_sources(<out-var>): the generated embedding sources of every unit.
function(ov_hardcode_weight_sources out)
  set(_srcs "")
  foreach(u IN LISTS OV_HARDCODE_NETS)
    set(_bin ${OV_HARDCODE_GEN_DIR}/${u}.bin)
    add_custom_command(
      OUTPUT ${_bin}
      COMMAND ${_weightgen_cmd} ${u} ${_bin}
      DEPENDS ${_weightgen_dep}
      COMMENT "Generating the weights of the compiled-in ${u} network"
      VERBATIM)
    ov_embed_file(_src ${_bin} ov_hc_${u}_weights)
    list(APPEND _srcs ${_src} ${PROJECT_SOURCE_DIR}/sdk_model/src/hardcode/nets/${u}_net.cpp)
  endforeach()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# Embeds <file> read-only at 64-byte alignment as <symbol> .. <symbol>_end; the generated source
# is returned in <out-var>.
function(ov_embed_file out file symbol)
  set(_src ${OV_HARDCODE_GEN_DIR}/${symbol}.cpp)
  file(CONFIGURE OUTPUT ${_src} CONTENT
"// Generated: embeds ${file} read-only, 64-byte aligned.
__asm__(\".section .rodata\\n\"
        \".balign 64\\n\"
        \".globl ${symbol}\\n\"
        \".hidden ${symbol}\\n\"
        \"${symbol}:\\n\"
        \".incbin \\\"${file}\\\"\\n\"
        \".globl ${symbol}_end\\n\"
        \".hidden ${symbol}_end\\n\"
        \"${symbol}_end:\\n\"
        \".previous\\n\");
")
  set_source_files_properties(${_src} PROPERTIES OBJECT_DEPENDS ${file})
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# ov_pose_pack_sources(<out-var>): the pose pack the library carries, a plain tar of its meta
# record (encoded from pose_pack/meta.txt) and its mean shape, embedded as ov_pose_pack.
function(ov_pose_pack_sources out)
  set(_in ${PROJECT_SOURCE_DIR}/sdk_model/src/hardcode/pose_pack)
  set(_dir ${OV_HARDCODE_GEN_DIR}/pose_pack)
  set(_tar ${OV_HARDCODE_GEN_DIR}/pose_pack.tar)
  add_custom_command(
    OUTPUT ${_tar}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${CMAKE_COMMAND} -DPROTOC=${Protobuf_PROTOC_EXECUTABLE}
            -DPROTO_DIR=${PROJECT_SOURCE_DIR}/sdk_model/src/model -DPROTO=ov_model.proto
            -DMESSAGE=ov_model.ModelMeta -DIN=${_in}/meta.txt -DOUT=${_dir}/meta.conf.bin
            -P ${PROJECT_SOURCE_DIR}/cmake/protoc_encode.cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${_in}/mean_pose ${_dir}/mean_pose
    COMMAND ${CMAKE_COMMAND} -E chdir ${_dir} ${CMAKE_COMMAND} -E tar cf ${_tar} --format=gnutar
            --mtime=2024-01-01 meta.conf.bin mean_pose
    DEPENDS ${_in}/meta.txt ${_in}/mean_pose ${PROJECT_SOURCE_DIR}/sdk_model/src/model/ov_model.proto
            ${PROJECT_SOURCE_DIR}/cmake/protoc_encode.cmake
    COMMENT "Writing the built-in pose pack"
    VERBATIM)
  ov_embed_file(_src ${_tar} ov_pose_pack)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()
