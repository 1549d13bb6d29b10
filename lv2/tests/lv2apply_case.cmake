# One render comparison: writes the input, has lv2apply render it through the LV2
# bundle, then renders it through the VST 2 build and compares every bit.
# Needs TOOL, LV2APPLY, LV2_PATH, VST, URI, WORK, HZ, FRAMES, SEED, MODE, RATE, LEVEL, BLOCKS.
file(MAKE_DIRECTORY ${WORK})
set(in ${WORK}/in.wav)
set(out ${WORK}/lv2apply.wav)
file(REMOVE ${out})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${rc}): ${line}")
  endif()
endfunction()

run(${TOOL} input ${in} ${HZ} ${FRAMES} ${SEED})

set(controls)
foreach(pair "mode;${MODE}" "rate;${RATE}" "output;${LEVEL}")
  list(GET pair 0 symbol)
  list(GET pair 1 value)
  if(NOT value STREQUAL "-")
    list(APPEND controls -c ${symbol} ${value})
  endif()
endforeach()
run(${CMAKE_COMMAND} -E env LV2_PATH=${LV2_PATH} ${LV2APPLY} -i ${in} -o ${out} ${controls} ${URI})

string(REPLACE "," ";" blocks "${BLOCKS}")
run(${TOOL} render ${VST} ${in} ${out} ${MODE} ${RATE} ${LEVEL} ${blocks})
