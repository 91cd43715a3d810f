// vemi-bench golden SCENARIO --dir DIR [--actual DIR] [--update]: the scenario's last frame against
// its committed PNG, pixel for pixel; --update rewrites the PNG.
#pragma once

#include "commands/command_options.h"

#include <CLI/CLI.hpp>

#include <string>

struct GoldenOptions {
    CLI::App* command = nullptr;
    CommonOptions common;
    std::string goldenDirectory;
    std::string actualDirectory = "golden-actual"; // where a differing frame is written
    bool update = false;
};

void AddGoldenCommand(CLI::App& app, GoldenOptions& options);
// The exit status: 1 when the frame differs or on a host fault.
int RunGolden(const GoldenOptions& options);
