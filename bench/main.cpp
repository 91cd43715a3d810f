// vemi-bench: loads the instrument as the simulator would and flies it over real navigation data.
//   vemi-bench render SCENARIO --out DIR    frames as PNG files and a contact sheet
//   vemi-bench fly SCENARIO [--json]        what a pilot would have seen, and the draw call's timing
//   vemi-bench golden SCENARIO --dir DIR    the last frame against a committed PNG (--update rewrites it)
//   vemi-bench serve [SCENARIO] [--port N] [--listen ADDRESS [--pair-control]]
//                                           the web cockpit on 127.0.0.1 (and paired devices on ADDRESS)
//   vemi-bench devices [revoke ID|all]      the paired devices; ending pairings
// fly and serve take --follow flightgear[:PORT] or flightgear://HOST[:PORT]: the aircraft is then a
// running FlightGear's.
// fly, render and serve take --record FILE: the flight recorded as it goes, to replay.
// The navdata extract is rebuilt by vemi-data navdata (tools/vemi-data).
#include "cockpit/cockpit.h"
#include "cockpit/pairing.h"
#include "commands/devices_command.h"
#include "program_paths.h"
#include "record/recorder.h"
#include "run/follow.h"
#include "run/run.h"
#include "scenario/scenario.h"
#include "surface/surface.h"
#include "world/world.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>

#include <pthread.h>
#include <unistd.h>

// The cockpit's page (bench/web/cockpit.html), embedded at build time.
extern const char CockpitPage[];

namespace fs = std::filesystem;

namespace {

// Where the bench finds its files unless told: found from where the program is (program_paths.h).
// Empty when the program cannot tell where it is, and so is every default made from it.
const fs::path& DataFolder() {
    static const fs::path folder = DataDirectory().value_or(fs::path());
    return folder;
}
std::string Installed(const fs::path& file) {
    return DataFolder().empty() ? std::string() : (DataFolder() / file).string();
}

// The full map file when there is one, else the bench's own small one of western Norway.
std::string DefaultMapFile(const std::string& name, const std::string& fallback) {
    const std::string full = Installed(fs::path("data") / name);
    return !full.empty() && fs::exists(full) ? full : Installed(fs::path("data") / fallback);
}

struct CommonOptions {
    std::string scenarioPath;
    std::string libraryPath = InstrumentLibraryPath().value_or(fs::path()).string();
    std::string assetDirectory = Installed("assets");
    std::string navdataPath = Installed("navdata.txt.gz");
    std::string coastFile, riverFile;
    std::string runDirectory;
    std::string tracePath;
    std::string follow; // --follow: flightgear[:PORT] or flightgear://HOST[:PORT], or empty
    std::string record; // --record: where the flight is recorded, or empty
    int32_t width = 220, height = 150, stride = 0;

    void AddTo(CLI::App& command, const std::string& traceDefault, bool scenarioRequired = true) {
        tracePath = traceDefault;
        CLI::Option* scenario = command.add_option("scenario", scenarioPath, "scenario file (JSON)");
        if (scenarioRequired) scenario->required();
        command.add_option("--library", libraryPath, "the instrument library")->capture_default_str();
        command.add_option("--assets", assetDirectory, "directory of the fonts, bitmaps and sound")
            ->capture_default_str();
        command.add_option("--navdata", navdataPath, "navdata extract")->capture_default_str();
        const std::string maps = Installed("data");
        command.add_option("--coast", coastFile,
                           "coastline map file (default: " + maps +
                               "/world_coast.dat, else the bench's own coast_west_norway.dat there)");
        command.add_option("--rivers", riverFile,
                           "river map file (default: " + maps +
                               "/rivers.dat, else the bench's own rivers_west_norway.dat there)");
        command.add_option("--run-dir", runDirectory, "run directory the instrument works in");
        command
            .add_option("--trace", tracePath,
                        "the instrument's clip trace: a file, - for standard output, or none")
            ->capture_default_str();
        command.add_option("--width", width, "surface width in pixels")
            ->check(CLI::Range(16, 4096))
            ->capture_default_str();
        command.add_option("--height", height, "surface height in pixels")
            ->check(CLI::Range(16, 4096))
            ->capture_default_str();
        command.add_option("--stride", stride, "pixels from one row to the next (default: the width)")
            ->check(CLI::Range(0, 8192));
    }

