// Where `vemi-data plan` finds the navigation data for ident lists unless --navdata says: the bench's
// extract in the source tree on Linux, navdata.txt.gz beside vemi-data.exe on Windows (the package
// ships it there).
#pragma once

#include <string>

std::string DefaultNavdataPath();
