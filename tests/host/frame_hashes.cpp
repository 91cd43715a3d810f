// Flies one scripted run through the recording host and prints one line per step: a hash of the
// surface's pixels (stride padding included) and a hash of the service calls the step made. The run
// moves the aircraft, turns it, clicks every bezel zone through all six ranges, switches the power
// and the data request off and on, and resets. Two builds of the instrument that compute alike print
// the same text, so the 32-bit Windows build compares its output under Wine with the native one;
// the instrument's own trace lines on standard output are part of that text.
//
//   vemi415_frame_hashes [--calls] [LIBRARY]
//   vemi415_frame_hashes --installed [--calls] LIBRARY
//   vemi415_frame_hashes --compare REFERENCE OUTPUT [UPDATE_TARGET]
//
// --calls prints every call after its step's line. That output, committed as frame_reference.txt,
// is what every build must draw: --compare reads a reference and a run's output, and when they
// differ prints the first step that differs as each showed it (and the target that rewrites the
// reference), and fails. The run writes its own map data files (data/) and flight plan ("saved
// simulations") into the current directory before it loads the library.
//
// --installed flies over what a pilot installed instead: the current directory is the simulator's
// working directory, with the map files data/world_coast.dat and data/rivers.dat and the plan
// "saved simulations/vemi_fpl.sit" as found there (each named first with its size and hash). The
// aircraft flies the plan from its first waypoint to its last with the coastlines, the rivers and
// the plan switched on by bezel clicks, at ranges from 0.625 out to 5, and each step's line also counts
// the coast, river, leg and waypoint-marker pixels of the frame.
#include "recording_host.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int32_t Frames = 90;

// FNV-1a, 64 bits.
struct Hash {
    uint64_t value = 0xcbf29ce484222325u;
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3u;
    }
};

uint64_t PixelHash(const TestSurface& surface) {
    Hash hash;
    for (uint32_t pixel : surface.pixels) {
        const uint8_t bytes[] = {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16),
                                 uint8_t(pixel >> 24)};
        hash.Add(bytes, sizeof bytes);
    }
    return hash.value;
}

uint64_t CallHash(const std::vector<std::string>& calls) {
    Hash hash;
    for (const std::string& call : calls)
        hash.Add(call.c_str(), call.size() + 1);
    return hash.value;
}

// Degrees to the host's arc-seconds; longitudes in the host's 0..1296000 form unless signed.
double Arcseconds(double degrees) {
    return degrees * 3600;
}
double HostLongitude(double degrees) {
    return degrees < 0 ? 1296000 + degrees * 3600 : degrees * 3600;
}

// A point in millionths of a degree: both builds write the map files' text without formatting a float.
struct MicroPoint {
    int64_t lon;
    int64_t lat;
};

