// vemi-bench fly SCENARIO [--json] [--follow ...] [--seconds N] [--record FILE]: flies a scenario
// without pictures and prints what a pilot would have seen, the draw call's timing and memory.
#pragma once

#include "commands/command_options.h"

#include <CLI/CLI.hpp>

struct FlyOptions {
    CLI::App* command = nullptr;
    CommonOptions common;
    bool json = false;  // one JSON object instead of the report for people
    double seconds = 0; // following: for this long (0: the scenario's frames)
};

void AddFlyCommand(CLI::App& app, FlyOptions& options);
// The exit status: 1 on a host fault, or when following gave not one sample.
int RunFly(const FlyOptions& options);
