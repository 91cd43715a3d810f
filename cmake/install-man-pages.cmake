# Run at install time (cmake/package-deb.cmake): the manual pages of vemi-bench and vemi-data, from
# help2man over the installed program's --help-all (every command's options), so that the defaults
# they show are the installed paths; DESTDIR (where CPack installs) is taken off them. PAGE_DIR: where
# the pages are written; SOURCE_DIR, VERSION.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(REAL_PATH "${root}" real_root)
configure_file(${SOURCE_DIR}/docs/man-files.h2m ${PAGE_DIR}/man-files.h2m @ONLY)
foreach(page "vemi-bench|fly the VEMI 415 GPS moving map in a browser, with FlightGear or as pictures"
             "vemi-data|the VEMI 415 GPS's map files and flight plans")
  string(REPLACE "|" ";" page "${page}")
  list(GET page 0 program)
  list(GET page 1 name)
  execute_process(COMMAND help2man --no-info --help-option=--help-all --version-string=${VERSION}
                          "--name=${name}"
                          --include=${PAGE_DIR}/man-files.h2m "${root}/bin/${program}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "help2man ${program} failed")
  endif()
  # As printed, and as roff writes it (a hyphen is \-).
  string(REPLACE "${real_root}" "${CMAKE_INSTALL_PREFIX}" text "${text}")
  string(REPLACE "-" "\\-" roff_root "${real_root}")
  string(REPLACE "-" "\\-" roff_prefix "${CMAKE_INSTALL_PREFIX}")
  string(REPLACE "${roff_root}" "${roff_prefix}" text "${text}")
  file(WRITE ${PAGE_DIR}/${program}.1 "${text}")
  execute_process(COMMAND gzip -9nf ${PAGE_DIR}/${program}.1 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
