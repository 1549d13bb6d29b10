# Has lv2info read the bundle as a host would, then checks what it printed.
# Needs TOOL, LV2INFO, LV2_PATH, VST, URI, TTL, WORK; EMULATOR runs TOOL where it is
# built for another CPU.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${LV2_PATH} ${LV2INFO} ${URI}
                OUTPUT_FILE ${WORK}/lv2info.txt ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "lv2info failed (${rc}): ${err}")
endif()
file(READ ${WORK}/lv2info.txt shown)
message("${shown}")
execute_process(COMMAND ${EMULATOR} ${TOOL} ports ${VST} ${WORK}/lv2info.txt ${TTL} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the ports lv2info shows do not match the VST 2 build")
endif()
