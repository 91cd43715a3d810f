// Where vemi-bench and vemi-data find their files unless an option names one: from where the program
// itself is, never from where it was built nor from the current folder, so that the same program runs
// in the build tree, installed under any prefix (cmake --install, the Debian package) or unpacked
// anywhere, and a library planted in the folder a user stands in is never loaded.
//
//   PREFIX/bin/vemi-bench, PREFIX/bin/vemi-data
//   PREFIX/lib/vemi415/libvemi415.so      the instrument
//   PREFIX/share/vemi415/                 assets/ (fonts, bitmaps, sound), web/, scenarios/,
//                                         navdata.txt.gz, data/ (the map files)
//
// The build tree is laid out the same way: BUILD/share/vemi415 holds links into the sources
// (cmake/package-deb.cmake). Linux only: the program is found through /proc/self/exe. Where that cannot
// be read (a container or chroot without /proc), nothing is known: the programs then say so
// (UnknownProgramFolder) and need every file named by its option. Nothing here throws.
#pragma once

#include <filesystem>
#include <optional>

// The folder of the running program, symbolic links resolved; none when /proc/self/exe cannot be read.
std::optional<std::filesystem::path> ProgramDirectory();

// PROGRAM_FOLDER/../share/vemi415; none when the program's folder is unknown.
std::optional<std::filesystem::path> DataDirectory();

// The instrument: libvemi415.so beside the program when there is one (the build tree), else
// PROGRAM_FOLDER/../lib/vemi415/libvemi415.so; none when the program's folder is unknown.
std::optional<std::filesystem::path> InstrumentLibraryPath();

// What the programs say when the program's folder is unknown, before naming the options to give.
constexpr const char* UnknownProgramFolder =
    "this program cannot tell which folder it is in (/proc/self/exe cannot be read), so it does not "
    "guess where its own files are";
