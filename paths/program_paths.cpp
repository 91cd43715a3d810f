#include "program_paths.h"

namespace fs = std::filesystem;

std::optional<fs::path> ProgramDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // A relative answer would be read against the current folder: no place either.
    if (error || !self.is_absolute()) return std::nullopt;
    return self.parent_path();
}

std::optional<fs::path> DataDirectory() {
    const std::optional<fs::path> program = ProgramDirectory();
    if (!program) return std::nullopt;
    return (*program / ".." / "share" / "vemi415").lexically_normal();
}

std::optional<fs::path> InstrumentLibraryPath() {
    const std::optional<fs::path> program = ProgramDirectory();
    if (!program) return std::nullopt;
    const fs::path beside = *program / "libvemi415.so";
    std::error_code error;
    if (fs::exists(beside, error)) return beside;
    return (*program / ".." / "lib" / "vemi415" / "libvemi415.so").lexically_normal();
}