    // Throws when the program cannot tell where it is and an option that defaults to one of its own
    // files is not given: nothing is looked for in the current folder.
    const CommonOptions& Known() const {
        const std::string coast = !coastFile.empty() ? coastFile : DefaultMapFile("world_coast.dat", "coast_west_norway.dat");
        const std::string rivers = !riverFile.empty() ? riverFile : DefaultMapFile("rivers.dat", "rivers_west_norway.dat");
        for (const std::string* path : {&libraryPath, &assetDirectory, &navdataPath, &coast, &rivers})
            if (path->empty())
                throw std::runtime_error(std::string(UnknownProgramFolder) +
                                         ": give --library, --assets, --navdata, --coast and --rivers");
        return *this;
    }

    RunOptions ToRunOptions(const std::string& defaultRunDirectory) const {
        RunOptions options;
        options.libraryPath = libraryPath;
        options.assetDirectory = assetDirectory;
        options.runDirectory = runDirectory.empty() ? defaultRunDirectory : runDirectory;
        options.coastFile =
            !coastFile.empty() ? coastFile : DefaultMapFile("world_coast.dat", "coast_west_norway.dat");
        options.riverFile =
            !riverFile.empty() ? riverFile : DefaultMapFile("rivers.dat", "rivers_west_norway.dat");
        options.tracePath = tracePath == "none" ? "" : tracePath;
        options.width = width;
        options.height = height;
        options.stride = stride == 0 ? width : stride;
        if (options.stride < options.width) throw std::runtime_error("--stride: must be at least the width");
        if (!fs::exists(options.libraryPath))
            throw std::runtime_error(options.libraryPath +
                                     ": no instrument library here (give one with --library)");
        return options;
    }
};

CLI::Option* AddRecordOption(CLI::App& command, std::string& path) {
    return command.add_option("--record", path,
                              "record the flight to this file as it goes (every action, and the simulator's "
                              "data when following): fly, render and serve replay it");
}

CLI::Option* AddFollowOption(CLI::App& command, std::string& target) {
    return command
        .add_option("--follow", target,
                    "take the aircraft from a running simulator's property server: flightgear or "
                    "flightgear:PORT on this computer, flightgear://HOST[:PORT] on another (a host name, an "
                    "IPv4 address or an IPv6 address in brackets); port " +
                        std::to_string(DefaultFlightGearPort) + " unless given")
        ->check([](const std::string& value) {
            try {
                ParseFollowTarget(value);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        });
}

// A run directory of the command's own, made new with an unpredictable name (so that no other user
// can prepare or share it), removed when the command ends.
struct TemporaryDirectory {
    fs::path path;
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "vemi-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a run directory in " + fs::temp_directory_path().string() +
                                     ": " + std::strerror(errno));
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

int Verdict(const RunResult& result) {
    for (const std::string& fault : result.faults)
        std::fprintf(stderr, "vemi-bench: host fault: %s\n", fault.c_str());
    return result.faults.empty() ? 0 : 1;
}

std::string Hex(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFF);
    return text;
}

// The simulator named by --follow, or the replay of a recorded scenario, or none.
std::unique_ptr<SimulatorFollower> StartFollowing(const std::string& target, const Scenario& scenario) {
    if (scenario.recorded) {
        if (!target.empty())
            throw std::runtime_error(scenario.path + ": a recorded flight, replayed without --follow");
        if (!scenario.recorded->complete)
            std::fprintf(stderr, "vemi-bench: %s: %s\n", scenario.path.c_str(),
                         CutOffNote(*scenario.recorded).c_str());
        if (scenario.recorded->followed.empty()) return nullptr; // flown by the bench: its actions replay
        return std::make_unique<SimulatorFollower>(*scenario.recorded,
                                                   "the flight recorded in " + scenario.path);
    }
    if (target.empty()) return nullptr;
    const FollowTarget simulator = ParseFollowTarget(target);
    std::fprintf(stderr,
                 "vemi-bench: following FlightGear at %s (start it with --props=socket,bi,30,,%d,tcp; it "
                 "has no password: a trusted network only)\n",
                 simulator.Name().c_str(), simulator.port);
    return std::make_unique<SimulatorFollower>(simulator);
}

// With --record: the recorder, its file made at once, so that a path that cannot be written fails
// before the flight rather than after it.
std::unique_ptr<FlightRecorder> OpenRecorder(const std::string& path, const Scenario& scenario,
                                             const SimulatorFollower* follower) {
    if (path.empty()) return nullptr;
    const std::string absolute = fs::absolute(path).string(); // the flight works in its run directory
    auto recorder = std::make_unique<FlightRecorder>(absolute, scenario.text,
                                                     follower != nullptr ? follower->Status().source : "");
    std::fprintf(stderr, "vemi-bench: recording the flight to %s as it goes\n", absolute.c_str());
    return recorder;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end a flight as if it had no more frames, so that
// its recording and report are complete; a second one ends the program at once.
std::atomic<bool> StopRequested{false};

void EndFlightOnSignals() {
    struct sigaction action {};
    action.sa_handler = [](int) { StopRequested = true; };
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// What `fly --json` prints: the run's outcome, its timing and what the simulator gave.
nlohmann::ordered_json FlyJson(const RunResult& result, const std::optional<FollowStatus>& followed) {
    nlohmann::ordered_json out;
    out["frames"] = result.framesDrawn;
    out["frames_run"] = result.framesRun;
    out["sounds"] = nlohmann::json::array();
    for (const SoundPlayed& sound : result.sounds)
        out["sounds"].push_back({{"frame", sound.frame}, {"name", sound.name}});
    out["last_frame_texts"] = nlohmann::json::array();
    for (const TextDrawn& text : result.lastFrameTexts)
        out["last_frame_texts"].push_back(nlohmann::ordered_json{{"font", text.font},
                                                                 {"x", text.x},
                                                                 {"y", text.y},
                                                                 {"colour", Hex(text.colour)},
                                                                 {"text", text.text}});
    out["position"] = {{"lat", result.position.latitudeDeg}, {"lon", result.position.longitudeDeg}};
    out["heading_deg"] = result.headingDeg;
    out["draw_us"] = {{"median", result.drawMedianUs}, {"p99", result.drawP99Us}, {"max", result.drawMaxUs}};
    out["draw_max_frame"] = result.drawMaxFrame;
    out["frame_us"] = result.framePeriodUs;
    out["leg_readouts"] = result.legReadouts;
    out["waypoints_passed"] = result.waypointsPassed;
    out["plan"] = nlohmann::json::array();
    for (const Waypoint& waypoint : result.plan)
        out["plan"].push_back(nlohmann::ordered_json{{"ident", waypoint.name},
                                                     {"lat", waypoint.position.latitudeDeg},
                                                     {"lon", waypoint.position.longitudeDeg}});
    out["plan_source"] = result.planSource;
    out["radios"] = {{"nav_mhz", result.navMhz}, {"adf_khz", result.adfKhz}};
    out["unexpected_slot_calls"] = result.unexpectedSlotCalls;
    out["lists_not_released"] = result.listsNotReleased;
    out["memory_not_freed"] = result.memoryNotFreed;
    out["faults"] = result.faults;
    out["resident_kb"] = {{"after_warm_up", result.residentKbAfterWarmUp}, {"end", result.residentKbAtEnd}};
    if (followed) out["simulator"] = FollowJson(*followed);
    return out;
}

// What `fly` prints for a person: the events of the run, where it ended, its timing.
void PrintFly(const Scenario& scenario, const RunResult& result,
              const std::optional<FollowStatus>& followed) {
    const double period = result.framePeriodUs;
    std::printf("%s: %ld frames at %.0f fps (%.1f s simulated)\n", scenario.path.c_str(), result.framesRun,
                scenario.fps, double(result.framesRun) / scenario.fps);
    for (const RunEvent& event : result.events)
        std::printf("  frame %7ld  %8.1f s  %s\n", event.frame, event.seconds, event.text.c_str());
    std::printf("aircraft at the end: %.5f %.5f, heading %.0f true\n", result.position.latitudeDeg,
                result.position.longitudeDeg, result.headingDeg);
    std::printf("waypoints passed by the aircraft: %zu; arrival sounds played: %zu\n",
                result.waypointsPassed.size(), result.sounds.size());
    std::printf("frames drawn: %ld of %ld draw calls\n", result.framesDrawn, result.framesRun);
    std::printf("draw callback: median %.1f us, 99th percentile %.1f us, max %.1f us at frame %ld"
                " (%.2f%%, %.2f%%, %.2f%% of the %.0f us frame)\n",
                result.drawMedianUs, result.drawP99Us, result.drawMaxUs, result.drawMaxFrame,
                100 * result.drawMedianUs / period, 100 * result.drawP99Us / period,
                100 * result.drawMaxUs / period, period);
    std::printf("resident memory: %ld kB half-way (after warm-up), %ld kB at the end\n",
                result.residentKbAfterWarmUp, result.residentKbAtEnd);
    std::printf("unexpected service slot calls: %ld; lists not released: %zu\n", result.unexpectedSlotCalls,
                result.listsNotReleased);
    if (followed)
        std::printf("%s: %ld updates, %ld answers ignored, %ld connections; %s; %s\n",
                    followed->source.c_str(), followed->updates, followed->badAnswers, followed->connections,
                    followed->line.c_str(), followed->route.c_str());
}

int RunFly(const CommonOptions& common, bool json, double seconds) {
    Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    TemporaryDirectory temporary;
    RunOptions options = common.ToRunOptions(temporary.path.string());
    options.progress = true;
    options.stop = &StopRequested;
    const std::unique_ptr<SimulatorFollower> follower = StartFollowing(common.follow, scenario);
    if (follower != nullptr && follower->Live() && seconds > 0)
        scenario.frames = std::max(1L, std::lround(seconds * scenario.fps));
    EndFlightOnSignals();
    const RunResult result = RunScenario(scenario, world, options, {}, follower.get(),
                                         OpenRecorder(common.record, scenario, follower.get()));
    if (!result.recording.empty()) std::fprintf(stderr, "vemi-bench: %s\n", result.recording.c_str());
    const std::optional<FollowStatus> followed =
        follower != nullptr ? std::optional(follower->Status()) : std::nullopt;
    // Following, a run without a single sample showed nothing of the simulator: a failure.
    const auto verdict = [&] {
        if (!followed || followed->updates > 0) return Verdict(result);
        std::fprintf(stderr, "vemi-bench: no data from %s in %.1f s: %s\n", followed->source.c_str(),
                     double(result.framesRun) / scenario.fps,
                     followed->lastError.empty() ? "no answer" : followed->lastError.c_str());
        Verdict(result);
        return 1;
    };
    if (json)
        std::printf("%s\n", FlyJson(result, followed).dump(1).c_str());
    else
        PrintFly(scenario, result, followed);
    return verdict();
}

int RunRender(const CommonOptions& common, const std::string& outDirectoryGiven, long every, int32_t scale) {
    // Absolute: the frames are written while the instrument runs in its run directory.
    const std::string outDirectory = fs::absolute(outDirectoryGiven).string();
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    fs::create_directories(outDirectory);
    RunOptions options = common.ToRunOptions((fs::path(outDirectory) / "run").string());
    options.progress = true;
    if (every <= 0) every = std::max<long>(1, scenario.frames / 11);
    std::vector<Picture> tiles;
    std::vector<std::string> written;
    auto save = [&](long frame, const Surface& surface) {
        char name[64];
        std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
        const std::string path = (fs::path(outDirectory) / name).string();
        WritePng(path, Scaled(surface, scale));
        written.push_back(path);
        tiles.push_back(Scaled(surface, 2));
    };
    const std::unique_ptr<SimulatorFollower> replay = StartFollowing("", scenario);
    const RunResult result = RunScenario(
        scenario, world, options,
        [&](long frame, const Surface& surface) {
            if (frame % every == 0 || frame + 1 == scenario.frames) save(frame, surface);
        },
        replay.get(), OpenRecorder(common.record, scenario, replay.get()));
    if (!result.recording.empty()) std::fprintf(stderr, "vemi-bench: %s\n", result.recording.c_str());
    const std::string sheet = (fs::path(outDirectory) / "contact-sheet.png").string();
    WritePng(sheet, ContactSheet(tiles, 4, 6, 0x404040));
    std::fprintf(stderr, "vemi-bench: %zu frames written to %s (every %ld frames and the last, scaled %dx)\n",
                 written.size(), outDirectory.c_str(), every, scale);
    std::fprintf(stderr, "vemi-bench: contact sheet %s\n", sheet.c_str());
    return Verdict(result);
}

int RunGolden(const CommonOptions& common, const std::string& goldenDirectory,
              const std::string& actualDirectory, bool update) {
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    TemporaryDirectory temporary;
    RunOptions options = common.ToRunOptions(temporary.path.string());
    options.quiet = true;
    Picture last;
    const RunResult result = RunScenario(scenario, world, options, [&](long frame, const Surface& surface) {
        if (frame + 1 == scenario.frames) last = Scaled(surface, 1);
    });
    const std::string name = fs::path(common.scenarioPath).stem().string() + ".png";
    const fs::path golden = fs::path(goldenDirectory) / name;
    if (update) {
        fs::create_directories(goldenDirectory);
        WritePng(golden.string(), last);
        std::fprintf(stderr, "vemi-bench: golden frame written: %s\n", golden.c_str());
        return Verdict(result);
    }
    const Picture expected = ReadPng(golden.string());
    long differing = 0;
    long firstX = -1, firstY = -1;
    if (expected.width == last.width && expected.height == last.height) {
        for (size_t i = 0; i < last.pixels.size(); ++i)
            if (last.pixels[i] != expected.pixels[i] && differing++ == 0)
                firstX = long(i) % last.width, firstY = long(i) / last.width;
    }
    const bool same = expected.width == last.width && expected.height == last.height && differing == 0;
    if (!same) {
        fs::create_directories(actualDirectory);
        const fs::path actual = fs::path(actualDirectory) / name;
        WritePng(actual.string(), last);
        if (expected.width != last.width || expected.height != last.height)
            std::fprintf(stderr, "vemi-bench: %s: %dx%d, the frame is %dx%d\n", golden.c_str(),
                         expected.width, expected.height, last.width, last.height);
        else
            std::fprintf(stderr, "vemi-bench: %s: %ld pixels differ, the first at (%ld, %ld)\n",
                         golden.c_str(), differing, firstX, firstY);
        std::fprintf(stderr,
                     "vemi-bench: this frame is in %s; scripts/update-golden rewrites the golden frames\n",
                     actual.c_str());
        return 1;
    }
    std::fprintf(stderr, "vemi-bench: %s: identical\n", golden.c_str());
    return Verdict(result);
}

// The scenarios whose plan the cockpit loads by name: the bench's own and the one served.
std::map<std::string, std::string> CockpitScenarios(const std::string& served) {
    std::map<std::string, std::string> scenarios;
    for (const std::string& directory : {Installed("scenarios"), Installed("scenarios/golden")}) {
        if (directory.empty()) continue;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory, error))
            if (entry.path().extension() == ".json")
                scenarios.emplace(entry.path().stem().string(), entry.path().string());
    }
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
    for (const std::string& link : links)
        std::fprintf(stderr,
                     "vemi-bench: to pair a tablet or a second screen (one device) %s, open\n  %s\n%s", what,
                     link.c_str(), TerminalQrCode(link, isatty(STDERR_FILENO) != 0).c_str());
}

int RunServe(CommonOptions common, int port, const std::string& listen, bool pairControl,
             const std::string& recordings) {
    if (common.scenarioPath.empty()) common.scenarioPath = Installed("scenarios/demo-west-coast.json");
    if (common.scenarioPath.empty())
        throw std::runtime_error(std::string(UnknownProgramFolder) + ": give the scenario to serve");
    const Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    TemporaryDirectory temporary;
    const RunOptions options = common.ToRunOptions(temporary.path.string());
    CockpitOptions cockpitOptions;
    cockpitOptions.page = CockpitPage;
    cockpitOptions.assetDirectory = fs::absolute(common.assetDirectory).string();
    cockpitOptions.scenarios = CockpitScenarios(common.scenarioPath);
    cockpitOptions.servedScenario = fs::path(common.scenarioPath).stem().string();
    // Ctrl-C and SIGTERM are taken by this thread with sigwait; blocked before any thread starts, so
    // that none of the server's threads receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::unique_ptr<SimulatorFollower> follower = StartFollowing(common.follow, scenario);
    cockpitOptions.follower = follower.get();
    cockpitOptions.replay = scenario.recorded ? &*scenario.recorded : nullptr;
    std::unique_ptr<FlightRecorder> recorder = OpenRecorder(common.record, scenario, follower.get());
    cockpitOptions.scenarioText = scenario.text;
    cockpitOptions.recordings = fs::absolute(recordings).lexically_normal().string();
    Flight flight(FollowingSetup(SetupOf(scenario, world), follower.get()), world, options);
    cockpitOptions.schedule = SchedulePlayer(scenario);
    int bound = 0;
    const DeviceRole role = pairControl ? DeviceRole::Pilot : DeviceRole::Viewer;
    DeviceStore devices(listen.empty() ? "" : DefaultDeviceStorePath(), [](const std::string& warning) {
        std::fprintf(stderr, "vemi-bench: %s\n", warning.c_str());
    });
    Pairing pairing(devices, role, [&](const std::string& code) { ShowPairing(listen, bound, code, role); });
    if (!listen.empty()) cockpitOptions.pairing = &pairing;
    RunResult result;
    {
        Cockpit cockpit(flight, cockpitOptions);
        cockpit.Record(std::move(recorder));
        bound = cockpit.Bind(port, listen);
        cockpit.Start();
        std::fprintf(stderr, "vemi-bench: the cockpit is at http://127.0.0.1:%d/ (Ctrl-C stops it)\n", bound);
        std::fprintf(stderr, "vemi-bench: its Record button records to %s\n",
                     cockpitOptions.recordings.c_str());
        std::fprintf(stderr, "vemi-bench: at most %zu connections at once\n", cockpit.ConnectionCap());
        if (!listen.empty()) ShowPairing(listen, bound, pairing.Code(), role);
        int received = 0;
        sigwait(&signals, &received);
        std::fprintf(stderr, "vemi-bench: stopping\n");
        cockpit.Stop();
        if (!cockpit.RecordingLine().empty())
            std::fprintf(stderr, "vemi-bench: %s\n", cockpit.RecordingLine().c_str());
    }
    flight.Finish();
    result.faults = flight.Faults();
    return Verdict(result);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"vemi-bench: a host for the VEMI 415 instrument over real navigation data"};
    app.require_subcommand(1);
    // Every command's options at once: the manual page is made from it (help2man).
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");

