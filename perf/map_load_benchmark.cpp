// Loading a map data file against merely reading its lines, for files of two shapes, in one run.
//
//   vemi415_map_load_benchmark [--points=N] [--file=PATH] [benchmark options]
//
// "long": N points (default 1,680,000) in lines of 100 points. "shoreline": N points in the many short
// lines of a real shoreline cut into pieces of at most 200 points (lengths drawn from a power law, a
// mean of about 11 points, as in the world's high-resolution shoreline). Both are written as the data
// tools write them (six decimals). --file adds a given map file as a third case, "file". The last
// lines printed are the ratios of the median times, Load over reading, and the memory of each set.
//
// First, each file is loaded once in a fresh process, as at start-up, against one plain reading, in
// time on the wall and in processor time (which a busy machine changes less).
// A start-up also pays for each page of memory it touches first, and on some virtual machines that
// costs more than reading the file: the cost of 32 MB is printed. Then the benchmarks repeat loads in
// one process that keeps the memory it frees (mallopt), so that their times are those of reading and
// storing alone.
#include "mapdata/polyline_set.h"

#include "points_option.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __unix__
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct MapFileCase {
    std::string name;
    std::string path;
    bool generated;
};

std::vector<MapFileCase> Cases;

// Writes a map file of about `points` points wandering over the world, 30 slices; each line's length
// is drawn by `lineLength`.
template <typename LengthFn> void WriteMapFile(const std::string& path, int64_t points, LengthFn lineLength) {
    std::mt19937 random(415);
    std::vector<int32_t> lengths;
    for (int64_t total = 0; total < points;) {
        lengths.push_back(int32_t(std::min<int64_t>(lineLength(random), points - total)));
        total += lengths.back();
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::uniform_real_distribution<double> start(-170.0, 170.0), step(-0.01, 0.01);
    std::fprintf(file, "%zu 30 30\n", lengths.size());
    for (size_t line = 0; line < lengths.size(); ++line) {
        double lon = start(random), lat = start(random) / 2.0;
        std::fprintf(file, "%zu %.6f %.6f %.6f %.6f %d\n", line, lon - 1.0, lat - 1.0, lon + 1.0, lat + 1.0,
                     lengths[line]);
        for (int32_t p = 0; p < lengths[line]; ++p) {
            lon += step(random);
            lat += step(random);
            std::fprintf(file, "%.6f %.6f\n", lon, lat);
        }
    }
    std::fclose(file);
}

// A shoreline piece: islands and short stretches of at least 3 points, Pareto-distributed, and the
// 200-point pieces that long coasts are cut into.
int32_t ShorelinePieceLength(std::mt19937& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double length = 3.0 / std::pow(1.0 - uniform(random), 1.0 / 1.3);
    return int32_t(std::min(length, 200.0));
}

// The floor: every line of the file read with fgets, nothing parsed.
void ReadLines(benchmark::State& state, const std::string& path) {
    char line[512];
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        int64_t lines = 0;
        while (std::fgets(line, sizeof line, file) != nullptr)
            ++lines;
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

// The whole load: parsing, the lines and their points.
void Load(benchmark::State& state, const std::string& path) {
    uint32_t lines = 0;
    for (auto _ : state) {
        PolylineSet set(path.c_str());
        lines = set.lineCount;
        benchmark::DoNotOptimize(set.lines.data());
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}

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

// Resident memory of the process, bytes (0 where /proc is not there).
int64_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4096 : 0;
}

size_t PointTotal(const PolylineSet& set) {
    size_t points = 0;
    for (const MapLine& line : set.lines)
        points += line.pointCount;
    return points;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor time since `start`, the kernel's work for it (its page faults) included:
// unlike the time on the wall, it does not grow when other processes take the machine.
double ProcessorMillisecondsSince(std::clock_t start) {
    return double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

// The first load of a process, as at start-up: its time against one plain reading of the lines, and
// the memory it made resident. Each file is loaded in a process of its own (a child, where there are
// processes), so that no memory freed by an earlier load serves it.
void ReportFirstLoad(const MapFileCase& c) {
#ifdef __unix__
    std::fflush(stdout);
    if (const pid_t child = fork(); child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    } else if (child < 0) {
        std::perror("fork");
        return;
    }
#endif
    auto start = std::chrono::steady_clock::now();
    std::clock_t processorStart = std::clock();
    std::FILE* file = std::fopen(c.path.c_str(), "r");
    char line[512];
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
    }
    if (file != nullptr) std::fclose(file);
    const double readMs = MillisecondsSince(start);
    const double readProcessorMs = ProcessorMillisecondsSince(processorStart);

    const int64_t before = ResidentBytes();
    start = std::chrono::steady_clock::now();
    processorStart = std::clock();
    PolylineSet set(c.path.c_str());
    const double loadMs = MillisecondsSince(start);
    const double loadProcessorMs = ProcessorMillisecondsSince(processorStart);
    const int64_t after = ResidentBytes();
    std::printf("%s: first load %.1f ms, reading %.1f ms (ratio %.2f); processor time %.1f ms against %.1f "
                "ms (ratio %.2f); %u lines, %zu points (16 bytes each: %.1f MB), resident growth %.1f MB\n",
                c.name.c_str(), loadMs, readMs, loadMs / readMs, loadProcessorMs, readProcessorMs,
                loadProcessorMs / readProcessorMs, set.lineCount, PointTotal(set), PointTotal(set) * 16 / 1e6,
                (after - before) / 1e6);
#ifdef __unix__
    std::fflush(stdout);
    _exit(0);
#endif
}

// Writes the two generated files of `points` points, adds the given file (when one is), and registers
// the benchmarks of each. False, with a message, when the given file does not exist.
bool RegisterCases(int64_t points, const std::string& givenFile) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path();
    Cases.push_back({"long", (directory / "vemi415_map_load_long.dat").string(), true});
    Cases.push_back({"shoreline", (directory / "vemi415_map_load_shoreline.dat").string(), true});
    WriteMapFile(Cases[0].path, points, [](std::mt19937&) { return 100; });
    WriteMapFile(Cases[1].path, points, ShorelinePieceLength);
    if (!givenFile.empty()) {
        if (!std::filesystem::is_regular_file(givenFile)) {
            std::fprintf(stderr, "ERROR: --file=%s: no such file\n", givenFile.c_str());
            return false;
        }
        Cases.push_back({"file", givenFile, false});
    }
    for (const MapFileCase& c : Cases) {
        std::printf("%s: %s, %lld bytes\n", c.name.c_str(), c.path.c_str(),
                    static_cast<long long>(std::filesystem::file_size(c.path)));
        benchmark::RegisterBenchmark(("ReadLines/" + c.name).c_str(), ReadLines, c.path)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
        benchmark::RegisterBenchmark(("Load/" + c.name).c_str(), Load, c.path)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string givenFile;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--file=", 7) == 0) givenFile = argv[i] + 7;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
        if (std::strncmp(argv[i], "--file=", 7) != 0) rest.push_back(argv[i]);
    int restCount = int(rest.size());
    const int64_t points = InitializeWithPoints(restCount, rest.data(), 1680000);
    if (points < 0) return 1;

    if (!RegisterCases(points, givenFile)) return 1;

    for (const MapFileCase& c : Cases)
        ReportFirstLoad(c);
    const auto touchStart = std::chrono::steady_clock::now();
    std::vector<char> fresh(32 << 20); // zeroed: every page written once
    benchmark::DoNotOptimize(fresh.data());
    std::printf("first touch of 32 MB of new memory on this machine: %.1f ms\n",
                MillisecondsSince(touchStart));
    fresh = {};

#ifdef __GLIBC__
    // Freed memory stays with the process: repeated loads measure the load, not the kernel's pages.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const MapFileCase& c : Cases) {
        const std::string load = "Load/" + c.name, read = "ReadLines/" + c.name;
        if (reporter.medians.count(load) && reporter.medians.count(read))
            std::printf("%s: Load / ReadLines (median real time): %.2f\n", c.name.c_str(),
                        reporter.medians[load] / reporter.medians[read]);
    }

    for (const MapFileCase& c : Cases)
        if (c.generated) std::filesystem::remove(c.path);
    return 0;
}
