// A fresh folder for one test's files, under the system's temporary folder.
#pragma once

#include <filesystem>
#include <random>
#include <string>

// The name ends in a random number: test runs of several builds (native and under Wine, which share
// a temporary folder) may run the same test at the same time, and must not remove each other's files.
inline std::filesystem::path FreshTestDirectory(const std::string& name) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("vemi415_" + name + "_" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}