    CommonOptions fly, render, golden;
    bool json = false;
    double seconds = 0;
    CLI::App* flyCommand =
        app.add_subcommand("fly", "Fly a scenario without pictures: what a pilot sees, and timing");
    fly.AddTo(*flyCommand, "none");
    flyCommand->add_flag("--json", json, "print one JSON object instead");
    CLI::Option* flyFollow = AddFollowOption(*flyCommand, fly.follow);
    AddRecordOption(*flyCommand, fly.record);
    flyCommand
        ->add_option("--seconds", seconds,
                     "with --follow: follow for this many seconds (default: the scenario's frames)")
        ->check(CLI::Range(0.1, 86400.0))
        ->needs(flyFollow);

    std::string outDirectory;
    long every = 0;
    int32_t scale = 4;
    CLI::App* renderCommand = app.add_subcommand("render", "Fly a scenario and write frames as PNG files");
    render.AddTo(*renderCommand, "-");
    renderCommand->add_option("--out", outDirectory, "directory for the pictures")->required();
    AddRecordOption(*renderCommand, render.record);
    renderCommand
        ->add_option("--every", every, "write every Nth frame (and the last; default: about a dozen)")
        ->check(CLI::Range(0L, 100000000L));
    renderCommand->add_option("--scale", scale, "pixels per instrument pixel")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();

