# Makes the release zip into a scratch folder and checks what it holds: the DLL (stripped, with its
# five exports and only system imports), vemi-data.exe (only system imports) and its navigation data, the install note, the licence, and everything else under
# data/, including the map data files when the repository has them.
# Usage: cmake -DBINARY_DIR=... -DSOURCE_DIR=... -DPACKAGE=vemi415-<version>-win32 -DOBJDUMP=...
#              -P check-package-win32.cmake
cmake_minimum_required(VERSION 3.25)
set(scratch ${BINARY_DIR}/package-check)
file(REMOVE_RECURSE ${scratch})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BINARY_DIR}/CPackConfig.cmake -B ${scratch}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${scratch}/${PACKAGE}.zip)
  message(FATAL_ERROR "cpack did not make ${PACKAGE}.zip:\n${output}")
endif()
file(ARCHIVE_EXTRACT INPUT ${scratch}/${PACKAGE}.zip DESTINATION ${scratch}/unpacked)
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${scratch}/unpacked/${PACKAGE} ${scratch}/unpacked/*)

set(required vemi415.dll INSTALL.txt LICENSE.txt vemi-data.exe navdata.txt.gz navdata-COPYING.txt)
foreach(map world_coast.dat rivers.dat)
  if(EXISTS ${SOURCE_DIR}/data/${map})
    list(APPEND required data/${map})
  endif()
endforeach()
foreach(entry IN LISTS required)
  if(NOT entry IN_LIST entries)
    message(FATAL_ERROR "${PACKAGE}.zip lacks ${entry}; it holds: ${entries}")
  endif()
endforeach()
foreach(entry IN LISTS entries)
  if(NOT entry IN_LIST required AND NOT entry MATCHES "^data/")
    message(FATAL_ERROR "${PACKAGE}.zip holds ${entry}, which does not belong in the release")
  endif()
endforeach()

foreach(check exports imports)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${scratch}/unpacked/${PACKAGE}/vemi415.dll
                          -DCHECK=${check} -P ${SOURCE_DIR}/tests/host/check_dll.cmake
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the packaged DLL fails its ${check} check:\n${output}")
  endif()
endforeach()
# vemi-data.exe: a program the pilot runs as it is, with no DLL of ours or of the C++ runtime.
execute_process(COMMAND ${OBJDUMP} -p ${scratch}/unpacked/${PACKAGE}/vemi-data.exe OUTPUT_VARIABLE headers)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(TOUPPER "${import}" import)
  if(NOT import MATCHES "^DLL NAME: (KERNEL32|MSVCRT|ADVAPI32|SHELL32|USER32)\\.DLL$")
    message(FATAL_ERROR "vemi-data.exe imports ${import}, not a DLL every Windows has: ${imports}")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -h -t ${scratch}/unpacked/${PACKAGE}/vemi415.dll OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.debug_" OR NOT sections MATCHES "SYMBOL TABLE:\nno symbols")
  message(FATAL_ERROR "the packaged DLL is not stripped")
endif()
file(SIZE ${scratch}/unpacked/${PACKAGE}/vemi415.dll size)
file(SIZE ${scratch}/unpacked/${PACKAGE}/vemi-data.exe exe_size)
file(SIZE ${scratch}/${PACKAGE}.zip zip_size)
message(STATUS "${PACKAGE}.zip (${zip_size} bytes): ${entries}; vemi415.dll ${size} bytes; vemi-data.exe "
               "${exe_size} bytes, imports ${imports}")