std::string MicroDegrees(int64_t value) {
    char text[32];
    const int64_t magnitude = value < 0 ? -value : value;
    std::snprintf(text, sizeof text, "%s%" PRId64 ".%06" PRId64, value < 0 ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}

// A line of count points wandering from one point to another, jittered by up to 0.016 degrees.
std::vector<MicroPoint> Wander(MicroPoint from, MicroPoint to, int64_t count, uint32_t seed) {
    std::vector<MicroPoint> points;
    for (int64_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int64_t jitter = (int64_t(seed >> 20) - 2048) * 8;
        points.push_back({from.lon + (to.lon - from.lon) * i / (count - 1) + jitter / 3,
                          from.lat + (to.lat - from.lat) * i / (count - 1) + jitter});
    }
    return points;
}

// A map data file: header, then per line its bounding box and points.
void WriteMapFile(const char* path, int32_t sliceCount, const std::vector<std::vector<MicroPoint>>& lines) {
    std::ofstream file(path, std::ios::binary);
    file << lines.size() << " " << sliceCount << " 300\n";
    for (size_t id = 0; id < lines.size(); ++id) {
        MicroPoint low = lines[id].front(), high = low;
        for (const MicroPoint& point : lines[id]) {
            low = {std::min(low.lon, point.lon), std::min(low.lat, point.lat)};
            high = {std::max(high.lon, point.lon), std::max(high.lat, point.lat)};
        }
        file << id << " " << MicroDegrees(low.lon) << " " << MicroDegrees(low.lat) << " "
             << MicroDegrees(high.lon) << " " << MicroDegrees(high.lat) << " " << lines[id].size() << "\n";
        for (const MicroPoint& point : lines[id])
            file << MicroDegrees(point.lon) << " " << MicroDegrees(point.lat) << "\n";
    }
}

// Coasts on both sides of the Channel and rivers inland, with lines far away that no window selects.
void WriteMapFiles() {
    std::filesystem::create_directory("data");
    WriteMapFile("data/world_coast.dat", 3,
                 {Wander({-1500000, 50750000}, {1400000, 51100000}, 160, 1),
                  Wander({1400000, 51100000}, {1400000, 51400000}, 20, 2),
                  Wander({1300000, 51450000}, {500000, 51900000}, 60, 3),
                  Wander({1550000, 50000000}, {2600000, 51050000}, 120, 4),
                  Wander({2600000, 51050000}, {4000000, 51300000}, 80, 5),
                  Wander({20000000, 40000000}, {21000000, 41000000}, 30, 6),
                  Wander({-60000000, -30000000}, {-59000000, -31000000}, 30, 7)});
    WriteMapFile("data/rivers.dat", 2,
                 {Wander({-1000000, 51500000}, {700000, 51480000}, 90, 8),
                  Wander({1900000, 50300000}, {2900000, 50200000}, 40, 9),
                  Wander({30000000, 10000000}, {30500000, 10500000}, 10, 10)});
}

// A flight plan from the London area across the Channel, as the host saves it.
void WriteFlightPlan() {
    std::filesystem::create_directory("saved simulations");
    std::ofstream file("saved simulations/vemi_fpl.sit", std::ios::binary);
    file << "[situation]\n"
            "<wpnt>\nsarw\n<llps>\n185310.0,1294339.0,83.0\n<name>\nLONDON HEATHROW\n<dbky>\nEGLL\n<endo>\n"
            "<wpnt>\nsnav\n<llps>\n184792.0,126.0,0.0\n<name>\nBIGGIN\n<endo>\n"
            "<wpnt>\nwywy\n<llps>\n184185.0,4895.0,0.0\n<name>\nDOVER\n<endo>\n"
            "<wpnt>\nusrw\n<llps>\n182000.0,7200.0,1500.0\n<name>\nMID CHANNEL\n<endo>\n"
            "<wpnt>\nsarw\n<llps>\n181853.0,5859.0,36.0\n<name>\nLE TOUQUET\n<dbky>\nLFAT\n<endo>\n";
}

void SetUpWorld(HostAnswers& answers) {
    answers.statusValue = 120;
    answers.magneticVariation = 2.0f;
    answers.airports = {
        MakeAirport("EGLL", "LHR", Arcseconds(51.4775), HostLongitude(-0.4614)),
        MakeAirport("EGKK", "LGW", Arcseconds(51.1481), Arcseconds(-0.1903)), // signed longitude
        MakeAirport("EGMD", "LYX", Arcseconds(50.9561), HostLongitude(0.9392)),
        MakeAirport("LFAT", "LTQ", Arcseconds(50.5147), HostLongitude(1.6275)),
        MakeAirport("KZXX", "ZXX", Arcseconds(51.0), HostLongitude(1.2)),
    };
    answers.navaids = {
        MakeNavaid("BIG", NavaidTypeVor, Arcseconds(51.3308), HostLongitude(0.0350), 115.1f),
        MakeNavaid("DVR", NavaidTypeVor, Arcseconds(51.1625), HostLongitude(1.3597), 114.95f),
        MakeNavaid("BNN", NavaidTypeVor, Arcseconds(51.7261), HostLongitude(-0.5500), 113.75f),
        MakeNavaid("LYD", NavaidTypeNdb, Arcseconds(50.9917), HostLongitude(0.8783), 398.5f),
        MakeNavaid("WOD", NavaidTypeNdb, Arcseconds(51.4528), HostLongitude(-0.8786), 352.0f),
    };
    answers.vorStation = answers.navaids[1];
    answers.ndbStation = answers.navaids[3];
    answers.nearestAirport = answers.airports[1];
}

// A bezel click of a run's script, made before the frame's draw call.
struct ScriptedClick {
    int32_t frame, x, y;
};

void PlayClicks(std::span<const ScriptedClick> script, int32_t frame, Gauge& gauge) {
    for (const ScriptedClick& click : script)
        if (click.frame == frame) gauge.Click(click.x, click.y);
}

// What the pilot and the host do before the frame of a step.
void Act(int32_t frame, RecordingHost& host, Gauge& gauge) {
    // Bezel zones: left x 10: coastlines y 10, M page 50, plan 70, nearest airport 100, power 120;
    // right x 200: zoom out y 10, zoom in 30, radio pointers 50, airports 70, VORs 100, NDBs 130.
    static const ScriptedClick script[] = {
        {1, 10, 10},    {2, 10, 100},   {3, 10, 70},    {5, 200, 30},   {6, 10, 10},    {7, 200, 70},
        {8, 200, 100},  {9, 200, 130},  {10, 200, 50},  {14, 10, 70},   {18, 200, 30},  {20, 200, 70},
        {22, 200, 100}, {24, 200, 130}, {28, 200, 30},  {30, 200, 100}, {32, 200, 130}, {36, 10, 50},
        {38, 10, 50},   {40, 200, 30},  {44, 200, 100}, {48, 200, 130}, {52, 200, 30},  {56, 10, 120},
        {58, 10, 120},  {62, 200, 10},  {64, 200, 10},  {66, 200, 10},  {68, 200, 10},  {70, 200, 10},
        {72, 200, 10},  {74, 200, 100}, {74, 200, 130}, {74, 200, 70},  {74, 200, 50},  {76, 10, 70},
        {78, 30, 50},   {78, 100, 70},  {78, 185, 30},  {84, 10, 10},   {85, 10, 10},   {86, 10, 100},
    };
    PlayClicks(script, frame, gauge);

    if (frame == 40) host.answers.nearestAirport = host.answers.airports[3];
    if (frame == 50) host.answers.soundActive = 1;
    if (frame == 54) host.answers.soundActive = 0;
    if (frame == 60) gauge.Reset();
    if (frame == 80) host.answers.requestValue = 0.0;
    if (frame == 82) host.answers.requestValue = 28.0;

    // The aircraft flies south-east across the Channel, turning, at a varying frame time.
    host.answers.position = {Arcseconds(51.47 - frame * 0.011), HostLongitude(-0.45 + frame * 0.033), 2500};
    host.answers.headingDegrees = std::fmod(274 + frame * 23.7, 360.0);
    host.answers.statusValue = 120 + float(frame) * 0.37f;
    host.answers.elapsedTime = 0.25 + (frame % 7) * 0.5;
}

void PrintStep(const char* step, const TestSurface& surface, const RecordingHost& host, bool printCalls,
               const std::string& more = "") {
    const std::vector<std::string> calls = host.Calls();
    std::printf("%s pixels %016" PRIx64 " calls %016" PRIx64 " (%zu)%s\n", step, PixelHash(surface),
                CallHash(calls), calls.size(), more.c_str());
    if (printCalls)
        for (const std::string& call : calls)
            std::printf("  %s\n", call.c_str());
    std::fflush(stdout);
}

// How many pixels of the frame show each map layer, by its colour.
std::string LayerCounts(const TestSurface& surface) {
    const auto count = [&surface](uint32_t colour) { return surface.PixelsOf(colour).size(); };
    char text[96];
    std::snprintf(text, sizeof text, " coast %zu rivers %zu legs %zu markers %zu", count(0x996600),
                  count(0x006699), count(0x7F7F7F), count(0x960000));
    return text;
}

// The lifecycle of a run: the start a simulator gives, the frames, each after act(frame), then destroy
// and kill; a line per step, with the pixels of each map layer when countLayers, then the host's
// faults. 0 when there were none.
int FlyFrames(RecordingHost& host, Gauge& gauge, int32_t frames, bool printCalls, bool countLayers,
              const std::function<void(int32_t)>& act) {
    gauge.StartPowered();
    PrintStep("start", gauge.surface, host, printCalls);
    for (int32_t frame = 0; frame < frames; ++frame) {
        host.ClearCalls();
        act(frame);
        gauge.Draw();
        const std::string step = "frame " + std::to_string(frame);
        PrintStep(step.c_str(), gauge.surface, host, printCalls,
                  countLayers ? LayerCounts(gauge.surface) : "");
    }
    host.ClearCalls();
    gauge.Destroy();
    gauge.Kill();
    PrintStep("end", gauge.surface, host, printCalls);
    for (const std::string& fault : host.Faults())
        std::printf("host fault: %s\n", fault.c_str());
    return host.Faults().empty() ? 0 : 1;
}

// The run over its own map files and plan, in a world around them.
int ScriptedRun(const char* libraryPath, bool printCalls) {
    WriteMapFiles();
    WriteFlightPlan();
    RecordingHost host;
    SetUpWorld(host.answers);
    Gauge gauge(host, libraryPath);
    return FlyFrames(host, gauge, Frames, printCalls, false, [&](int32_t frame) { Act(frame, host, gauge); });
}

// The lines of a text file without their line ends (either kind).
std::vector<std::string> ReadLines(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

constexpr int32_t InstalledFrames = 160;

// A file's name, size and FNV-1a hash: the output names the exact files it was drawn over.
std::string Fingerprint(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string("file ") + path + " missing";
    Hash hash;
    uint64_t size = 0;
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), std::streamsize(buffer.size()));
        hash.Add(buffer.data(), size_t(file.gcount()));
        size += uint64_t(file.gcount());
    }
    char text[64];
    std::snprintf(text, sizeof text, " %" PRIu64 " bytes fnv %016" PRIx64, size, hash.value);
    return std::string("file ") + path + text;
}

