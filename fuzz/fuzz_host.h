// What the fuzz targets share: a run directory of their own, and the host kit's reader host (the one
// service the readers call), installed through the instrument's own entry point.
#pragma once

#include "host_abi.h"
#include "reader_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// Moves into a fresh directory of the process's own (removed at exit; in /dev/shm where there is one),
// installs the service table and sends the clip trace to /dev/null.
inline void EnterFuzzRun(const char* name) {
    // In memory where the system offers it: writing to a disk's page cache costs most of an execution.
    static const std::filesystem::path run =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run / "saved simulations");
    std::filesystem::current_path(run);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
    });
    static ReaderHost host;
    DLLInitPrivate(host.Slots(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("stdout");
}

inline void WriteInput(const char* path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}
