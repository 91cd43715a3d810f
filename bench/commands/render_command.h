// vemi-bench render SCENARIO --out DIR [--every N] [--scale S] [--record FILE]: flies a scenario and
// writes every Nth frame and the last as PNG files, and a contact sheet of them.
#pragma once

#include "commands/command_options.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

struct RenderOptions {
    CLI::App* command = nullptr;
    CommonOptions common;
    std::string outDirectory;
    long every = 0; // 0: about a dozen frames
    int32_t scale = 4;
};

void AddRenderCommand(CLI::App& app, RenderOptions& options);
// The exit status: 1 on a host fault.
int RunRender(const RenderOptions& options);
