// How a flight is run: where the instrument, its assets and map files are, where it runs, and the
// surface it draws on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct RunOptions {
    std::string libraryPath;          // libvemi415.so
    std::string assetDirectory;       // fonts, bitmaps, sound
    std::string runDirectory;         // made if missing; the instrument runs in it
    std::string coastFile, riverFile; // copied to data/world_coast.dat and data/rivers.dat
    std::string tracePath; // the instrument's clip trace: "" discards it, "-" leaves it on standard output
    int32_t width = 220, height = 150, stride = 220;
    bool progress = false; // a progress line on standard error on long runs
    bool quiet = false;    // no bench messages on standard error
    // Set (by a signal handler): the run ends after the frame being drawn, as if it had no more.
    const std::atomic<bool>* stop = nullptr;
};
