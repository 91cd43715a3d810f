# The release package of the 32-bit Windows build: vemi415-<version>-win32.zip with the DLL, the map
# data folder, vemi-data.exe and its navigation data, the install note and the licences. Made by
#   cmake --build --preset mingw-i686 --target package
# The 64-bit build makes the same layout as vemi415-<version>-win64-tests.zip, which its tests fly
# from and nobody ships.
# Only the files of the component "release" go in, whatever else the project installs.

install(TARGETS vemi415 RUNTIME DESTINATION . COMPONENT release)

# The pilot's plan import: vemi-data.exe, with the navigation data extract beside it (where it looks
# for it, for lists of idents) and that data's licence.
install(TARGETS vemi-data RUNTIME DESTINATION . COMPONENT release)
install(FILES "${PROJECT_SOURCE_DIR}/bench/data/navdata.txt.gz" DESTINATION . COMPONENT release)
configure_file("${PROJECT_SOURCE_DIR}/bench/data/COPYING" "${CMAKE_BINARY_DIR}/package/navdata-COPYING.txt"
               COPYONLY)

# The instrument reads data/world_coast.dat and data/rivers.dat relative to the simulator's working
# directory: the package carries the repository's data/ folder as it is, or a note in its place
# while the repository has no data files.
file(GLOB data_entries CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/data/*")
if(data_entries)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/" DESTINATION data COMPONENT release)
else()
  configure_file("${PROJECT_SOURCE_DIR}/docs/win32-data-README.txt" "${CMAKE_BINARY_DIR}/package/README.txt"
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/package/README.txt" DESTINATION data COMPONENT release)
endif()

# Text files with Windows line ends.
configure_file("${PROJECT_SOURCE_DIR}/docs/INSTALL-win32.txt" "${CMAKE_BINARY_DIR}/package/INSTALL.txt"
               @ONLY NEWLINE_STYLE CRLF)
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${CMAKE_BINARY_DIR}/package/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${CMAKE_BINARY_DIR}/package/INSTALL.txt" "${CMAKE_BINARY_DIR}/package/LICENSE.txt"
        "${CMAKE_BINARY_DIR}/package/navdata-COPYING.txt" DESTINATION . COMPONENT release)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vemi415)
set(CPACK_PACKAGE_VENDOR "VEMI Inc.")
# The 64-bit build lays out the same package for its own tests; only the 32-bit one is released.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(package_name "vemi415-${PROJECT_VERSION}-win64-tests")
else()
  set(package_name "vemi415-${PROJECT_VERSION}-win32")
endif()
set(CPACK_PACKAGE_FILE_NAME ${package_name})
set(CPACK_COMPONENTS_ALL release)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(VEMI_BUILD_TESTS)
  find_program(MINGW_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump objdump REQUIRED)
  add_test(NAME win32_package_holds_the_release
    COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DPACKAGE=${package_name} -DOBJDUMP=${MINGW_OBJDUMP}
            -P ${PROJECT_SOURCE_DIR}/cmake/check-package-win32.cmake)

  # The release as a pilot installs it, flown under Wine (tests/host/installed_frames.cmake, set up
  # in tests/host): its frames must equal those of the native library over the same files and plan.
  # Where Wine cannot run, the folder is still laid out from the zip, and the test is skipped.
  if(VEMI_RUN_UNDER_WINE)
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(runner "-DEMULATOR=${emulator}")
  else()
    set(runner "-DNO_EMULATOR_REASON=${VEMI_NO_WINE_REASON}")
  endif()
  get_property(installed_frame_arguments GLOBAL PROPERTY VEMI_INSTALLED_FRAME_ARGUMENTS)
  add_test(NAME installed_frames_equal_the_reference
    COMMAND ${CMAKE_COMMAND} -DRUN_DIR=${CMAKE_BINARY_DIR}/installed_run
            -DPACKAGE_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake -DPACKAGE=${package_name} ${runner}
            ${installed_frame_arguments})
  set_tests_properties(installed_frames_equal_the_reference PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endif()
