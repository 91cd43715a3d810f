# Flies SCENARIO with --record to RECORDING, replays RECORDING, and passes when the replay ends as the
# live run did: the aircraft, plan, radios, last frame's texts, sounds and waypoints passed.
# BENCH is vemi-bench; MAPS ("|"-separated) the map file options for both runs.
string(REPLACE "|" ";" maps "${MAPS}")
execute_process(COMMAND ${BENCH} fly ${SCENARIO} --json --record ${RECORDING} ${maps}
  RESULT_VARIABLE result OUTPUT_VARIABLE live ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the recorded flight failed: ${errors}")
endif()
execute_process(COMMAND ${BENCH} fly ${RECORDING} --json ${maps}
  RESULT_VARIABLE result OUTPUT_VARIABLE replay ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the replay failed: ${errors}")
endif()
foreach(field frames position heading_deg plan plan_source radios last_frame_texts sounds waypoints_passed)
  string(JSON expected GET "${live}" ${field})
  string(JSON got GET "${replay}" ${field})
  if(NOT expected STREQUAL got)
    message(FATAL_ERROR "${field}: the live run had\n${expected}\nthe replay\n${got}")
  endif()
endforeach()
file(SIZE ${RECORDING} bytes)
message(STATUS "${RECORDING}: ${bytes} bytes; the replay ends as the live run did")
