#include "default_navdata.h"

#include <filesystem>
#include <string>

#include <windows.h>

std::string DefaultNavdataPath() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
        if (length == 0) return "navdata.txt.gz";
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    return (std::filesystem::path(program).parent_path() / "navdata.txt.gz").string();
}
