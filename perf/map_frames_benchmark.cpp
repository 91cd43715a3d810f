// Frames over the shipped map data: the instrument loaded from its shared library with the real
// data/world_coast.dat and data/rivers.dat, every layer on, and the airports and navaids of the bench's
// navigation data around each place. For each place and each of the six ranges it reports the draw
// time of steady frames (no selection work) and of the frames of selection runs started by movement,
// median and 99th percentile, with the coastline pixels of a steady frame and two measures of how the
// coast holds up during the runs: the lowest share of the previous frame's coast pixels that a frame
// shows, and the longest stretch of frames below 90 % of the coast shown before the run. Then two
// flights over the first place: north at 240 knots at range 1.25 (38 NM) for several movement runs,
// and one zoom step in, each with the lowest share of the previous frame's coast.
//
//   vemi415_map_frames_benchmark [--data=DIR] [--navdata=PATH] [--library=PATH]
//                                [--place=NAME,LAT,LON ...] [--steady=FRAMES] [--runs=RUNS]
//
// Defaults: the repository's data/ and bench/data/navdata.txt.gz, Bergen (60.39 N, 5.32 E) and San
// Francisco (37.77 N, 122.42 W), the library of this build, 600 steady frames and 12 runs per range. Times
// are the draw call's processor time in microseconds (the thread's: time the machine gives to other
// processes is not counted, the caches they share are); --wall-clock times it by the clock on the wall.
// A line before the table gives the floor under every such time: the clock's own reading, and that
// with a clear of the surface, which every frame begins with.
// The clip trace goes to /dev/null, the report to standard output.
//
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no) only the timed draw calls are counted,
// and the counts are written out after each place's steady frames and selecting frames of each range,
// named by place, range, kind and frame count: perf/frame_instructions.sh runs it so and tabulates the
// instructions per frame, a figure that a busy machine does not change.
#include "quiet_host.h"

#include "navdata.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

constexpr uint32_t CoastColour = 0x996600; // the instrument's amber

struct Place {
    std::string name;
    double latitude, longitude; // degrees, north and east positive
};

struct Options {
    std::string data = VEMI415_SOURCE_DIR "/data";
    std::string navdata = VEMI415_SOURCE_DIR "/bench/data/navdata.txt.gz";
    std::string library = VEMI415_LIBRARY;
    std::vector<Place> places;
    int steadyFrames = 600;
    int runs = 12;
    bool wallClock = false;
};

// The report: standard output before the clip trace is sent to /dev/null.
std::FILE* Report = nullptr;

GeoPosition ToArcseconds(double latitude, double longitude) {
    return {latitude * Arcsec, (longitude < 0 ? longitude + 360.0 : longitude) * Arcsec, 0};
}

// The navigation data within a few degrees of the place, nearest first, as the host's lists.
void FillHostLists(const std::vector<NavRecord>& records, const Place& place) {
    std::vector<const NavRecord*> near;
    for (const NavRecord& record : records) {
        const double dLat = record.latitudeDeg - place.latitude;
        const double dLon = std::remainder(record.longitudeDeg - place.longitude, 360.0);
        if (std::fabs(dLat) < 4 && std::fabs(dLon) < 8) near.push_back(&record);
    }
    const auto distance = [&](const NavRecord* r) {
        return std::hypot(r->latitudeDeg - place.latitude,
                          std::remainder(r->longitudeDeg - place.longitude, 360.0) *
                              std::cos(place.latitude * 3.14159265358979 / 180));
    };
    std::sort(near.begin(), near.end(), [&](auto a, auto b) { return distance(a) < distance(b); });
    Host.airports.clear();
    Host.navaids.clear();
    for (const NavRecord* record : near) {
        const GeoPosition position = ToArcseconds(record->latitudeDeg, record->longitudeDeg);
        if (record->kind == NavKind::Airport) {
            AirportEntry airport{};
            std::snprintf(airport.ident, sizeof airport.ident, "%s", record->ident.c_str());
            airport.position = position;
            Host.airports.push_back(airport);
        } else {
            NavaidEntry navaid{};
            std::snprintf(navaid.ident, sizeof navaid.ident, "%s", record->ident.c_str());
            navaid.typeFlags = record->kind == NavKind::Vor ? NavaidTypeVor : NavaidTypeNdb;
            navaid.frequency = float(record->frequency);
            navaid.position = position;
            Host.navaids.push_back(navaid);
        }
    }
    for (size_t i = 0; i < Host.airports.size(); ++i)
        Host.airports[i].next = i + 1 < Host.airports.size() ? &Host.airports[i + 1] : nullptr;
    for (size_t i = 0; i < Host.navaids.size(); ++i)
        Host.navaids[i].next = i + 1 < Host.navaids.size() ? &Host.navaids[i + 1] : nullptr;
    if (Host.airports.empty()) Host.airports.push_back({});
    if (Host.navaids.empty()) Host.navaids.push_back({});
    Host.nearest = Host.airports[0];
    Host.vor = Host.ndb = Host.navaids[0];
    for (const NavaidEntry& navaid : Host.navaids) {
        if (navaid.typeFlags == NavaidTypeVor && Host.vor.typeFlags != NavaidTypeVor) Host.vor = navaid;
        if (navaid.typeFlags == NavaidTypeNdb && Host.ndb.typeFlags != NavaidTypeNdb) Host.ndb = navaid;
    }
}

