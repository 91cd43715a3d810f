# Runs the frame-hash program of the native build and that of the cross build (under EMULATOR) in
# RUN_DIR and requires the same output, line ends aside. On a difference it runs both again with
# every service call printed and shows the start of the difference.
# Usage: cmake -DNATIVE=... -DCROSS=... -DEMULATOR=a|b -DRUN_DIR=... -P compare_frames.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(NOT EXISTS "${NATIVE}")
  message(FATAL_ERROR "${NATIVE} does not exist: build the native preset first (cmake --build --preset default)")
endif()

function(run name)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${RUN_DIR} OUTPUT_FILE ${RUN_DIR}/${name}.txt
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ ${RUN_DIR}/${name}.txt output LIMIT 4000)
    message(FATAL_ERROR "${name} run failed (${result}):\n${output}")
  endif()
endfunction()

run(native ${NATIVE})
run(cross ${EMULATOR} ${CROSS})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files --ignore-eol ${RUN_DIR}/native.txt ${RUN_DIR}/cross.txt
                RESULT_VARIABLE different)
if(different)
  run(native-calls ${NATIVE} --calls)
  run(cross-calls ${EMULATOR} ${CROSS} --calls)
  find_program(DIFF diff)
  set(report "")
  if(DIFF)
    foreach(name "" -calls)
      execute_process(COMMAND ${DIFF} --strip-trailing-cr ${RUN_DIR}/native${name}.txt ${RUN_DIR}/cross${name}.txt
                      OUTPUT_VARIABLE difference)
      string(SUBSTRING "${difference}" 0 3000 difference)
      string(APPEND report "diff native${name}.txt cross${name}.txt:\n${difference}\n")
    endforeach()
  endif()
  message(FATAL_ERROR "the two builds draw differently; outputs in ${RUN_DIR}\n${report}")
endif()
file(STRINGS ${RUN_DIR}/native.txt frames REGEX "^(start|frame|end) ")
list(LENGTH frames count)
message(STATUS "${count} steps alike")
