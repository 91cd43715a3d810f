/*
 * Serves one flight to browsers until a stop signal arrives. RunServe blocks those signals, builds
 * the follower, recorder, flight and pairing, and puts the cockpit on top of them;
 * ServeUntilStopped then binds, starts, waits and stops it. The bound port is a variable of
 * RunServe, because the pairing callback needs it as well. When the cockpit is gone the flight is
 * finished, and its faults become the exit status.
 */
#include "commands/serve_command.h"

#include "cockpit/cockpit.h"
#include "cockpit/pairing.h"
#include "program_paths.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <pthread.h>
#include <unistd.h>

// The cockpit's page (bench/web/cockpit.html), embedded at build time.
extern const char CockpitPage[];

namespace fs = std::filesystem;

namespace {

// The scenarios whose plan the cockpit loads by name: the bench's own and the one served.
std::map<std::string, std::string> CockpitScenarios(const std::string& served) {
    std::map<std::string, std::string> scenarios;
    for (const std::string& directory : {Installed("scenarios"), Installed("scenarios/golden")}) {
        if (directory.empty()) continue;
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception. emplace keeps the entry already there, so a name found in scenarios wins over
        // the same name in scenarios/golden.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory, error))
            if (entry.path().extension() == ".json")
                scenarios.emplace(entry.path().stem().string(), entry.path().string());
    }
    // Assignment replaces where emplace would not: the served scenario takes its name even from an
    // installed one.
    scenarios[fs::path(served).stem().string()] = fs::absolute(served).string();
    return scenarios;
}

// The pairing links for the next device, each with its QR code, on standard error.
void ShowPairing(const std::string& address, int port, const std::string& code, DeviceRole role) {
    const std::vector<std::string> links = PairingLinks(address, port, code);
    if (links.empty())
        std::fprintf(stderr, "vemi-bench: this machine has no address but loopback to pair a device on\n");
    const char* what = role == DeviceRole::Pilot
                           ? "with full control of the flight"
                           : "as a viewer (screen, read-outs and the instrument's keys)";
    // With no links this loop prints nothing, and the line above is all that is shown. isatty
    // tells the QR code's maker whether standard error is a terminal or goes to a file or pipe.
    for (const std::string& link : links)
        std::fprintf(stderr,
                     "vemi-bench: to pair a tablet or a second screen (one device) %s, open\n  %s\n%s", what,
                     link.c_str(), TerminalQrCode(link, isatty(STDERR_FILENO) != 0).c_str());
}

// Ctrl-C, SIGTERM and SIGHUP, to be taken by this thread with sigwait: blocked before any thread
// starts, so that none of the server's threads receives them.
sigset_t BlockStopSignals() {
    // A new thread inherits the mask of the thread that starts it. sigwait needs the signals
    // blocked too: otherwise one could take its default action and end the process before the
    // cockpit is stopped.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The cockpit's settings that come from the command line and the scenario.
CockpitOptions CockpitOptionsFor(const ServeOptions& serve, const CommonOptions& common,
                                 const Scenario& scenario) {
    CockpitOptions options;
    options.page = CockpitPage;
    // Absolute, like the other paths below, so that it holds whatever the current folder is when
    // it is used.
    options.assetDirectory = fs::absolute(common.assetDirectory).string();
    options.scenarios = CockpitScenarios(common.scenarioPath);
    options.servedScenario = fs::path(common.scenarioPath).stem().string();
    // A pointer into the scenario, not a copy: the scenario must outlive these options and the
    // cockpit made from them.
    options.replay = scenario.recorded ? &*scenario.recorded : nullptr;
    options.scenarioText = scenario.text;
    // Normalising tidies the text without looking at the disk: /a/x/../b becomes /a/b.
    options.recordings = fs::absolute(serve.recordings).lexically_normal().string();
    options.schedule = SchedulePlayer(scenario);
    return options;
}

// Serves the flight until a stop signal; then ends the cockpit and says where its recording went.
void ServeUntilStopped(Cockpit& cockpit, const ServeOptions& serve, const std::string& recordings,
                       const Pairing& pairing, DeviceRole role, int& bound, sigset_t signals) {
    // With --port 0 the real port is known only after binding. It is stored in the caller's
    // variable before the cockpit starts, so that pairing links shown later carry it.
    bound = cockpit.Bind(serve.port, serve.listen);
    cockpit.Start();
    std::fprintf(stderr, "vemi-bench: the cockpit is at http://127.0.0.1:%d/ (Ctrl-C stops it)\n", bound);
    std::fprintf(stderr, "vemi-bench: its Record button records to %s\n", recordings.c_str());
    std::fprintf(stderr, "vemi-bench: at most %zu connections at once\n", cockpit.ConnectionCap());
    if (!serve.listen.empty()) ShowPairing(serve.listen, bound, pairing.Code(), role);
    int received = 0;
    // This thread sleeps here while the cockpit serves. sigwait takes the signal without running a
    // handler, so the shutdown below is ordinary code and may lock, print and write files.
    sigwait(&signals, &received);
    std::fprintf(stderr, "vemi-bench: stopping\n");
    cockpit.Stop();
    if (!cockpit.RecordingLine().empty())
        std::fprintf(stderr, "vemi-bench: %s\n", cockpit.RecordingLine().c_str());
}

} // namespace

void AddServeCommand(CLI::App& app, ServeOptions& options) {
    // Set before the option is added, because capture_default_str copies the value for the help
    // text at that moment.
    options.port = DefaultCockpitPort;
    CLI::App& command = *(options.command = app.add_subcommand(
                              "serve", "The web cockpit on 127.0.0.1: fly the instrument live in a browser "
                                       "(default scenario: the demo)"));
    // The scenario is not required here; RunServe fills in the demo.
    options.common.AddTo(command, "none", false);
    command.add_option("--port", options.port, "TCP port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    CLI::Option* listen = command.add_option("--listen", options.listen,
                                             "also listen on this address (0.0.0.0: every one) at the same "
                                             "port, for paired devices: a tablet beside the simulator");
    AddFollowOption(command, options.common.follow);
    AddRecordOption(command, options.common.record);
    command
        .add_option("--recordings", options.recordings,
                    "where the cockpit's Record button puts its recordings")
        ->capture_default_str();
    // Without --listen no pairing is offered, so the parser refuses this flag alone.
    command
        .add_flag("--pair-control", options.pairControl,
                  "the pairing links give full control of the flight (default: viewers, who may press the "
                  "instrument's keys)")
        ->needs(listen);
}

int RunServe(const ServeOptions& serve) {
    // A copy, because the scenario path may be filled in below. Installed can also give an empty
    // path, hence the second test before anything is read.
    CommonOptions common = serve.common.Known();
    if (common.scenarioPath.empty()) common.scenarioPath = Installed("scenarios/demo-west-coast.json");
    if (common.scenarioPath.empty())
        throw std::runtime_error(std::string(UnknownProgramFolder) + ": give the scenario to serve");
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    TemporaryDirectory temporary;
    const RunOptions options = common.ToRunOptions(temporary.path.string());
    CockpitOptions cockpitOptions = CockpitOptionsFor(serve, common, scenario);
    // Must come before the follower, recorder and cockpit are made: a thread started earlier would
    // have the signals unblocked and could receive them in place of sigwait.
    const sigset_t signals = BlockStopSignals();

    const std::unique_ptr<SimulatorFollower> follower = StartFollowing(common.follow, scenario);
    cockpitOptions.follower = follower.get();
    std::unique_ptr<FlightRecorder> recorder = OpenRecorder(common.record, scenario, follower.get());
    Flight flight(FollowingSetup(SetupOf(scenario, world), follower.get()), world, options);
    int bound = 0;
    const DeviceRole role = serve.pairControl ? DeviceRole::Pilot : DeviceRole::Viewer;
    // Without --listen the store is given an empty path instead of the default file, and the
    // cockpit is given no pairing.
    DeviceStore devices(serve.listen.empty() ? "" : DefaultDeviceStorePath(), [](const std::string& warning) {
        std::fprintf(stderr, "vemi-bench: %s\n", warning.c_str());
    });
    // The callback holds bound by reference: it is 0 at this point, and a copy would put port 0 in
    // every later link.
    Pairing pairing(devices, role,
                    [&](const std::string& code) { ShowPairing(serve.listen, bound, code, role); });
    if (!serve.listen.empty()) cockpitOptions.pairing = &pairing;
    {
        // The block destroys the cockpit before the flight is finished, and while the flight,
        // follower and pairing that it was given still exist.
        Cockpit cockpit(flight, cockpitOptions);
        // The recorder is handed over here, before the cockpit starts; it is null without
        // --record.
        cockpit.Record(std::move(recorder));
        ServeUntilStopped(cockpit, serve, cockpitOptions.recordings, pairing, role, bound, signals);
    }
    flight.Finish();
    // No RunScenario call gives a result here, so one is made with just the faults, which are what
    // Verdict prints and judges.
    RunResult result;
    result.faults = flight.Faults();
    return Verdict(result);
}
