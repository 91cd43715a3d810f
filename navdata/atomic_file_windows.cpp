// Atomic writes on Windows: a new file beside the target, flushed to the disk, then moved over the
// target in one step (MoveFileEx replaces an existing file, where rename would fail).
#include "atomic_file.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace {

std::runtime_error WriteError(const std::filesystem::path& path, const char* step) {
    return std::runtime_error(path.string() + ": " + step + " (Windows error " +
                              std::to_string(GetLastError()) + ")");
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path parent = path.parent_path();
    std::error_code created;
    if (!parent.empty()) std::filesystem::create_directories(parent, created);
    if (created)
        throw std::runtime_error(path.string() + ": cannot create its directory: " + created.message());

    std::random_device random;
    std::filesystem::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = path;
        temporary += ".tmp-" + std::to_string(random());
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) throw WriteError(path, "cannot create a temporary file");
    const auto fail = [&](const char* step) {
        const std::runtime_error error = WriteError(path, step);
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return error;
    };
    for (size_t written = 0; written < text.size();) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(text.size() - written, 1u << 30));
        if (!WriteFile(file, text.data() + written, chunk, &n, nullptr) || n == 0) throw fail("cannot write");
        written += n;
    }
    if (!FlushFileBuffers(file)) throw fail("cannot flush");
    if (!CloseHandle(file)) {
        const std::runtime_error error = WriteError(path, "cannot close");
        DeleteFileW(temporary.c_str());
        throw error;
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::runtime_error error = WriteError(path, "cannot move the temporary file into place");
        DeleteFileW(temporary.c_str());
        throw error;
    }
}