// The waypoint positions of a saved situation, from the line after each "<llps>": latitude and
// longitude in arc-seconds, the longitude in the host's 0..1296000 form.
std::vector<GeoPosition> PlanPositions(const char* path) {
    const std::vector<std::string> lines = ReadLines(path);
    std::vector<GeoPosition> positions;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].find("<llps>") == std::string::npos) continue;
        const std::string& line = lines[i + 1];
        const size_t comma = line.find(',');
        double latitude = 0, longitude = 0;
        if (comma == std::string::npos ||
            std::from_chars(line.data(), line.data() + comma, latitude).ec != std::errc() ||
            std::from_chars(line.data() + comma + 1, line.data() + line.size(), longitude).ec != std::errc())
            throw std::runtime_error(std::string(path) + ": unreadable position \"" + line + "\"");
        positions.push_back({latitude, longitude < 0 ? longitude + 1296000 : longitude, 2500});
    }
    if (positions.size() < 2)
        throw std::runtime_error(std::string(path) + ": a plan of two waypoints or more is needed");
    return positions;
}

// Where the aircraft is after flying the share `done` (0 to 1) of the plan's legs, the legs measured
// in arc-seconds as drawn on the map, and the direction of the leg it is on. Positions use only
// exact operations; the heading is rounded to a whole degree, so that the last-bit differences of
// two builds' trigonometry cannot reach the frames.
struct PlanPoint {
    GeoPosition position;
    double headingDegrees;
};

