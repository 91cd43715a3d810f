#include "default_navdata.h"

#include <string>

#include <windows.h>

namespace {

// The path in the ANSI code page, the form in which the C library and zlib open files (and in which
// the command line reaches main). False where a character has no place in that code page.
bool ToAnsi(const std::wstring& path, std::string& ansi) {
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), int(path.size()), nullptr,
                                         0, nullptr, &lossy);
    ansi.assign(size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), int(path.size()), ansi.data(), size,
                        nullptr, nullptr);
    return size > 0 && !lossy;
}

} // namespace

std::string DefaultNavdataPath() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
        if (length == 0) return ""; // unknown: never the current folder's
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    // The folder is given in the ANSI code page (not UTF-8, which the library's std::filesystem
    // conversion gives), else in its short 8.3 form, which needs none of the characters beyond it.
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    std::string ansi;
    if (!ToAnsi(folder, ansi)) {
        std::wstring shortFolder(folder.size() + 1, L'\0');
        const DWORD length = GetShortPathNameW(folder.c_str(), shortFolder.data(), DWORD(shortFolder.size()));
        if (length > 0 && length < shortFolder.size()) {
            shortFolder.resize(length);
            std::string shortAnsi;
            if (ToAnsi(shortFolder, shortAnsi)) ansi = shortAnsi;
        }
    }
    if (ansi.empty()) return ""; // a folder this program cannot name: never the current folder's
    return ansi + "navdata.txt.gz";
}
