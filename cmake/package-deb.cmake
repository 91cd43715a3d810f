# The native installation and its Debian package. vemi-bench and vemi-data find their files from where
# they are (paths/program_paths.h), so the same programs run installed under any prefix
#   cmake --install build/default --prefix PREFIX
# and from the Debian package made by
#   cmake --build --preset default --target package      (or cpack -G DEB in build/default)
#
#   PREFIX/bin/vemi-bench, PREFIX/bin/vemi-data
#   PREFIX/lib/vemi415/libvemi415.so      the instrument, loaded by vemi-bench with dlopen
#   PREFIX/share/vemi415/                 assets/, web/, scenarios/, navdata.txt.gz, data/*.dat
#   PREFIX/share/doc/vemi415/copyright    the licences, the data's among them (Debian's format)
#   PREFIX/share/man/man1/                vemi-bench.1.gz, vemi-data.1.gz (help2man over --help-all)

set(share share/vemi415)

# The build tree is laid out the same way: BUILD/share/vemi415 holds links into the sources (the map
# files whether made yet or not), and vemi-data, one folder deeper, sees it through BUILD/tools/share.
set(layout ${CMAKE_BINARY_DIR}/${share})
file(MAKE_DIRECTORY ${layout}/data)
foreach(link
    "assets|assets" "web|bench/web" "scenarios|bench/scenarios" "navdata.txt.gz|bench/data/navdata.txt.gz"
    "data/world_coast.dat|data/world_coast.dat" "data/rivers.dat|data/rivers.dat"
    "data/coast_west_norway.dat|bench/data/coast_west_norway.dat"
    "data/rivers_west_norway.dat|bench/data/rivers_west_norway.dat")
  string(REPLACE "|" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${target} ${layout}/${name} SYMBOLIC)
endforeach()
file(CREATE_LINK ../share ${CMAKE_BINARY_DIR}/tools/share SYMBOLIC)

# Installed programs are always stripped: their debug information names the build machine's folders.
install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
install(TARGETS vemi-bench vemi-data RUNTIME DESTINATION bin)
install(TARGETS vemi415 LIBRARY DESTINATION lib/vemi415)

file(GLOB assets ${PROJECT_SOURCE_DIR}/assets/*.RAW ${PROJECT_SOURCE_DIR}/assets/*.WAV
     ${PROJECT_SOURCE_DIR}/assets/*.pbm ${PROJECT_SOURCE_DIR}/assets/*.pbg)
install(FILES ${assets} DESTINATION ${share}/assets)
install(FILES ${PROJECT_SOURCE_DIR}/bench/web/cockpit.html DESTINATION ${share}/web)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bench/scenarios/ DESTINATION ${share}/scenarios FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/bench/data/navdata.txt.gz DESTINATION ${share})

# The map files as set-up makes them (scripts/lib/map_data.sh, with this build's vemi-data), made in the
# build tree (BUILD/map-data) when missing or out of date, so that installing and packaging write
# nothing in the checkout (which may be read-only, or another user's); installed with the bench's own
# small ones.
set(map_data ${CMAKE_BINARY_DIR}/map-data)
install(CODE "
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/lib/map_data.sh $<TARGET_FILE:vemi-data> ${map_data}
                  RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR \"the map files could not be made (scripts/lib/map_data.sh)\")
  endif()")
install(FILES ${map_data}/data/world_coast.dat ${map_data}/data/rivers.dat
        ${PROJECT_SOURCE_DIR}/bench/data/coast_west_norway.dat ${PROJECT_SOURCE_DIR}/bench/data/rivers_west_norway.dat
        DESTINATION ${share}/data)

# The licences, and Debian's changelog (lintian wants one in every package).
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian-copyright DESTINATION share/doc/vemi415 RENAME copyright)
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog "vemi415 (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- The VEMI 415 developers <vemi415@example.org>  Wed, 16 Dec 2026 00:00:00 +0000
")
install(CODE "execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/package/changelog
                             OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)")
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/vemi415)

# Manual pages from each installed program's --help-all (cmake/install-man-pages.cmake).
install(CODE "set(SOURCE_DIR ${PROJECT_SOURCE_DIR})
              set(PAGE_DIR ${CMAKE_BINARY_DIR}/package)
              set(VERSION ${PROJECT_VERSION})
              include(${PROJECT_SOURCE_DIR}/cmake/install-man-pages.cmake)")
install(FILES ${CMAKE_BINARY_DIR}/package/vemi-bench.1.gz ${CMAKE_BINARY_DIR}/package/vemi-data.1.gz
        DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemi415)
set(CPACK_PACKAGE_VENDOR "The VEMI 415 developers")
set(CPACK_PACKAGE_CONTACT "The VEMI 415 developers <vemi415@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPS moving-map instrument with a web cockpit and FlightGear link")
# CPack indents the description under the summary for the control file; an empty line is a paragraph.
set(CPACK_PACKAGE_DESCRIPTION "The VEMI 415 is a GPS moving map: coastlines, rivers, airports, VORs and
NDBs at six zoom ranges, the flight plan with its leg read-outs, the nearest
airport and radio bearing pointers, worked by clicking the bezel.

vemi-bench loads the instrument and flies it over real navigation data: in a
browser (vemi-bench serve), following a running FlightGear (--follow
flightgear), or as PNG frames. vemi-data turns a flight plan (X-Plane .fms,
GPX, a list of idents) into the file the instrument flies.")
# PACKAGE_VERSION_ARCH.deb, the architecture as dpkg names it.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package as a user gets it (label package; not in the sanitizer build): made with cpack from a
# read-only checkout (tests/package/made.sh), then
# unpacked with the checkout hidden (tests/package/unpacked.sh) and installed with apt-get, as root
# only (tests/package/installed.sh).
if(VEMI_BUILD_TESTS AND NOT VEMI_SANITIZE)
  add_test(NAME debian_package_made
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/made.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set(deb ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
  add_test(NAME debian_package_unpacked
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/unpacked.sh ${deb} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME debian_package_installed COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/installed.sh ${deb})
  set_tests_properties(debian_package_made PROPERTIES FIXTURES_SETUP debian_package LABELS package TIMEOUT 600)
  set_tests_properties(debian_package_unpacked debian_package_installed PROPERTIES FIXTURES_REQUIRED debian_package
                       LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
