// vemi-bench devices: the devices paired with the web cockpit (serve --listen), and ending pairings.
//   vemi-bench devices               lists them: id, role, when paired, when last seen, the browser
//   vemi-bench devices revoke ID|all ends one pairing, or all, at once (also in a running serve)
#pragma once

#include <CLI/CLI.hpp>

#include <string>

struct DevicesOptions {
    CLI::App* command = nullptr;
    CLI::App* revoke = nullptr;
    std::string revokeId; // a device's id, or "all"
};

// Adds the command and its `revoke` subcommand to the program's.
void AddDevicesCommand(CLI::App& app, DevicesOptions& options);
// Runs it (after parsing); the exit status. Throws std::runtime_error when the store cannot be used.
int RunDevices(const DevicesOptions& options);
