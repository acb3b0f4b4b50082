# Copies the generated caffe.pb.cc with the merge-into-itself check of every message made a hard
# check. protoc emits it as a debug-only check, and a self-merge in a release build would
# otherwise duplicate lists silently instead of stopping.
# Usage: cmake -DIN=<caffe.pb.cc> -DOUT=<file> -DEXPECT=<count> -P checked_merge.cmake
file(READ "${IN}" _src)
set(_from "GOOGLE_DCHECK_NE(&from, _this);")
set(_to "GOOGLE_CHECK_NE(&from, _this);")
# Counted by length: the pattern holds a ';', which CMake lists would split on.
string(REPLACE "${_from}" "" _rest "${_src}")
string(LENGTH "${_src}" _len_all)
string(LENGTH "${_rest}" _len_rest)
string(LENGTH "${_from}" _len_one)
math(EXPR _n "(${_len_all} - ${_len_rest}) / ${_len_one}")
if(NOT _n EQUAL EXPECT)
  message(FATAL_ERROR "expected ${EXPECT} self-merge checks in ${IN}, found ${_n}")
endif()
string(REPLACE "${_from}" "${_to}" _src "${_src}")
file(WRITE "${OUT}.tmp" "${_src}")
file(RENAME "${OUT}.tmp" "${OUT}")