    std::string goldenDirectory, actualDirectory = "golden-actual";
    bool update = false;
    CLI::App* goldenCommand =
        app.add_subcommand("golden", "Compare a scenario's last frame with its golden PNG");
    golden.AddTo(*goldenCommand, "none");
    goldenCommand->add_option("--dir", goldenDirectory, "directory of the golden frames")->required();
    goldenCommand->add_option("--actual", actualDirectory, "where a differing frame is written")
        ->capture_default_str();
    goldenCommand->add_flag("--update", update, "rewrite the golden frame");

    CommonOptions serve;
    int port = DefaultCockpitPort;
    CLI::App* serveCommand = app.add_subcommand(
        "serve",
        "The web cockpit on 127.0.0.1: fly the instrument live in a browser (default scenario: the demo)");
    serve.AddTo(*serveCommand, "none", false);
    serveCommand->add_option("--port", port, "TCP port on 127.0.0.1 (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    std::string listen;
    serveCommand->add_option("--listen", listen,
                             "also listen on this address (0.0.0.0: every one) at the same port, for paired "
                             "devices: a tablet beside the simulator");
    AddFollowOption(*serveCommand, serve.follow);
    AddRecordOption(*serveCommand, serve.record);
    std::string recordings = ".";
    serveCommand
        ->add_option("--recordings", recordings, "where the cockpit's Record button puts its recordings")
        ->capture_default_str();
    bool pairControl = false;
    serveCommand
        ->add_flag("--pair-control", pairControl,
                   "the pairing links give full control of the flight (default: viewers, who may "
                   "press the instrument's keys)")
        ->needs(serveCommand->get_option("--listen"));
    DevicesOptions devices;
    AddDevicesCommand(app, devices);

    CLI11_PARSE(app, argc, argv);
    try {
        if (flyCommand->parsed()) return RunFly(fly.Known(), json, seconds);
        if (renderCommand->parsed()) return RunRender(render.Known(), outDirectory, every, scale);
        if (goldenCommand->parsed()) return RunGolden(golden.Known(), goldenDirectory, actualDirectory, update);
        if (serveCommand->parsed()) return RunServe(serve.Known(), port, listen, pairControl, recordings);
        if (devices.command->parsed()) return RunDevices(devices);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vemi-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
