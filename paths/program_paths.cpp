#include "program_paths.h"

namespace fs = std::filesystem;

fs::path ProgramDirectory() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

fs::path DataDirectory() {
    return (ProgramDirectory() / ".." / "share" / "vemi415").lexically_normal();
}

fs::path InstrumentLibraryPath() {
    const fs::path program = ProgramDirectory();
    const fs::path beside = program / "libvemi415.so";
    if (fs::exists(beside)) return beside;
    return (program / ".." / "lib" / "vemi415" / "libvemi415.so").lexically_normal();
}
