// What a flight needs of the process's files: the directory the instrument runs in (the map files
// it opens in data/, the saved situation it reads its flight plan from), the working directory while
// it runs there, and where its clip trace goes.
#pragma once

#include "plan_point.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

class RunDirectory {
public:
    // Makes the directory (kept as an absolute path) with data/ and saved simulations/, and copies the
    // map files in; an empty source leaves that file out.
    RunDirectory(const std::string& path, const std::string& coastFile, const std::string& riverFile);

    const std::string& Path() const { return path_; }
    // The plan as the saved situation, written atomically with the host's longitude form; an empty
    // plan removes the file (the instrument shows "NO FPL").
    void WritePlan(const std::vector<PlanPoint>& plan, bool signedLongitudes) const;

private:
    std::string path_;
};

// Sends the process's standard output (the instrument's clip trace) to a file or nowhere for as long
// as it lives; "-" leaves it alone.
class TraceRedirect {
public:
    explicit TraceRedirect(const std::string& path) {
        if (path == "-") return;
        std::fflush(stdout);
        const int target =
            open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (target < 0) throw std::runtime_error(path + ": cannot create the trace file");
        saved_ = dup(STDOUT_FILENO);
        dup2(target, STDOUT_FILENO);
        close(target);
    }
    ~TraceRedirect() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    TraceRedirect(const TraceRedirect&) = delete;
    TraceRedirect& operator=(const TraceRedirect&) = delete;

private:
    int saved_ = -1;
};

// Goes into a directory and back out again.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};