PlanPoint AlongPlan(const std::vector<GeoPosition>& plan, double done) {
    const auto length = [](const GeoPosition& from, const GeoPosition& to) {
        const double north = to.latitude - from.latitude, east = to.longitude - from.longitude;
        return std::sqrt(north * north + east * east);
    };
    double total = 0;
    for (size_t i = 0; i + 1 < plan.size(); ++i)
        total += length(plan[i], plan[i + 1]);
    double left = done * total;
    size_t leg = 0;
    while (leg + 2 < plan.size() && left > length(plan[leg], plan[leg + 1])) {
        left -= length(plan[leg], plan[leg + 1]);
        ++leg;
    }
    const GeoPosition& from = plan[leg];
    const GeoPosition& to = plan[leg + 1];
    const double legLength = length(from, to);
    const double share = legLength > 0 ? std::min(1.0, left / legLength) : 1.0;
    const GeoPosition position = {from.latitude + (to.latitude - from.latitude) * share,
                                  from.longitude + (to.longitude - from.longitude) * share, from.altitude};
    const double Pi = 3.14159265358979323846;
    const double east = (to.longitude - from.longitude) * std::cos(from.latitude / 3600 * Pi / 180);
    const double heading = std::round(std::atan2(east, to.latitude - from.latitude) * 180 / Pi);
    return {position, heading < 0 ? heading + 360 : heading};
}

