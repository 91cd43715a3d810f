// vemi-bench: loads the instrument as the simulator would and flies it over real navigation data.
//   vemi-bench render SCENARIO --out DIR    frames as PNG files and a contact sheet
//   vemi-bench fly SCENARIO [--json]        what a pilot would have seen, and the draw call's timing
//   vemi-bench golden SCENARIO --dir DIR    the last frame against a committed PNG (--update rewrites it)
//   vemi-bench serve [SCENARIO] [--port N] [--listen ADDRESS [--pair-control]]
//                                           the web cockpit on 127.0.0.1 (and paired devices on ADDRESS)
//   vemi-bench devices [revoke ID|all]      the paired devices; ending pairings
// fly and serve take --follow flightgear[:PORT] or flightgear://HOST[:PORT]: the aircraft is then a
// running FlightGear's. fly, render and serve take --record FILE: the flight recorded as it goes, to
// replay. Each command is in commands/; the navdata extract is rebuilt by vemi-data navdata.
#include "commands/devices_command.h"
#include "commands/fly_command.h"
#include "commands/golden_command.h"
#include "commands/render_command.h"
#include "commands/serve_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    CLI::App app{"vemi-bench: a host for the VEMI 415 instrument over real navigation data"};
    app.require_subcommand(1);
    // Every command's options at once: the manual page is made from it (help2man).
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    FlyOptions fly;
    AddFlyCommand(app, fly);
    RenderOptions render;
    AddRenderCommand(app, render);
    GoldenOptions golden;
    AddGoldenCommand(app, golden);
    ServeOptions serve;
    AddServeCommand(app, serve);
    DevicesOptions devices;
    AddDevicesCommand(app, devices);

    CLI11_PARSE(app, argc, argv);
    try {
        if (fly.command->parsed()) return RunFly(fly);
        if (render.command->parsed()) return RunRender(render);
        if (golden.command->parsed()) return RunGolden(golden);
        if (serve.command->parsed()) return RunServe(serve);
        if (devices.command->parsed()) return RunDevices(devices);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vemi-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
