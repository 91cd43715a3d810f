// Writing an output file so that readers never see half of it: the text goes to a temporary file in
// the same directory, which then replaces the target by a rename.
#pragma once

#include <filesystem>
#include <string_view>

// Writes text to path through a temporary file and a rename; creates the parent directory when it is
// missing. A new file gets the mode a plain write would give it (0666 less the umask); a file replaced
// keeps its mode. Throws std::runtime_error naming the path when any step fails; the target is then left as
// it was and no temporary file remains.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view text);
