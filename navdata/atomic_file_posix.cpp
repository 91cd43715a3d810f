#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error WriteError(const std::filesystem::path& path, const char* step, int error) {
    return std::runtime_error(path.string() + ": " + step + ": " + std::strerror(error));
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path parent = path.parent_path();
    std::error_code created;
    if (!parent.empty()) std::filesystem::create_directories(parent, created);
    if (created) throw WriteError(path, "cannot create its directory", created.value());

    std::string temporary = path.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw WriteError(path, "cannot create a temporary file", errno);
    const auto fail = [&](const char* step) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return WriteError(path, step, error);
    };
    // mkstemp makes the file private; an output file gets the usual permissions.
    if (::fchmod(fd, 0644) != 0) throw fail("cannot set permissions");
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw fail("cannot write");
        written += size_t(n);
    }
    if (::fsync(fd) != 0) throw fail("cannot flush");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw WriteError(path, "cannot close", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw WriteError(path, "cannot rename the temporary file into place", error);
    }
}
