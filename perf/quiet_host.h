// The quiet host of the frame benchmarks, over the host kit: every service answers at once, nothing
// is recorded, nothing handed out is kept (one instance block serves, the lists are built once by
// the benchmark). The instrument is loaded from its shared library as a host loads it and switched on
// with every layer. Each benchmark program includes this header from one source file.
#pragma once

#include "bezel_zones.h"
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

// The keys that switch every layer on from the start: zoomed in, so that every layer shows, then back
// to the largest range.
const std::vector<ZonePoint> EveryLayer = {
    ZoomInKey,         CoastlinesKey,    CoastlinesKey,          // coastlines, rivers
    FlightPlanKey,     FlightPlanKey,                            // flight plan with its DIS/DTK page
    NearestAirportKey, RadioPointersKey,                         // nearest airport, radio pointers
    AirportsKey,       AirportsKey,                              // airports with labels
    VorsKey,           VorsKey,          VorsKey,       VorsKey, // VORs through to their page
    NdbsKey,           NdbsKey,                                  // NDBs with idents
    ZoomOutKey,
};

// The instrument, loaded once, started and switched on with the layers the keys give.
struct LayeredInstrument {
    ServiceTable services{Host};
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(Stride) * Height);
    DrawSurface surface{pixels.data(), Width, Height, Stride};
    Instrument instrument;

    explicit LayeredInstrument(const std::string& path, const std::vector<ZonePoint>& keys = EveryLayer)
        : instrument(path, services.Slots()) {
        instrument.Start(1, 0);
        for (const ZonePoint& key : keys)
            Click(key);
    }
    void Click(const ZonePoint& key) { instrument.Click(key); }
    void Draw() { instrument.Draw(&surface); }
};

} // namespace
