// Measures what a map file's header values cost in flight: the instrument is loaded from its shared
// library through the recording host, with only the coastline layer on, over a few places. At each of
// the six ranges it reports the frame time of steady frames (no selection work) and of the frames of a
// selection run (median and 99th percentile), and the longest stretch of a run's frames that show less
// than half of the coastline pixels a steady frame shows.
//
//   vemi-data-measure-selection MAP_FILE SLICES RESELECT_STEP
//
// The map file is copied into a run directory of its own with the header's slice count and reselection
// step replaced, so one file serves every candidate. One process measures one pair of values (the
// library reads its map file once, when it loads). The clip trace goes to /dev/null; the report goes to
// standard output as a table.
#include "recording_host.h"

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

int CoastPixels(const TestSurface& surface) {
    return int(surface.PixelsOf(CoastColour).size());
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

double TimedDraw(Gauge& gauge, RecordingHost& host) {
    host.ClearCalls();
    const auto start = std::chrono::steady_clock::now();
    gauge.Draw();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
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

    // The run directory: the map file with the header replaced.
    const std::filesystem::path run =
        std::filesystem::temp_directory_path() / ("vemi-data-measure-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run / "data");
    {
        std::ifstream in(source, std::ios::binary);
        std::string header;
        if (!std::getline(in, header)) {
            std::fprintf(stderr, "%s: cannot read the header\n", source.c_str());
            return 1;
        }
        const long lineCount = std::atol(header.c_str());
        std::ofstream out(run / "data" / "world_coast.dat", std::ios::binary);
        out << lineCount << " " << slices << " " << step << "\n" << in.rdbuf();
    }
    std::filesystem::current_path(run);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1; // the clip trace

    RecordingHost host;
    const auto loadStart = std::chrono::steady_clock::now();
    Gauge gauge(host, VEMI415_LIBRARY);
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    host.answers.elapsedTime = 1.0 / 60;
    gauge.StartPowered();
    gauge.Click(10, 10); // coastlines on

    std::fprintf(stderr, "slices %d, reselect step %d arc-seconds; library load with the map file %.2f s\n",
                 slices, step, loadSeconds);
    std::fprintf(stderr, "%-40s %8s | %9s %9s | %9s %9s | %6s %10s\n", "place", "range", "steady", "p99",
                 "selecting", "p99", "pixels", "under-half");
    for (const Place& place : Places) {
        double range = 5.0;
        // The map starts at range 5; a click halves it, and wraps from the smallest back to 5, so the
        // six clicks of a place leave the next one at range 5 again.
        for (int r = 0; r < 6; ++r, range /= 2) {
            host.answers.position = {place.latitude * 3600, place.longitude * 3600, 0};
            for (int frame = 0; frame < 2 * slices + 4; ++frame)
                gauge.Draw();

            std::vector<double> steady;
            for (int frame = 0; frame < SteadyFrames; ++frame)
                steady.push_back(TimedDraw(gauge, host));
            const int fullPixels = CoastPixels(gauge.surface);

            std::vector<double> selecting;
            int longestUnderHalf = 0;
            for (int runIndex = 0; runIndex < RunsPerRange; ++runIndex) {
                // Move beyond the reselection step (north, then back): the next frame starts a run.
                host.answers.position.latitude += (runIndex % 2 == 0 ? 1 : -1) * (step + 1);
                int underHalf = 0;
                for (int frame = 0; frame < slices; ++frame) {
                    selecting.push_back(TimedDraw(gauge, host));
                    if (CoastPixels(gauge.surface) * 2 < fullPixels) {
                        longestUnderHalf = std::max(longestUnderHalf, ++underHalf);
                    } else {
                        underHalf = 0;
                    }
                }
                for (int frame = 0; frame < 4; ++frame) // let any rest of the run finish
                    gauge.Draw();
            }
            std::fprintf(stderr, "%-40s %8.5f | %7.1fus %7.1fus | %7.1fus %7.1fus | %6d %10d\n", place.name,
                         range, Percentile(steady, 0.5), Percentile(steady, 0.99), Percentile(selecting, 0.5),
                         Percentile(selecting, 0.99), fullPixels, longestUnderHalf);
            gauge.Click(200, 30); // next range
        }
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(run);
    return 0;
}
