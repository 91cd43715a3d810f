// The quiet host of the frame benchmarks, over the host kit: every service answers at once, nothing
// is recorded, nothing handed out is kept (one instance block serves, the lists are built once by
// the benchmark). The instrument is loaded from its shared library as a host loads it and switched on
// with every layer. Each benchmark program includes this header from one source file.
#pragma once

#include "host_abi.h"
#include "host_services.h"
#include "instrument.h"
#include "raw_heading.h"
#include "service_table.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Arcsec = 3600.0;
constexpr int32_t Width = 220, Height = 150, Stride = 224;

struct QuietHost : HostServices {
    GeoPosition position{}; // arc-seconds
    InstanceRecord instance{};
    alignas(8) uint8_t block[InstanceBlockSize]{};
    std::vector<AirportEntry> airports; // linked by the benchmark
    std::vector<NavaidEntry> navaids;
    NavaidEntry vor{}, ndb{};
    AirportEntry nearest{};

    void UnexpectedSlot(int32_t) override {}
    InstanceRecord* GetInstanceRecord(int32_t) override { return &instance; }
    void UpdateDataRequest(void* request) override { static_cast<DataRequest*>(request)->value = 1.0; }
    int32_t LoadFont(FontRecord*) override { return 1; }
    int32_t LoadBitmap(BitmapRecord*) override { return 1; }
    void* AllocMemory(int32_t) override { return block; }
    double GetElapsedTime() override { return 1.0 / 60.0; }
    void GetAircraftPosition(GeoPosition* out) override { *out = position; }
    int32_t GetRawHeading() override { return RawHeading(90); }
    float GetStateFloat() override { return 120; }
    float GetMagneticVariation() override { return 1.5f; }
    int32_t QueryRadioStation(int32_t selector, int32_t, NavaidEntry* out) override {
        *out = selector == 1 ? vor : ndb;
        return 1;
    }
    PolarVector* GetBearingDistance(PolarVector* out, const GeoPosition* from,
                                    const GeoPosition* to) override {
        const double dLat = (to->latitude - from->latitude) / Arcsec,
                     dLon = (to->longitude - from->longitude) / Arcsec;
        *out = {0, std::atan2(dLon, dLat), std::hypot(dLat, dLon) * 60 * 6070};
        return out;
    }
    int32_t FindNearestAirport(const GeoPosition*, AirportEntry* out, int32_t*) override {
        *out = nearest;
        return 1;
    }
    void GetAirportList(AirportEntry** head) override { *head = airports.data(); }
    void GetNavaidList(NavaidEntry** head) override { *head = navaids.data(); }
    int32_t IsSoundActive(int32_t) override { return 0; }
    int32_t PlaySoundFile(const char*) override { return 1; }
} Host;

// The instrument, loaded once and switched on with every layer.
struct LayeredInstrument {
    ServiceTable services{Host};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(Stride) * Height);
    DrawSurface surface{pixels.data(), Width, Height, Stride};
    Instrument instrument;

    explicit LayeredInstrument(const std::string& path) : instrument(path, services.Slots()) {
        instrument.Start(1, 0);
        Click(200, 30); // zoomed in, so that every layer shows
        const int32_t layers[][2] = {
            {10, 10},   {10, 10},                           // coastlines, rivers
            {10, 70},   {10, 70},                           // flight plan with its DIS/DTK page
            {10, 100},  {200, 50},                          // nearest airport, radio pointers
            {200, 70},  {200, 70},                          // airports with labels
            {200, 100}, {200, 100}, {200, 100}, {200, 100}, // VORs through to their page
            {200, 130}, {200, 130},                         // NDBs with idents
        };
        for (const auto& zone : layers)
            Click(zone[0], zone[1]);
        Click(200, 10); // back to the largest range
    }
    void Click(int32_t x, int32_t y) { instrument.Click(x, y); }
    void Draw() { instrument.Draw(&surface); }
};

} // namespace
