#include "gmt_source.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string Degrees(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string RegionArgument(const Region& region) {
    return "-R" + Degrees(region.west) + "/" + Degrees(region.east) + "/" + Degrees(region.south) + "/" +
           Degrees(region.north);
}

struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemi-data-gmt-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(std::string("cannot make a temporary directory: ") +
                                     std::strerror(errno));
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

// Runs gmt with the arguments and returns what it printed on standard output, with its exit status.
std::string RunCapturing(const std::vector<std::string>& arguments, int& status) {
    std::vector<std::string> command{"gmt"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // GMT keeps its history file in GMT_TMPDIR, or else in the current directory: give it a directory
    // of its own, removed afterwards.
    const TemporaryDirectory gmtDirectory;
    std::vector<std::string> environment{"GMT_TMPDIR=" + gmtDirectory.path.string()};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "GMT_TMPDIR=", 11) != 0) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "gmt", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error(std::string("cannot run gmt (") + std::strerror(spawned) +
                                 "): install the Debian packages gmt, gmt-gshhg-low and gmt-gshhg-high");
    }
    std::string output;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

std::string CommandText(const std::vector<std::string>& arguments) {
    std::string text = "gmt";
    for (const std::string& argument : arguments)
        text += " " + argument;
    return text;
}

} // namespace

char ResolutionLetter(Resolution resolution) {
    switch (resolution) {
    case Resolution::Crude:
        return 'c';
    case Resolution::Low:
        return 'l';
    case Resolution::Intermediate:
        return 'i';
    case Resolution::High:
        return 'h';
    case Resolution::Full:
        return 'f';
    }
    return 'l';
}

Region ParseRegion(const std::string& text) {
    double values[4];
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos == end || *pos != '/')
                throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
            ++pos;
        }
        const auto result = std::from_chars(pos, end, values[i]);
        if (result.ec != std::errc() || !std::isfinite(values[i]))
            throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
        pos = result.ptr;
    }
    if (pos != end) throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
    const Region region{values[0], values[1], values[2], values[3]};
    if (!(region.west >= -180 && region.west < region.east && region.east <= 180))
        throw std::invalid_argument("need -180 <= WEST < EAST <= 180");
    if (!(region.south >= -90 && region.south < region.north && region.north <= 90))
        throw std::invalid_argument("need -90 <= SOUTH < NORTH <= 90");
    return region;
}

std::vector<std::string> CoastArguments(Resolution resolution, const Region& region, int maxLevel,
                                        double minAreaKm2) {
    return {"coast",
            RegionArgument(region),
            std::string("-D") + ResolutionLetter(resolution),
            "-A" + Degrees(minAreaKm2) + "/0/" + std::to_string(maxLevel),
            "-W",
            "-M"};
}

std::vector<std::string> RiverArguments(Resolution resolution, const Region& region,
                                        const std::vector<int>& classes) {
    std::vector<std::string> arguments{"coast", RegionArgument(region),
                                       std::string("-D") + ResolutionLetter(resolution)};
    for (const int riverClass : classes)
        arguments.push_back("-I" + std::to_string(riverClass));
    arguments.push_back("-M");
    return arguments;
}

std::vector<Polyline> RunGmt(const std::vector<std::string>& arguments) {
    int status = 0;
    std::istringstream output(RunCapturing(arguments, status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(CommandText(arguments) + " failed" +
                                 (WIFEXITED(status)
                                      ? " with exit status " + std::to_string(WEXITSTATUS(status))
                                      : std::string(" (killed by a signal)")) +
                                 (WIFEXITED(status) && WEXITSTATUS(status) == 127
                                      ? ": install the Debian packages gmt, gmt-gshhg-low and gmt-gshhg-high"
                                      : ""));
    return ReadGmtSegments(output, CommandText(arguments));
}

std::string GmtVersion() {
    try {
        int status = 0;
        std::string version = RunCapturing({"--version"}, status);
        while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
            version.pop_back();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? version : "";
    } catch (const std::runtime_error&) {
        return "";
    }
}