// The header values of a map file: slice count and reselection step.
std::pair<int, int> HeaderOf(const std::string& path) {
    std::ifstream in(path);
    long lines = 0, slices = 0, step = 0;
    in >> lines >> slices >> step;
    return {int(std::max(slices, 1L)), int(step)};
}

int CoastPixels(const LayeredInstrument& gauge) {
    int count = 0;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            count += gauge.pixels[size_t(y) * Stride + size_t(x)] == CoastColour;
    return count;
}

// The clock frames are timed by: the thread's processor time, or the wall's.
clockid_t FrameClock = CLOCK_THREAD_CPUTIME_ID;

double Microseconds(const timespec& t) {
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The time of `work` by FrameClock.
template <typename Work> double Timed(const Work& work) {
    timespec start{}, stop{};
    clock_gettime(FrameClock, &start);
    work();
    clock_gettime(FrameClock, &stop);
    return Microseconds(stop) - Microseconds(start);
}

// One draw call, timed, and the only code callgrind counts.
double TimedDraw(LayeredInstrument& gauge) {
    return Timed([&gauge] {
        CALLGRIND_TOGGLE_COLLECT;
        gauge.Draw();
        CALLGRIND_TOGGLE_COLLECT;
    });
}

// Writes out callgrind's counts of the frames timed since the last time, named.
void DumpCounts(const Place& place, double range, const char* kind, size_t frames) {
    const std::string name =
        place.name + " " + std::to_string(range) + " " + kind + " " + std::to_string(frames) + " frames";
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    (void)name;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// What every frame time holds besides the instrument's own work: the clock's reading, timed around
// nothing, and the surface's clearing (every frame begins with it), timed as a host's block fill of
// the same words. Medians of many; a library's frame cannot be timed below them.
void ReportFloor(LayeredInstrument& gauge) {
    std::vector<double> empty, clear;
    for (int i = 0; i < 2000; ++i) {
        empty.push_back(Timed([] {}));
        clear.push_back(Timed([&gauge] { std::fill(gauge.pixels.begin(), gauge.pixels.end(), 0u); }));
    }
    std::fprintf(Report,
                 "in every frame time: the clock's reading %.1f, and with a clear of the surface %.1f\n",
                 Percentile(empty, 0.5), Percentile(clear, 0.5));
}

// How the coast holds up over a sequence of frames.
struct CoastWatch {
    int previous = -1;
    double lowestShare = 1.0;            // of the previous frame's coast pixels
    int reference = 0;                   // coast pixels before the run
    int stretch = 0, longestStretch = 0; // frames below 90 % of the reference

    void Start(int pixels) {
        previous = pixels;
        reference = pixels;
        stretch = 0;
    }
    void Frame(int pixels) {
        if (previous > 0) lowestShare = std::min(lowestShare, double(pixels) / previous);
        previous = pixels;
        stretch = pixels * 10 < reference * 9 ? stretch + 1 : 0;
        longestStretch = std::max(longestStretch, stretch);
    }
};

// Zooms from `range` to the next smaller one (wrapping from the smallest to 5).
double ZoomIn(LayeredInstrument& gauge, double range) {
    gauge.Click(ZoomInKey);
    return range / 2 < 0.15 ? 5.0 : range / 2;
}

void MeasurePlace(LayeredInstrument& gauge, const Place& place, const Options& options, int slices,
                  int step) {
    Host.position = ToArcseconds(place.latitude, place.longitude);
    double range = 5.0;
    for (int r = 0; r < 6; ++r) {
        for (int frame = 0; frame < 2 * slices + 4; ++frame)
            gauge.Draw();
        std::vector<double> steady;
        for (int frame = 0; frame < options.steadyFrames; ++frame)
            steady.push_back(TimedDraw(gauge));
        DumpCounts(place, range, "steady", steady.size());
        const int pixels = CoastPixels(gauge);

        std::vector<double> selecting;
        CoastWatch watch;
        for (int run = 0; run < options.runs; ++run) {
            // Beyond the reselection step, north then back: the next frame starts a run.
            Host.position.latitude += (run % 2 == 0 ? 1 : -1) * (step + 1);
            watch.Start(CoastPixels(gauge));
            for (int frame = 0; frame < slices; ++frame) {
                selecting.push_back(TimedDraw(gauge));
                watch.Frame(CoastPixels(gauge));
            }
            for (int frame = 0; frame < 4; ++frame)
                gauge.Draw();
        }
        DumpCounts(place, range, "selecting", selecting.size());
        std::fprintf(Report, "%-14s %8.5f | %7.1f %7.1f | %9.1f %7.1f | %6d | %6.1f%% %6d\n",
                     place.name.c_str(), range, Percentile(steady, 0.5), Percentile(steady, 0.99),
                     Percentile(selecting, 0.5), Percentile(selecting, 0.99), pixels, 100 * watch.lowestShare,
                     watch.longestStretch);
        std::fflush(Report);
        range = ZoomIn(gauge, range);
    }
}

// North at 240 knots, 60 frames a second, at range 1.25, for `runs` movement runs; then one zoom step
// in, from 2.5 to 1.25, over the same place.
void Flights(LayeredInstrument& gauge, const Place& place, int slices, int step, int runs) {
    Host.position = ToArcseconds(place.latitude, place.longitude);
    double range = 5.0;
    range = ZoomIn(gauge, range);
    range = ZoomIn(gauge, range); // 1.25
    for (int frame = 0; frame < 2 * slices + 4; ++frame)
        gauge.Draw();
    constexpr double ArcsecondsPerFrame = 240.0 * 60 / 3600 / 60; // 240 knots: arc-minutes per hour
    CoastWatch watch;
    watch.Start(CoastPixels(gauge));
    int frames = 0, runsSeen = 0, lowFrames = 0, halfFrames = 0;
    double lastRun = Host.position.latitude;
    while (runsSeen < runs || frames < 10) {
        Host.position.latitude += ArcsecondsPerFrame;
        if (std::fabs(std::trunc(Host.position.latitude - lastRun)) > step) {
            lastRun = Host.position.latitude;
            ++runsSeen;
        }
        const int before = watch.previous;
        gauge.Draw();
        const int pixels = CoastPixels(gauge);
        watch.Frame(pixels);
        lowFrames += pixels * 10 < before * 9;
        halfFrames += pixels * 2 < before;
        ++frames;
    }
    for (int frame = 0; frame < slices + 4; ++frame)
        gauge.Draw();
    std::fprintf(Report,
                 "%s, north at 240 kt, range %.5f, %d frames, %d runs: lowest coast share of the previous "
                 "frame %.1f%%; frames below 90%% of the previous frame: %d, below 50%%: %d\n",
                 place.name.c_str(), range, frames, runsSeen, 100 * watch.lowestShare, lowFrames, halfFrames);

    // One zoom step: from 2.5 to 1.25. The first frame shows the new window.
    for (int r = 0; r < 5; ++r)
        range = ZoomIn(gauge, range); // 2.5
    for (int frame = 0; frame < 2 * slices + 4; ++frame)
        gauge.Draw();
    range = ZoomIn(gauge, range);
    std::vector<int> zoomFrames;
    for (int frame = 0; frame < slices + 4; ++frame) {
        gauge.Draw();
        zoomFrames.push_back(CoastPixels(gauge));
    }
    const int settled = zoomFrames.back();
    int lowest = settled;
    for (int pixels : zoomFrames)
        lowest = std::min(lowest, pixels);
    int thin = 0;
    for (int pixels : zoomFrames)
        thin += pixels * 10 < settled * 9;
    std::fprintf(Report,
                 "%s, zoom step 2.5 -> %.5f: lowest coast share during the run %.1f%% of the finished map "
                 "(%d of %d pixels); %d frames below 90%%\n",
                 place.name.c_str(), range, settled > 0 ? 100.0 * lowest / settled : 100.0, lowest, settled,
                 thin);
}

bool ParsePlace(const char* text, Place& place) {
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return false;
    place.name.assign(text, comma);
    char* end = nullptr;
    place.latitude = std::strtod(comma + 1, &end);
    if (*end != ',') return false;
    place.longitude = std::strtod(end + 1, &end);
    return *end == '\0';
}

// The options of the command line; false, with the usage on standard error, for anything else.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        Place place;
        if (argument.rfind("--data=", 0) == 0) {
            options.data = argument.substr(7);
        } else if (argument.rfind("--navdata=", 0) == 0) {
            options.navdata = argument.substr(10);
        } else if (argument.rfind("--library=", 0) == 0) {
            options.library = argument.substr(10);
        } else if (argument.rfind("--place=", 0) == 0 && ParsePlace(argv[i] + 8, place)) {
            options.places.push_back(place);
        } else if (argument.rfind("--steady=", 0) == 0) {
            options.steadyFrames = std::max(1, std::atoi(argv[i] + 9));
        } else if (argument.rfind("--runs=", 0) == 0) {
            options.runs = std::max(1, std::atoi(argv[i] + 7));
        } else if (argument == "--wall-clock") {
            options.wallClock = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--data=DIR] [--navdata=PATH] [--library=PATH] "
                         "[--place=NAME,LAT,LON ...] "
                         "[--steady=FRAMES] [--runs=RUNS] [--wall-clock]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    if (options.wallClock) FrameClock = CLOCK_MONOTONIC;
    if (options.places.empty()) options.places = {{"Bergen", 60.39, 5.32}, {"San Francisco", 37.77, -122.42}};
    const std::filesystem::path data = std::filesystem::absolute(options.data);
    if (!std::filesystem::is_regular_file(data / "world_coast.dat")) {
        std::fprintf(stderr, "ERROR: %s has no world_coast.dat\n", data.c_str());
        return 1;
    }
    const auto [slices, step] = HeaderOf((data / "world_coast.dat").string());
    const std::vector<NavRecord> records = ReadNavExtract(options.navdata);

    // A run directory with data/ linked to the map files; the instrument opens data/... from there.
    const std::filesystem::path run =
        std::filesystem::temp_directory_path() / ("vemi415-map-frames-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run);
    std::filesystem::create_directory_symlink(data, run / "data");
    std::filesystem::current_path(run);

    Report = fdopen(dup(fileno(stdout)), "w");
    if (Report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1; // the clip trace
    FillHostLists(records, options.places[0]);
    Host.position = ToArcseconds(options.places[0].latitude, options.places[0].longitude);
    const auto loadStart = std::chrono::steady_clock::now();
    LayeredInstrument gauge(options.library);
    std::fprintf(
        Report, "map data %s: %d slices, reselection step %d arc-seconds; library load %.0f ms\n",
        data.c_str(), slices, step,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart).count());
    std::fprintf(Report, "frame times in microseconds, %s\n",
                 options.wallClock ? "wall clock" : "processor time of the draw call");
    ReportFloor(gauge);
    std::fprintf(Report, "%-14s %8s | %7s %7s | %9s %7s | %6s | %7s %6s\n", "place", "range", "steady", "p99",
                 "selecting", "p99", "coast", "lowest", "thin");
    for (const Place& place : options.places) {
        FillHostLists(records, place);
        MeasurePlace(gauge, place, options, slices, step);
    }
    FillHostLists(records, options.places[0]);
    Flights(gauge, options.places[0], slices, step, 4);

    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(run);
    return 0;
}
