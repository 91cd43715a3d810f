// What the commands of vemi-bench share: the options of every flight (scenario, library, data files,
// run directory, trace, surface), --follow and --record, the run directory of a command's own, and
// how a flight's outcome becomes the exit status.
#pragma once

#include "record/recorder.h"
#include "run/follow.h"
#include "run/run.h"
#include "scenario/scenario.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// One of the bench's own files, found from where the program is (program_paths.h); empty when the
// program cannot tell where it is, and so is every default made from it.
std::string Installed(const std::filesystem::path& file);

struct CommonOptions {
    std::string scenarioPath;
    std::string libraryPath;
    std::string assetDirectory;
    std::string navdataPath;
    std::string coastFile, riverFile; // empty: the installed map files (map files named by MapFile)
    std::string runDirectory;
    std::string tracePath;
    std::string follow; // --follow: flightgear[:PORT] or flightgear://HOST[:PORT], or empty
    std::string record; // --record: where the flight is recorded, or empty
    int32_t width = 220, height = 150, stride = 0;

    CommonOptions();
    // Adds the options to a command; its clip trace goes to traceDefault unless told.
    void AddTo(CLI::App& command, const std::string& traceDefault, bool scenarioRequired = true);
    // Throws when the program cannot tell where it is and an option that defaults to one of its own
    // files is not given: nothing is looked for in the current folder.
    const CommonOptions& Known() const;
    // The options of a flight, in defaultRunDirectory unless --run-dir names one.
    RunOptions ToRunOptions(const std::string& defaultRunDirectory) const;
};

CLI::Option* AddRecordOption(CLI::App& command, std::string& path);
CLI::Option* AddFollowOption(CLI::App& command, std::string& target);

// A run directory of the command's own, made new with an unpredictable name (so that no other user
// can prepare or share it), removed when the command ends.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

// The exit status of a flight: 1 after printing each host fault, else 0.
int Verdict(const RunResult& result);

// The simulator named by --follow, or the replay of a recorded scenario, or none.
std::unique_ptr<SimulatorFollower> StartFollowing(const std::string& target, const Scenario& scenario);

// With --record: the recorder, its file made at once, so that a path that cannot be written fails
// before the flight rather than after it. None without --record.
std::unique_ptr<FlightRecorder> OpenRecorder(const std::string& path, const Scenario& scenario,
                                             const SimulatorFollower* follower);
