// Where `vemi-data plan` finds the navigation data for ident lists unless --navdata says: on Linux
// share/vemi415/navdata.txt.gz found from the program's folder (paths/program_paths.h: installed, or
// the build tree's links to the bench's extract), navdata.txt.gz beside vemi-data.exe on Windows (the
// package ships it there).
#pragma once

#include <string>

// Empty when the program cannot tell where it is: --navdata must then be given.
std::string DefaultNavdataPath();
