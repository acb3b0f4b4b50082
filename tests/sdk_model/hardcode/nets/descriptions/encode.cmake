# Text description to binary NetParameter: cmake -DPROTOC= -DPROTO_DIR= -DIN= -DOUT= -P encode.cmake
execute_process(COMMAND ${PROTOC} --encode=caffe.NetParameter --proto_path=${PROTO_DIR} caffe.proto
                INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "protoc could not encode ${IN}")
endif()
