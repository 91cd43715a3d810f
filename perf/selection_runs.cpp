// Measures what a map file's header values cost in flight: the instrument is loaded from its shared
// library through the quiet host, with only the coastline layer on, over a few places. At each of
// the six ranges it reports the frame time of steady frames (no selection work) and of the frames of a
// selection run (median and 99th percentile), and the longest stretch of a run's frames that show less
// than half of the coastline pixels a steady frame shows. Then it flies north over Bergen at ranges
// 0.625 and 0.15625 and compares the coast shown just before each movement-started run with the coast
// shown once that run is over: what the reselection step leaves out at the leading edge.
//
//   vemi415_selection_runs MAP_FILE SLICES RESELECT_STEP
//
// The map file is copied into a run directory of its own with the header's slice count and reselection
// step replaced, so one file serves every candidate. One process measures one pair of values (the
// library reads its map file once, when it loads). The clip trace goes to /dev/null; the report goes to
// standard output as a table.
#include "quiet_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t CoastColour = 0x996600; // the instrument's amber
constexpr int32_t RunsPerRange = 12;
constexpr int32_t SteadyFrames = 240;

struct Place {
    const char* name;
    double latitude, longitude; // degrees
};
const Place Places[] = {
    {"Bergen (dense: fjords and skerries)", 60.39, 5.32},
    {"San Francisco Bay", 37.77, -122.42},
    {"Landes coast (open: one straight shore)", 44.2, -1.3},
};

// The coastline's pixels of the last frame, row by row.
std::vector<std::pair<int32_t, int32_t>> CoastPixelList(const LayeredInstrument& gauge) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            if (gauge.pixels[size_t(y * Stride + x)] == CoastColour) pixels.emplace_back(x, y);
    return pixels;
}

