// vemi-bench serve [SCENARIO] [--port N] [--listen ADDRESS [--pair-control]] [--follow ...]
// [--record FILE] [--recordings DIR]: the web cockpit on 127.0.0.1 (and paired devices on ADDRESS),
// until Ctrl-C, SIGTERM or SIGHUP.
#pragma once

#include "commands/command_options.h"

#include <CLI/CLI.hpp>

#include <string>

struct ServeOptions {
    CLI::App* command = nullptr;
    CommonOptions common; // no scenario: the demo
    int port = 0;
    std::string listen;           // the devices' address, or empty
    bool pairControl = false;     // pairing links give full control
    std::string recordings = "."; // where the Record button puts its recordings
};

void AddServeCommand(CLI::App& app, ServeOptions& options);
// The exit status once stopped: 1 on a host fault.
int RunServe(const ServeOptions& options);
