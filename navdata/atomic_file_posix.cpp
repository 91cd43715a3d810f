#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error WriteError(const std::filesystem::path& path, const char* step, int error) {
    return std::runtime_error(path.string() + ": " + step + ": " + std::strerror(error));
}

// A new file beside path with the mode a plain write would give it (0666 less the umask, which open
// applies), under a name no other file has; its descriptor, and its name in `temporary`. -1 (errno set)
// on failure.
int CreateTemporary(const std::filesystem::path& path, std::string& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", random(), random());
        temporary = path.string() + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path parent = path.parent_path();
    std::error_code created;
    if (!parent.empty()) std::filesystem::create_directories(parent, created);
    if (created) throw WriteError(path, "cannot create its directory", created.value());

    std::string temporary;
    const int fd = CreateTemporary(path, temporary);
    if (fd < 0) throw WriteError(path, "cannot create a temporary file", errno);
    const auto fail = [&](const char* step) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return WriteError(path, step, error);
    };
    // A file replaced keeps its mode (a private file stays private).
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
        throw fail("cannot keep the permissions of the file it replaces");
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
