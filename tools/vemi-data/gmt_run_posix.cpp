// Running gmt (POSIX): a child process whose standard output is read through a pipe.
#include "gmt_source.h"

#include <cerrno>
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
