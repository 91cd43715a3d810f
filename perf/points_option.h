// The benchmarks' command line: "--points=N" for the size of the generated map file, everything else
// for Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Takes "--points=N" off the command line and initialises Google Benchmark with the rest. Returns N
// (defaultPoints without the option), or -1 when an argument is not recognised.
inline int64_t InitializeWithPoints(int argc, char** argv, int64_t defaultPoints) {
    int64_t points = defaultPoints;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--points=", 9) == 0)
            points = std::atoll(argv[i] + 9);
        else
            arguments.push_back(argv[i]);
    }
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return -1;
    return points;
}
