# Text-format record to binary wire format with the host protoc:
#   cmake -DPROTOC= -DPROTO_DIR= -DPROTO= -DMESSAGE= -DIN= -DOUT= -P protoc_encode.cmake
execute_process(COMMAND ${PROTOC} --encode=${MESSAGE} --proto_path=${PROTO_DIR} ${PROTO}
                INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "protoc could not encode ${IN} as ${MESSAGE}")
endif()