// Bezel clicks of the installed run: coastlines and the plan on, three steps in to range 0.625 and
// the rivers on, then a step out every 40 frames (a selection run takes 30) up to range 5, where the
// rivers are no longer shown.
void ActInstalled(int32_t frame, Gauge& gauge) {
    static const ScriptedClick script[] = {
        {0, 10, 10}, {0, 10, 70},   {0, 200, 30},  {0, 200, 30},   {0, 200, 30},
        {1, 10, 10}, {40, 200, 10}, {80, 200, 10}, {120, 200, 10},
    };
    PlayClicks(script, frame, gauge);
}

int InstalledRun(const char* libraryPath, bool printCalls) {
    const char* const planPath = "saved simulations/vemi_fpl.sit";
    for (const char* path : {"data/world_coast.dat", "data/rivers.dat", planPath})
        std::printf("%s\n", Fingerprint(path).c_str());
    std::fflush(stdout);
    const std::vector<GeoPosition> plan = PlanPositions(planPath);

    RecordingHost host;
    host.answers.statusValue = 120;
    host.answers.magneticVariation = -1.0f;
    host.answers.elapsedTime = 0.5;
    host.answers.position = plan.front();
    Gauge gauge(host, libraryPath);
    return FlyFrames(host, gauge, InstalledFrames, printCalls, true, [&](int32_t frame) {
        const PlanPoint point = AlongPlan(plan, double(frame) / (InstalledFrames - 1));
        host.answers.position = point.position;
        host.answers.headingDegrees = point.headingDegrees;
        ActInstalled(frame, gauge);
    });
}

// A step's line ("file ...", "start ...", "frame N ...", "end ...") and the lines after it up to the next
// step.
bool IsStepLine(const std::string& line) {
    return line.rfind("file ", 0) == 0 || line.rfind("start ", 0) == 0 || line.rfind("frame ", 0) == 0 ||
           line.rfind("end ", 0) == 0;
}
// Prints the step's lines, the first differing one marked, up to a few lines past it.
void PrintStepLines(const char* heading, const std::vector<std::string>& lines, size_t step,
                    size_t differing) {
    std::printf("%s\n", heading);
    size_t i = step;
    for (; i < lines.size() && (i == step || !IsStepLine(lines[i])) && i < std::max(step + 40, differing + 5);
         ++i)
        std::printf("%s %s\n", i == differing ? ">" : " ", lines[i].c_str());
    if (i < lines.size() && !IsStepLine(lines[i])) std::printf("  ...\n");
}

// 0 when the output equals the reference; otherwise prints the first step that differs and the
// target that rewrites the reference, and returns 1.
int Compare(const char* referencePath, const char* outputPath, const char* updateTarget) {
    const std::vector<std::string> reference = ReadLines(referencePath);
    const std::vector<std::string> output = ReadLines(outputPath);
    size_t line = 0;
    while (line < reference.size() && line < output.size() && reference[line] == output[line])
        ++line;
    if (line == reference.size() && line == output.size()) {
        std::printf("%zu lines as in the reference\n", line);
        return 0;
    }
    size_t step = line;
    while (step > 0 && !(step < reference.size() && IsStepLine(reference[step])))
        --step;
    const std::string name = step < reference.size()
                                 ? reference[step].substr(0, reference[step].find(" pixels"))
                                 : std::string("the end");
    std::printf(
        "The frames differ from the reference %s first at line %zu, in step \"%s\" (> marks the first "
        "differing line).\n",
        referencePath, line + 1, name.c_str());
    PrintStepLines("Reference:", reference, step, line);
    PrintStepLines("This build:", output, step, line);
    std::printf("If the change is deliberate, look at the frames and rewrite the reference:\n"
                "  cmake --build --preset default --target %s\n",
                updateTarget);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--compare") == 0) {
        try {
            return Compare(argv[2], argv[3], argc == 5 ? argv[4] : "update_frame_reference");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 2;
        }
    }
    bool printCalls = false;
    bool installed = false;
    const char* libraryPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0)
            printCalls = true;
        else if (std::strcmp(argv[i], "--installed") == 0)
            installed = true;
        else
            libraryPath = argv[i];
    }
    try {
        if (installed) {
            if (libraryPath == nullptr) throw std::runtime_error("--installed needs the library's path");
            return InstalledRun(libraryPath, printCalls);
        }
        return ScriptedRun(libraryPath != nullptr ? libraryPath : VEMI415_LIBRARY, printCalls);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
