/*
 * Prints the store of paired devices as a table, or removes entries from it and says how many.
 * AddDevicesCommand registers the options and keeps handles to the two commands; RunDevices,
 * called after parsing, asks the revoke handle whether it was given and takes the matching path on
 * the same default store. Each path reads the clock once, so that all devices are judged expired
 * against one moment.
 */
#include "commands/devices_command.h"

#include "cockpit/device_store.h"
#include "text_fields.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

std::string LocalTime(int64_t unixSeconds) {
    const std::time_t time = std::time_t(unixSeconds);
    std::tm local{};
    char text[32] = "?";
    // The "?" stays when the time cannot be converted, so the row is still printed. A four-digit
    // year gives 16 characters, the width of both time columns.
    if (localtime_r(&time, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

int ListDevices(const std::filesystem::path& file) {
    const std::vector<PairedDevice> devices = ReadDevices(file);
    if (devices.empty()) {
        std::printf("no paired devices (%s)\n", file.c_str());
        return 0;
    }
    const int64_t now = UnixNow();
    std::printf("%-8s  %-6s  %-16s  %-16s  %s\n", "ID", "ROLE", "PAIRED", "LAST SEEN", "DEVICE");
    for (const PairedDevice& device : devices) {
        const bool expired = Expired(device, now);
        std::printf("%-8s  %-6s  %-16s  %-16s  %s%s\n", device.id.c_str(), RoleName(device.role),
                    LocalTime(device.pairedAt).c_str(), LocalTime(device.lastSeen).c_str(),
                    Quoted(device.name, 60).c_str(), expired ? " (expired)" : "");
    }
    return 0;
}

// Ends the pairing of one device, or of all; expired pairings go too.
int RevokeDevices(const std::filesystem::path& file, const std::string& id) {
    size_t ended = 0;
    const int64_t now = UnixNow();
    ChangeDevices(file, [&](std::vector<PairedDevice>& devices) {
        const auto named = [&](const PairedDevice& device) { return id == "all" || device.id == id; };
        // Counted before the erase and by id alone. With two live pairings and an expired one,
        // "all" gives 3; the id of a live one gives 1, though the expired one goes too.
        ended = size_t(std::count_if(devices.begin(), devices.end(), named));
        std::erase_if(devices,
                      [&](const PairedDevice& device) { return named(device) || Expired(device, now); });
    });
    // On an empty store "all" is no failure: it prints "0 pairings ended" and gives 0.
    if (ended == 0 && id != "all") {
        std::fprintf(stderr, "vemi-bench: no paired device has the id %s (vemi-bench devices lists them)\n",
                     Quoted(id, 20).c_str());
        return 1;
    }
    std::printf("%zu pairing%s ended\n", ended, ended == 1 ? "" : "s");
    return 0;
}

} // namespace

void AddDevicesCommand(CLI::App& app, DevicesOptions& options) {
    options.command = app.add_subcommand(
        "devices", "The devices paired with the web cockpit (serve --listen): list them, or end pairings");
    options.revoke = options.command->add_subcommand(
        "revoke", "End a device's pairing at once, also in a running serve: it must pair again");
    options.revoke->add_option("ID", options.revokeId, "the device's id (from vemi-bench devices), or all")
        ->required();
}

int RunDevices(const DevicesOptions& options) {
    const std::filesystem::path file = DefaultDeviceStorePath();
    if (options.revoke->parsed()) return RevokeDevices(file, options.revokeId);
    return ListDevices(file);
}
