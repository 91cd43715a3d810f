// Where vemi-bench and vemi-data find their files unless an option names one: from where the program
// itself is, never from where it was built, so that the same program runs in the build tree,
// installed under any prefix (cmake --install, the Debian package) or unpacked anywhere.
//
//   PREFIX/bin/vemi-bench, PREFIX/bin/vemi-data
//   PREFIX/lib/vemi415/libvemi415.so      the instrument
//   PREFIX/share/vemi415/                 assets/ (fonts, bitmaps, sound), web/, scenarios/,
//                                         navdata.txt.gz, data/ (the map files)
//
// The build tree is laid out the same way: BUILD/share/vemi415 holds links into the sources
// (cmake/package-deb.cmake). Linux only: the program is found through /proc/self/exe.
#pragma once

#include <filesystem>

// The folder of the running program, symbolic links resolved (the current folder when /proc/self/exe
// cannot be read).
std::filesystem::path ProgramDirectory();

// PROGRAM_FOLDER/../share/vemi415.
std::filesystem::path DataDirectory();

// The instrument: libvemi415.so beside the program when there is one (the build tree), else
// PROGRAM_FOLDER/../lib/vemi415/libvemi415.so.
std::filesystem::path InstrumentLibraryPath();
