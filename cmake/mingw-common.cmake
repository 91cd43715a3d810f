# What the two Windows cross builds share (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake), with
# Debian's mingw-w64 toolchain for MINGW_TRIPLET, set by the file that includes this one.
#
# - The posix thread-model compiler: GoogleTest needs std::mutex, which the win32 variant of GCC 12
#   lacks. The instrument starts no thread.
# - SSE2 arithmetic instead of the x87 stack (x86-64 has nothing else), so that doubles are rounded to
#   64 bits after every operation exactly as on the native build, and the DLL computes the same values.
# - libgcc, libstdc++ and winpthread linked in statically (-static): the DLL and the test programs
#   need no runtime DLL besides the system's own.
# - Programs built here run under Wine (see cmake/wine-run), so ctest can run the tests.
set(CMAKE_SYSTEM_NAME Windows)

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
