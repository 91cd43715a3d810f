# Installs the instrument as INSTALL.txt tells a pilot to and flies over what was installed: a fresh
# simulator folder (its working directory) with the library in gauges/, the map files in data/, and
# "saved simulations/vemi_fpl.sit" written there by the data tool from a real plan. The frame-hash
# program then flies the plan in that folder (--installed), loading the library from gauges/. Its
# frames must equal the committed REFERENCE hash for hash (the files it flew over named first, with
# their sizes and hashes), show the coast in every frame, and show the plan's legs and the rivers.
#
# The Windows build takes everything from its release zip, made here with cpack and unpacked as a
# pilot unpacks it, and runs vemi-data.exe and the program under EMULATOR (Windows paths, the folder
# as working directory); the native build takes the repository's data/ folder, its own vemi-data and
# library, and must give the same frames. Where the map files are missing, or the Windows build
# cannot run its programs, the test says why and ctest reports it skipped ("skipped: ...").
#
# Usage: cmake -DRUN_DIR=... -DPROGRAM=... -DREFERENCE=... -DPLAN=... -DEXPECTED_PLAN=...
#              then, for the Windows build:
#                -DPACKAGE_CONFIG=.../CPackConfig.cmake -DPACKAGE=vemi415-<version>-win32
#                and -DEMULATOR=a|b, or -DNO_EMULATOR_REASON=... where there is none
#              or, natively: -DDATA_DIR=... -DDATA_TOOL=... -DLIBRARY=...
#              [-DUPDATE=ON: write the frames to REFERENCE instead of comparing]
#              -P installed_frames.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

# Z:\... : Wine's drive for the root of the file system.
function(windows_path variable path)
  string(REPLACE "/" "\\" path "${path}")
  set(${variable} "Z:${path}" PARENT_SCOPE)
endfunction()

set(simulator ${RUN_DIR}/simulator)
file(REMOVE_RECURSE ${RUN_DIR})
file(MAKE_DIRECTORY ${simulator}/gauges ${RUN_DIR}/plans)
get_filename_component(plan_name ${PLAN} NAME)
file(COPY ${PLAN} DESTINATION ${RUN_DIR}/plans)

