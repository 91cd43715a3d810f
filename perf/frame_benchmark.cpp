// The cost of one frame with every layer on, at each of the six ranges: a steady frame (no selection
// work) and a frame that selects a slice of map lines. The instrument is loaded from its shared
// library, as a host loads it, with a dense coastline file around the aircraft and a quiet host whose
// services only answer.
//
//   vemi415_frame_benchmark [--points=N] [benchmark options]
//
// N is the number of coastline points near the aircraft (default 120,000), nearly all of them inside
// the window at the largest range; the river file has a tenth as many.
// The clip trace of the selection goes to /dev/null; the benchmark's own report goes to standard error.

#include "fixture_files.h"
#include "quiet_host.h"

#include "points_option.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The aircraft, somewhere with coast all around it.
constexpr double HomeLat = 43.0, HomeLon = 5.0;
constexpr int32_t ReselectStep = 30;

// Wandering lines within a few degrees of the aircraft: about `points` points, 20 slices.
void WriteMapFile(const std::filesystem::path& path, int64_t points) {
    constexpr int32_t PointsPerLine = 200;
    std::mt19937 random(415);
    std::uniform_real_distribution<double> start(-4.0, 4.0), step(-0.02, 0.02);
    std::vector<MapPolyline> lines(size_t((points + PointsPerLine - 1) / PointsPerLine));
    for (MapPolyline& line : lines) {
        double lon = HomeLon + start(random), lat = HomeLat + start(random) * 0.75;
        for (int32_t p = 0; p < PointsPerLine; ++p) {
            lon += step(random), lat += step(random);
            line.emplace_back(lon, lat);
        }
    }
    std::ofstream(path, std::ios::binary) << MapFileText(20, ReselectStep, lines);
}

void WritePlan(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, GeoPosition>> waypoints;
    for (int i = 0; i < 8; ++i)
        waypoints.push_back(
            {"WP" + std::to_string(i),
             {(HomeLat + 0.4 * std::sin(i)) * Arcsec, (HomeLon + 0.2 * i - 0.7) * Arcsec, 0}});
    std::ofstream(path, std::ios::binary) << SituationFileText(waypoints);
}

void FillHostLists() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-2.0, 2.0);
    Host.airports.resize(200);
    for (size_t i = 0; i < Host.airports.size(); ++i) {
        AirportEntry& airport = Host.airports[i];
        std::snprintf(airport.ident, sizeof airport.ident, "A%03d", int(i % 1000));
        airport.position = {(HomeLat + offset(random)) * Arcsec, (HomeLon + offset(random)) * Arcsec, 0};
        airport.next = i + 1 < Host.airports.size() ? &Host.airports[i + 1] : nullptr;
    }
    Host.navaids.resize(100);
    for (size_t i = 0; i < Host.navaids.size(); ++i) {
        NavaidEntry& navaid = Host.navaids[i];
        std::snprintf(navaid.ident, sizeof navaid.ident, "N%02d", int(i % 100));
        navaid.typeFlags = i % 2 ? NavaidTypeVor : NavaidTypeNdb;
        navaid.frequency = i % 2 ? 113.9f : 350.0f;
        navaid.position = {(HomeLat + offset(random)) * Arcsec, (HomeLon + offset(random)) * Arcsec, 0};
        navaid.next = i + 1 < Host.navaids.size() ? &Host.navaids[i + 1] : nullptr;
    }
    Host.vor = Host.navaids[1];
    Host.ndb = Host.navaids[0];
    Host.nearest = Host.airports[0];
}

LayeredInstrument* Gauge = nullptr;
double CurrentRange = 5.0;

// Zooms in from wherever the map is until it shows `range`, then finishes the selection runs.
void ShowRange(double range) {
    while (std::fabs(CurrentRange - range) > 1e-9) {
        Gauge->Click(ZoomInKey);
        CurrentRange = CurrentRange / 2 < 0.15 ? 5.0 : CurrentRange / 2;
    }
    for (int frame = 0; frame < 200; ++frame)
        Gauge->Draw();
}

void SteadyFrame(benchmark::State& state) {
    ShowRange(5.0 / double(int64_t(1) << state.range(0)));
    for (auto _ : state)
        Gauge->Draw();
    state.SetLabel("range " + std::to_string(CurrentRange));
}

// The aircraft steps more than the reselection step every frame, so every frame selects a slice.
void SelectingFrame(benchmark::State& state) {
    ShowRange(5.0 / double(int64_t(1) << state.range(0)));
    const double home = Host.position.latitude;
    bool north = false;
    for (auto _ : state) {
        north = !north;
        Host.position.latitude = home + (north ? ReselectStep + 1 : 0);
        Gauge->Draw();
    }
    Host.position.latitude = home;
    state.SetLabel("range " + std::to_string(CurrentRange));
}

BENCHMARK(SteadyFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(SelectingFrame)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    const int64_t points = InitializeWithPoints(argc, argv, 120000);
    if (points < 0) return 1;

    const std::filesystem::path run = std::filesystem::temp_directory_path() / "vemi415-frame-benchmark";
    std::filesystem::create_directories(run / "data");
    std::filesystem::create_directories(run / "saved simulations");
    WriteMapFile(run / "data" / "world_coast.dat", points);
    WriteMapFile(run / "data" / "rivers.dat", points / 10); // rivers are sparser than coasts
    WritePlan(run / "saved simulations" / "vemi_fpl.sit");
    FillHostLists();
    Host.position = {HomeLat * Arcsec, HomeLon * Arcsec, 0};
    std::filesystem::current_path(run);

    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1; // the clip trace
    LayeredInstrument instrument(VEMI415_LIBRARY);
    Gauge = &instrument;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(run);
    return 0;
}
