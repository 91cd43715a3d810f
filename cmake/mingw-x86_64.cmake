# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (package g++-mingw-w64-x86-64):
# the same DLL and tests with the 64-bit layout of the host interface, run under 64-bit Wine, which
# starts on every x86-64 machine (32-bit Wine needs a kernel that runs 32-bit programs). For tests
# only: the release package stays the 32-bit build's.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
