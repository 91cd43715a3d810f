#include "default_navdata.h"

#include "program_paths.h"

std::string DefaultNavdataPath() {
    const std::optional<std::filesystem::path> data = DataDirectory();
    return data ? (*data / "navdata.txt.gz").string() : std::string();
}
