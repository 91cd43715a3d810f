# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain (package g++-mingw-w64-i686), the
# format in which the simulator loads the instrument.
#
# - The posix thread-model compiler: GoogleTest needs std::mutex, which the win32 variant of GCC 12
#   lacks. The instrument starts no thread.
# - SSE2 arithmetic instead of the x87 stack, so that doubles are rounded to 64 bits after every
#   operation exactly as on x86-64 and the DLL computes the same values as the native build.
# - libgcc, libstdc++ and winpthread linked in statically (-static): the DLL and the test programs
#   need no runtime DLL besides the system's own.
# - Programs built here run under Wine (see cmake/wine-run), so ctest can run the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres)
find_program(MINGW_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
