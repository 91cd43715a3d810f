// What the fuzz targets share: a run directory of their own, and the one host service the readers
// call (GetBearingDistance), installed through the instrument's own entry point.
#pragma once

#include "host_abi.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

inline PolarVector* FuzzBearingDistance(PolarVector* out, const GeoPosition* from, const GeoPosition* to) {
    const double dLat = to->latitude - from->latitude, dLon = to->longitude - from->longitude;
    *out = {0, std::atan2(dLon, dLat), std::hypot(dLat, dLon) * 101.2};
    return out;
}

// Moves into a fresh directory of the process's own (removed at exit), installs the service table and
// sends the clip trace to /dev/null.
inline void EnterFuzzRun(const char* name) {
    static const std::filesystem::path run =
        std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run / "saved simulations");
    std::filesystem::current_path(run);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
    });
    static std::vector<void*> services(ServiceTableSlots, nullptr);
    services[GetBearingDistanceSlot] = reinterpret_cast<void*>(&FuzzBearingDistance);
    DLLInitPrivate(services.data(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("stdout");
}

inline void WriteInput(const char* path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}
