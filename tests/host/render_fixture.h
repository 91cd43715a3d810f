// The fixture of the tests that drive the whole instrument through its exports: a recording host, a
// run directory of the test's own with the map and flight-plan files the instrument reads, bezel
// zones and colours.
#pragma once

#include "fixture_files.h"
#include "recording_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using Pixel = std::pair<int32_t, int32_t>;

constexpr uint32_t Amber = 0x996600;
constexpr uint32_t Grey = 0x7F7F7F;
constexpr uint32_t Yellow = 0xFFFF00;
constexpr uint32_t DarkGreen = 0x006400;
constexpr uint32_t DarkRed = 0x960000;
constexpr double Arcsec = 3600.0;
constexpr double FeetPerNm = 6070.0;
constexpr double Degree = 0.017453292519943295;

// Aircraft at 10 N 20 E unless a test moves it.
const GeoPosition Home = {10 * Arcsec, 20 * Arcsec, 0};

class Render : public ::testing::Test {
protected:
    Render() {
        runDirectory =
            std::filesystem::temp_directory_path() / ("vemi415-render-" + std::to_string(getpid()));
        std::filesystem::remove_all(runDirectory);
        std::filesystem::create_directories(runDirectory / "data");
        std::filesystem::create_directories(runDirectory / "saved simulations");
        std::filesystem::current_path(runDirectory);
    }
    ~Render() override {
        gauge.reset();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(runDirectory);
    }
    void TearDown() override { EXPECT_THAT(host.Faults(), ::testing::IsEmpty()); }

    static void WriteFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    void WriteCoastlines(const std::string& text) {
        WriteFile(runDirectory / "data" / "world_coast.dat", text);
    }
    void WriteRivers(const std::string& text) { WriteFile(runDirectory / "data" / "rivers.dat", text); }
    void WritePlan(const std::string& text) {
        WriteFile(runDirectory / "saved simulations" / "vemi_fpl.sit", text);
    }

    // Loads the instrument (reading the map files now in the run directory) and switches it on.
    Gauge& Start() {
        host.answers.position = Home;
        gauge.emplace(host, VEMI415_LIBRARY);
        gauge->StartPowered();
        host.ClearCalls();
        return *gauge;
    }
    void Click(const ZonePoint& key, int times = 1) {
        for (int i = 0; i < times; ++i)
            gauge->Click(key);
    }
    // Draws frames; returns the calls of the last one.
    std::vector<std::string> Draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            host.ClearCalls();
            gauge->Draw();
        }
        return host.Calls();
    }
    std::vector<std::string> Texts() const { return host.CallsTo("DrawText"); }
    std::set<Pixel> PixelsOf(uint32_t colour) const {
        const auto pixels = gauge->surface.PixelsOf(colour);
        return {pixels.begin(), pixels.end()};
    }
    static std::set<Pixel> Row(int32_t y, int32_t x0, int32_t x1) {
        std::set<Pixel> row;
        for (int32_t x = x0; x <= x1; ++x)
            row.insert({x, y});
        return row;
    }

    std::filesystem::path runDirectory;
    RecordingHost host;
    std::optional<Gauge> gauge;
};
