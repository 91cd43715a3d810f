#include "default_navdata.h"

#include "program_paths.h"

std::string DefaultNavdataPath() {
    return (DataDirectory() / "navdata.txt.gz").string();
}
