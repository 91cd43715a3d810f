/*
 * Turns the command line into what a run needs: paths and surface sizes, a simulator to follow, a
 * file to record to and a temporary run directory. CommonOptions starts with the installed
 * defaults, AddTo binds its fields to the command's options, and after parsing Known checks that
 * the paths are known and ToRunOptions resolves them. An empty string stands for "not known" or
 * "not given" throughout. StartFollowing and OpenRecorder likewise return null when there is
 * nothing to follow or record.
 */
#include "commands/command_options.h"

#include "program_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Looked up on the first call and kept; an empty path means that the folder was not found.
const fs::path& DataFolder() {
    static const fs::path folder = DataDirectory().value_or(fs::path());
    return folder;
}

// The map file given, else the full one when there is one, else the bench's own small one of western
// Norway.
std::string MapFile(const std::string& given, const std::string& name, const std::string& fallback) {
    // A file the user names is taken as it is, without a look at whether it exists, so a mistyped
    // name is not silently replaced by an installed map.
    if (!given.empty()) return given;
    const std::string full = Installed(fs::path("data") / name);
    return !full.empty() && fs::exists(full) ? full : Installed(fs::path("data") / fallback);
}

} // namespace

// Returns "" when the data folder is unknown. Joining to the empty path would instead give a
// relative name such as "assets", looked for in the working directory, and Known could not tell
// that anything was missing.
std::string Installed(const fs::path& file) {
    return DataFolder().empty() ? std::string() : (DataFolder() / file).string();
}

// Does not throw when a default is unknown: the options may still supply the path, and Known
// checks afterwards.
CommonOptions::CommonOptions()
    : libraryPath(InstrumentLibraryPath().value_or(fs::path()).string()), assetDirectory(Installed("assets")),
      navdataPath(Installed("navdata.txt.gz")) {}

// The options write straight into this object's fields, so it must stay in place until the command
// line has been parsed.
void CommonOptions::AddTo(CLI::App& command, const std::string& traceDefault, bool scenarioRequired) {
    // Set before the option is added, because capture_default_str copies the value at that moment
    // into the help text.
    tracePath = traceDefault;
    CLI::Option* scenario = command.add_option("scenario", scenarioPath, "scenario file (JSON)");
    if (scenarioRequired) scenario->required();
    command.add_option("--library", libraryPath, "the instrument library")->capture_default_str();
    command.add_option("--assets", assetDirectory, "directory of the fonts, bitmaps and sound")
        ->capture_default_str();
    command.add_option("--navdata", navdataPath, "navdata extract")->capture_default_str();
    // The two map fields stay empty unless given, so their defaults are spelled out in the help
    // text; MapFile chooses the file when it is needed.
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
    // 0 stands for "same as the width". A stride below the width passes this check, as the width
    // may not be parsed yet; ToRunOptions refuses it.
    command.add_option("--stride", stride, "pixels from one row to the next (default: the width)")
        ->check(CLI::Range(0, 8192));
}

// Call after parsing. Returns the object itself, so that ToRunOptions can be called on the result.
const CommonOptions& CommonOptions::Known() const {
    const std::string coast = MapFile(coastFile, "world_coast.dat", "coast_west_norway.dat");
    const std::string rivers = MapFile(riverFile, "rivers.dat", "rivers_west_norway.dat");
    // Tests for unknown paths, not for missing files, and names the five options together, since
    // one unknown data folder leaves several of them empty.
    for (const std::string* path : {&libraryPath, &assetDirectory, &navdataPath, &coast, &rivers})
        if (path->empty())
            throw std::runtime_error(std::string(UnknownProgramFolder) +
                                     ": give --library, --assets, --navdata, --coast and --rivers");
    return *this;
}

RunOptions CommonOptions::ToRunOptions(const std::string& defaultRunDirectory) const {
    RunOptions options;
    options.libraryPath = libraryPath;
    options.assetDirectory = assetDirectory;
    options.runDirectory = runDirectory.empty() ? defaultRunDirectory : runDirectory;
    options.coastFile = MapFile(coastFile, "world_coast.dat", "coast_west_norway.dat");
    options.riverFile = MapFile(riverFile, "rivers.dat", "rivers_west_norway.dat");
    // "none" becomes the empty path; "-" is passed on unchanged.
    options.tracePath = tracePath == "none" ? "" : tracePath;
    options.width = width;
    options.height = height;
    // With a width of 800, stride 0 becomes 800, 1024 leaves 224 unused pixels at the end of each
    // row, and 640 is refused by the next line.
    options.stride = stride == 0 ? width : stride;
    if (options.stride < options.width) throw std::runtime_error("--stride: must be at least the width");
    if (!fs::exists(options.libraryPath))
        throw std::runtime_error(options.libraryPath +
                                 ": no instrument library here (give one with --library)");
    return options;
}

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
            // Parsed only for the error, so that a bad target is reported with the command line;
            // StartFollowing parses it again for use. To CLI11 an empty string from a check means
            // valid, and other text is the error message.
            try {
                ParseFollowTarget(value);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        });
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "vemi-bench-XXXXXX").string();
    // mkdtemp creates the directory and writes its name over the X's in place, so it needs the
    // string's own writable buffer; pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a run directory in " + fs::temp_directory_path().string() +
                                 ": " + std::strerror(errno));
    path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Gives the command's exit status: 0 for a run without faults, 1 otherwise, after printing each
// fault.
int Verdict(const RunResult& result) {
    for (const std::string& fault : result.faults)
        std::fprintf(stderr, "vemi-bench: host fault: %s\n", fault.c_str());
    return result.faults.empty() ? 0 : 1;
}

// Null means that the bench flies the scenario itself. A recorded flight is looked at first,
// because its data takes the place of a live simulator and the two cannot be combined.
std::unique_ptr<SimulatorFollower> StartFollowing(const std::string& target, const Scenario& scenario) {
    if (scenario.recorded) {
        if (!target.empty())
            throw std::runtime_error(scenario.path + ": a recorded flight, replayed without --follow");
        // A recording that was cut off is still replayed; the user is only told.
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

std::unique_ptr<FlightRecorder> OpenRecorder(const std::string& path, const Scenario& scenario,
                                             const SimulatorFollower* follower) {
    if (path.empty()) return nullptr;
    const std::string absolute = fs::absolute(path).string(); // the flight works in its run directory
    // `follower` may be null, as StartFollowing returns it; the recording then gets an empty
    // source.
    auto recorder = std::make_unique<FlightRecorder>(absolute, scenario.text,
                                                     follower != nullptr ? follower->Status().source : "");
    std::fprintf(stderr, "vemi-bench: recording the flight to %s as it goes\n", absolute.c_str());
    return recorder;
}