int CoastPixels(const LayeredInstrument& gauge) {
    return int(CoastPixelList(gauge).size());
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

double TimedDraw(LayeredInstrument& gauge) {
    const auto start = std::chrono::steady_clock::now();
    gauge.Draw();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Copies the map file into run/data/world_coast.dat with the header's slice count and reselection
// step replaced. False, with a message, when its header cannot be read.
bool WriteRunDirectory(const std::filesystem::path& source, const std::filesystem::path& run, int slices,
                       int step) {
    std::filesystem::create_directories(run / "data");
    std::ifstream in(source, std::ios::binary);
    std::string header;
    if (!std::getline(in, header)) {
        std::fprintf(stderr, "%s: cannot read the header\n", source.c_str());
        return false;
    }
    const long lineCount = std::atol(header.c_str());
    std::ofstream out(run / "data" / "world_coast.dat", std::ios::binary);
    out << lineCount << " " << slices << " " << step << "\n" << in.rdbuf();
    return true;
}

// One row of the table: steady frames and the frames of movement-started runs at the present range.
void MeasureRange(LayeredInstrument& gauge, const Place& place, double range, int slices, int step) {
    Host.position = {place.latitude * 3600, place.longitude * 3600, 0};
    for (int frame = 0; frame < 2 * slices + 4; ++frame)
        gauge.Draw();

    std::vector<double> steady;
    for (int frame = 0; frame < SteadyFrames; ++frame)
        steady.push_back(TimedDraw(gauge));
    const int fullPixels = CoastPixels(gauge);

    std::vector<double> selecting;
    int longestUnderHalf = 0;
    for (int runIndex = 0; runIndex < RunsPerRange; ++runIndex) {
        // Move beyond the reselection step (north, then back): the next frame starts a run.
        Host.position.latitude += (runIndex % 2 == 0 ? 1 : -1) * (step + 1);
        int underHalf = 0;
        for (int frame = 0; frame < slices; ++frame) {
            selecting.push_back(TimedDraw(gauge));
            if (CoastPixels(gauge) * 2 < fullPixels) {
                longestUnderHalf = std::max(longestUnderHalf, ++underHalf);
            } else {
                underHalf = 0;
            }
        }
        for (int frame = 0; frame < 4; ++frame) // let any rest of the run finish
            gauge.Draw();
    }
    std::fprintf(stderr, "%-40s %8.5f | %7.1fus %7.1fus | %7.1fus %7.1fus | %6d %10d\n", place.name, range,
                 Percentile(steady, 0.5), Percentile(steady, 0.99), Percentile(selecting, 0.5),
                 Percentile(selecting, 0.99), fullPixels, longestUnderHalf);
}

// In flight north over Bergen at 250 knots at the present range. Just before a movement starts a run,
// the selection is the one made a step ago, clipped to that window: the coast in the strip the
// aircraft flew into is missing. Compare that frame's coast pixels with those of the frame that ends
// the run (the aircraft has moved about one arc-second more, far less than a pixel). (At 0.15625 the
// instrument holds the ends of lines to the screen, so stale lines may show pixels of their own.)
void MeasureFlight(LayeredInstrument& gauge, double range, int slices, int step) {
    const Place& bergen = Places[0];
    Host.position = {bergen.latitude * 3600, bergen.longitude * 3600, 0};
    for (int frame = 0; frame < 2 * slices + 4; ++frame)
        gauge.Draw();
    constexpr double ArcsecondsPerFrame = 250.0 * 60 / 3600 / 60; // 250 knots at 60 frames a second
    double lastRunLatitude = Host.position.latitude;
    int runs = 0, framesInRuns = 0, frames = 0, runFramesLeft = 0;
    std::vector<std::pair<int32_t, int32_t>> stale;
    double worstMissing = 0, missingSum = 0;
    while (runs < 6) {
        const std::vector<std::pair<int32_t, int32_t>> before = CoastPixelList(gauge);
        Host.position.latitude += ArcsecondsPerFrame;
        ++frames;
        // The instrument's own test: whole arc-seconds of movement beyond the step.
        if (std::fabs(std::trunc(Host.position.latitude - lastRunLatitude)) > step) {
            lastRunLatitude = Host.position.latitude;
            stale = before;
            runFramesLeft = slices;
        }
        gauge.Draw();
        if (runFramesLeft == 0) continue;
        ++framesInRuns;
        if (--runFramesLeft > 0) continue;
        const std::vector<std::pair<int32_t, int32_t>> fresh = CoastPixelList(gauge);
        std::sort(stale.begin(), stale.end());
        const auto missing = std::count_if(fresh.begin(), fresh.end(), [&](const auto& pixel) {
            return !std::binary_search(stale.begin(), stale.end(), pixel);
        });
        const double share = fresh.empty() ? 0 : double(missing) / double(fresh.size());
        worstMissing = std::max(worstMissing, share);
        missingSum += share;
        ++runs;
    }
    std::fprintf(
        stderr,
        "flying north over Bergen at 250 kt, range %.5f: a run every %.1f s, %.1f%% of frames in runs; "
        "coast missing just before a run (of what the run then shows): mean %.1f%%, worst %.1f%% "
        "(%d runs)\n",
        range, frames / 60.0 / runs, 100.0 * framesInRuns / frames, 100 * missingSum / runs,
        100 * worstMissing, runs);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MAP_FILE SLICES RESELECT_STEP\n", argv[0]);
        return 2;
    }
    const std::filesystem::path source = std::filesystem::absolute(argv[1]);
    const int slices = std::atoi(argv[2]);
    const int step = std::atoi(argv[3]);
    if (slices < 1 || step < 1) {
        std::fprintf(stderr, "SLICES and RESELECT_STEP must be positive integers\n");
        return 2;
    }

    const std::filesystem::path run =
        std::filesystem::temp_directory_path() / ("vemi-selection-runs-" + std::to_string(::getpid()));
    const bool written = WriteRunDirectory(source, run, slices, step);
    if (written) std::filesystem::current_path(run);
    if (!written || std::freopen("/dev/null", "w", stdout) == nullptr) { // the clip trace
        std::filesystem::remove_all(run);
        return 1;
    }

    const auto loadStart = std::chrono::steady_clock::now();
    LayeredInstrument gauge(VEMI415_LIBRARY, {CoastlinesKey});
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    std::fprintf(stderr, "slices %d, reselect step %d arc-seconds; library load with the map file %.2f s\n",
                 slices, step, loadSeconds);
    std::fprintf(stderr, "%-40s %8s | %9s %9s | %9s %9s | %6s %10s\n", "place", "range", "steady", "p99",
                 "selecting", "p99", "pixels", "under-half");
    // The map starts at range 5; a click halves it, and wraps from the smallest back to 5, so the six
    // clicks of a place leave the next one at range 5 again.
    for (const Place& place : Places) {
        for (double range = 5.0; range > 0.15; range /= 2) {
            MeasureRange(gauge, place, range, slices, step);
            gauge.Click(ZoomInKey); // next range
        }
    }
    // Flights at 0.625 (three steps in), then at 0.15625 (two more).
    for (int r = 0; r < 3; ++r)
        gauge.Click(ZoomInKey);
    MeasureFlight(gauge, 0.625, slices, step);
    gauge.Click(ZoomInKey);
    gauge.Click(ZoomInKey);
    MeasureFlight(gauge, 0.15625, slices, step);

    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(run);
    return 0;
}