if(PACKAGE)
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${PACKAGE_CONFIG} -B ${RUN_DIR}/package
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS ${RUN_DIR}/package/${PACKAGE}.zip)
    message(FATAL_ERROR "cpack did not make ${PACKAGE}.zip:\n${output}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${RUN_DIR}/package/${PACKAGE}.zip DESTINATION ${RUN_DIR}/download)
  set(unpacked ${RUN_DIR}/download/${PACKAGE})
  set(library ${unpacked}/vemi415.dll)
  set(data_dir ${unpacked}/data)
  set(data_source "${PACKAGE}.zip")
else()
  set(library ${LIBRARY})
  set(data_dir ${DATA_DIR})
  set(data_source "${DATA_DIR}")
endif()

foreach(map world_coast.dat rivers.dat)
  if(NOT EXISTS ${data_dir}/${map})
    list(APPEND missing data/${map})
  endif()
endforeach()
if(missing)
  list(JOIN missing " or " missing)
  message("skipped: ${data_source} holds no ${missing}, so there is nothing to fly over. Make the map "
          "files with `source scripts/lib/map_data.sh && ensure_map_data` (then build again for the zip).")
  return()
endif()

# The layout of INSTALL.txt: the library where the simulator loads gauges, data\ in the working
# directory. The download folder stays where it was unpacked.
file(COPY ${data_dir}/ DESTINATION ${simulator}/data)
file(COPY ${library} DESTINATION ${simulator}/gauges)
get_filename_component(library_name ${library} NAME)

if(PACKAGE AND NOT EMULATOR)
  message("skipped: ${NO_EMULATOR_REASON}. ${PACKAGE}.zip was unpacked and laid out in ${simulator}, "
          "but vemi-data.exe and the frames were not run.")
  return()
endif()

# The plan, as the pilot imports it in the working directory: "saved simulations/vemi_fpl.sit".
if(PACKAGE)
  windows_path(data_tool ${unpacked}/vemi-data.exe)
  windows_path(plan_argument ${RUN_DIR}/plans/${plan_name})
  windows_path(library_argument ${simulator}/gauges/${library_name})
else()
  set(data_tool ${DATA_TOOL})
  set(plan_argument ${RUN_DIR}/plans/${plan_name})
  set(library_argument ${simulator}/gauges/${library_name})
endif()
execute_process(COMMAND ${EMULATOR} ${data_tool} plan ${plan_argument} WORKING_DIRECTORY ${simulator}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
set(written "${simulator}/saved simulations/vemi_fpl.sit")
if(NOT result EQUAL 0 OR NOT EXISTS ${written})
  message(FATAL_ERROR "${data_tool} plan ${plan_argument} failed (${result}):\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${written} ${EXPECTED_PLAN}
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "${data_tool} wrote ${written}, which differs from ${EXPECTED_PLAN}")
endif()

# The flight. The instrument's trace lines go to the same output; the step lines are the frames.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --installed ${library_argument} WORKING_DIRECTORY ${simulator}
                OUTPUT_FILE ${RUN_DIR}/output.txt ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(STRINGS ${RUN_DIR}/output.txt said REGEX "^(file |host fault)")
  list(JOIN said "\n" said)
  message(FATAL_ERROR "the installed run failed (${result}): ${errors}\n${said}\n"
                      "(output in ${RUN_DIR}/output.txt)")
endif()
file(STRINGS ${RUN_DIR}/output.txt steps REGEX "^(file|start|frame|end) ")
list(TRANSFORM steps REPLACE "\r$" "")
list(JOIN steps "\n" frames)
file(WRITE ${RUN_DIR}/frames.txt "${frames}\n")

# What the frames show, from the pixel counts of each frame's line.
set(frame_count 0)
set(coast_frames 0)
set(leg_frames 0)
set(river_frames 0)
foreach(line IN LISTS steps)
  if(line MATCHES "^frame [0-9]+ .* coast ([0-9]+) rivers ([0-9]+) legs ([0-9]+) markers ([0-9]+)$")
    math(EXPR frame_count "${frame_count} + 1")
    if(CMAKE_MATCH_1 GREATER 0)
      math(EXPR coast_frames "${coast_frames} + 1")
    endif()
    if(CMAKE_MATCH_2 GREATER 0)
      math(EXPR river_frames "${river_frames} + 1")
    endif()
    if(CMAKE_MATCH_3 GREATER 0 AND CMAKE_MATCH_4 GREATER 0)
      math(EXPR leg_frames "${leg_frames} + 1")
    endif()
  endif()
endforeach()
string(CONCAT shown "${frame_count} frames: ${coast_frames} show coast, ${leg_frames} the plan's legs and "
                   "waypoints, ${river_frames} rivers")
# The legs are rebuilt, and not drawn, every 10th frame; the rivers show only at the smaller ranges.
math(EXPR enough_legs "${frame_count} * 3 / 4")
if(frame_count EQUAL 0 OR NOT coast_frames EQUAL frame_count OR leg_frames LESS enough_legs
   OR river_frames LESS 20)
  message(FATAL_ERROR "the installed run's frames do not show what they should (coast in every frame, "
                      "legs in ${enough_legs} or more, rivers in 20 or more): ${shown}\n"
                      "(output in ${RUN_DIR}/output.txt)")
endif()

if(UPDATE)
  file(WRITE ${REFERENCE} "${frames}\n")
  message(STATUS "wrote ${REFERENCE}: ${shown}. Review its difference before committing it.")
  return()
endif()
set(reference_argument ${REFERENCE})
set(frames_argument ${RUN_DIR}/frames.txt)
if(PACKAGE)
  windows_path(reference_argument ${REFERENCE})
  windows_path(frames_argument ${RUN_DIR}/frames.txt)
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --compare ${reference_argument} ${frames_argument}
                        update_installed_frame_reference
                OUTPUT_VARIABLE report RESULT_VARIABLE different)
if(different)
  if(report MATCHES "in step \"file ")
    string(APPEND report "The files flown over are not those the reference was drawn over. The map files "
                         "are made by ensure_map_data (scripts/lib/map_data.sh) at the default resolution, "
                         "the plan by vemi-data from ${PLAN}.\n")
  endif()
  message(FATAL_ERROR "${report}(output in ${RUN_DIR}/output.txt)")
endif()
message(STATUS "${report}${shown}")
