# Runs the frame-hash program (under EMULATOR when given) in RUN_DIR with every call printed, and
# requires its output to equal the committed REFERENCE, line ends aside. On a difference the program
# shows the first step that differs, as the reference and as this build drew it.
# Usage: cmake -DPROGRAM=... [-DEMULATOR=a|b] -DREFERENCE=... -DRUN_DIR=... -P compare_frames.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

execute_process(COMMAND ${EMULATOR} ${PROGRAM} --calls WORKING_DIRECTORY ${RUN_DIR}
                OUTPUT_FILE ${RUN_DIR}/output.txt RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(READ ${RUN_DIR}/output.txt output LIMIT 4000)
  message(FATAL_ERROR "the frame-hash run failed (${result}):\n${output}")
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --compare ${REFERENCE} ${RUN_DIR}/output.txt
                OUTPUT_VARIABLE report RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "${report}(output in ${RUN_DIR}/output.txt)")
endif()
message(STATUS "${report}")
