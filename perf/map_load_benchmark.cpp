// Loading a map data file against merely reading its lines, on one generated file in one run.
//
//   vemi415_map_load_benchmark [--points=N] [benchmark options]
//
// The file has N points (default 1,200,000) in lines of 100 points, written as the data tools write
// them (six decimals). The last line printed is the ratio of the median times, Load over reading.

#include "mapdata/polyline_set.h"

#include "points_option.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t PointsPerLine = 100;

std::string MapPath;

// Writes a map file of about `points` points wandering over the world, 30 slices.
void WriteMapFile(const std::string& path, int64_t points) {
    const int64_t lineCount = (points + PointsPerLine - 1) / PointsPerLine;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::mt19937 random(415);
    std::uniform_real_distribution<double> start(-170.0, 170.0), step(-0.01, 0.01);
    std::fprintf(file, "%lld 30 30\n", static_cast<long long>(lineCount));
    for (int64_t line = 0; line < lineCount; ++line) {
        double lon = start(random), lat = start(random) / 2.0;
        std::fprintf(file, "%lld %.6f %.6f %.6f %.6f %d\n", static_cast<long long>(line), lon - 1.0,
                     lat - 1.0, lon + 1.0, lat + 1.0, PointsPerLine);
        for (int32_t p = 0; p < PointsPerLine; ++p) {
            lon += step(random);
            lat += step(random);
            std::fprintf(file, "%.6f %.6f\n", lon, lat);
        }
    }
    std::fclose(file);
}

// The floor: every line of the file read with fgets, nothing parsed.
void ReadLines(benchmark::State& state) {
    char line[512];
    for (auto _ : state) {
        std::FILE* file = std::fopen(MapPath.c_str(), "r");
        int64_t lines = 0;
        while (std::fgets(line, sizeof line, file) != nullptr)
            ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(MapPath)));
}

// The whole load: parsing, the lines and their points, room for the selection.
void Load(benchmark::State& state) {
    uint32_t lines = 0;
    for (auto _ : state) {
        PolylineSet set(MapPath.c_str());
        lines = set.lineCount;
        benchmark::DoNotOptimize(set.lines.data());
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(MapPath)));
}

BENCHMARK(ReadLines)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The console output, keeping the median real time of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median" || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    const int64_t points = InitializeWithPoints(argc, argv, 1200000);
    if (points < 0) return 1;

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "vemi415_map_load_benchmark.dat";
    MapPath = path.string();
    WriteMapFile(MapPath, points);
    std::printf("map file: %lld points, %lld bytes\n", static_cast<long long>(points),
                static_cast<long long>(std::filesystem::file_size(path)));

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove(path);

    if (reporter.medians.count("Load") && reporter.medians.count("ReadLines"))
        std::printf("Load / ReadLines (median real time): %.2f\n",
                    reporter.medians["Load"] / reporter.medians["ReadLines"]);
    return 0;
}
