# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain (package g++-mingw-w64-i686), the
# format in which the simulator loads the instrument: the release package is made from this build.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
