// The quiet host of the frame benchmarks: every service answers at once, nothing is recorded, and the
// instrument is loaded from its shared library as a host loads it. Each benchmark program includes
// this header from one source file.
#pragma once

#include "host_abi.h"
#include "shared_library.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Arcsec = 3600.0;
constexpr int32_t Width = 220, Height = 150, Stride = 224;

// The quiet host: every service answers at once, nothing is recorded.
struct QuietHost {
    GeoPosition position{}; // arc-seconds
    InstanceRecord instance{};
    alignas(8) uint8_t block[InstanceBlockSize]{};
    std::vector<AirportEntry> airports;
    std::vector<NavaidEntry> navaids;
    NavaidEntry vor{}, ndb{};
    AirportEntry nearest{};
} Host;

extern "C" {
InstanceRecord* GetInstanceRecord(int32_t) {
    return &Host.instance;
}
void Ignore() {}
void UpdateDataRequest(void* request) {
    static_cast<DataRequest*>(request)->value = 1.0;
}
int32_t LoadResource(void*) {
    return 1;
}
void* AllocMemory(int32_t) {
    return Host.block;
}
double GetElapsedTime() {
    return 1.0 / 60.0;
}
void GetAircraftPosition(StateQuery*, GeoPosition* out) {
    *out = Host.position;
}
void GetRawHeading(StateQuery*, int32_t* out) {
    *out = 90;
}
double HeadingToDegrees(int32_t raw) {
    return raw;
}
void GetStateFloat(StateQuery*, float* out) {
    *out = 120;
}
void GetMagneticVariation(StateQuery*, float* out) {
    *out = 1.5f;
}
int32_t QueryRadioStation(StateQuery*, int32_t selector, int32_t, NavaidEntry* out) {
    *out = selector == 1 ? Host.vor : Host.ndb;
    return 1;
}
double MapAngleDifference(float degrees) {
    return std::remainder(double(degrees), 360.0);
}
PolarVector* GetBearingDistance(PolarVector* out, const GeoPosition* from, const GeoPosition* to) {
    const double dLat = (to->latitude - from->latitude) / Arcsec,
                 dLon = (to->longitude - from->longitude) / Arcsec;
    *out = {0, std::atan2(dLon, dLat), std::hypot(dLat, dLon) * 60 * 6070};
    return out;
}
int32_t FindNearestAirport(const GeoPosition*, AirportEntry* out, int32_t*) {
    *out = Host.nearest;
    return 1;
}
void GetAirportList(AirportEntry** head) {
    *head = Host.airports.data();
}
void GetNavaidList(NavaidEntry** head) {
    *head = Host.navaids.data();
}
int32_t IsSoundActive(int32_t) {
    return 0;
}
int32_t PlaySoundFile(const char*) {
    return 1;
}
}

std::vector<void*> ServiceTable() {
    std::vector<void*> table(ServiceTableSlots, reinterpret_cast<void*>(&Ignore));
    const auto set = [&](ServiceSlot slot, auto function) {
        table[size_t(slot)] = reinterpret_cast<void*>(function);
    };
    set(GetInstanceRecordSlot, &GetInstanceRecord);
    set(UpdateDataRequestSlot, &UpdateDataRequest);
    set(LoadFontSlot, &LoadResource);
    set(LoadBitmapSlot, &LoadResource);
    set(AllocMemorySlot, &AllocMemory);
    set(GetElapsedTimeSlot, &GetElapsedTime);
    set(GetAircraftPositionSlot, &GetAircraftPosition);
    set(GetRawHeadingSlot, &GetRawHeading);
    set(HeadingToDegreesSlot, &HeadingToDegrees);
    set(GetStateFloatSlot, &GetStateFloat);
    set(GetMagneticVariationSlot, &GetMagneticVariation);
    set(QueryRadioStationSlot, &QueryRadioStation);
    set(MapAngleDifferenceSlot, &MapAngleDifference);
    set(GetBearingDistanceSlot, &GetBearingDistance);
    set(FindNearestAirportSlot, &FindNearestAirport);
    set(GetAirportListSlot, &GetAirportList);
    set(GetNavaidListSlot, &GetNavaidList);
    set(IsSoundActiveSlot, &IsSoundActive);
    set(PlaySoundFileSlot, &PlaySoundFile);
    return table;
}

// The instrument, loaded once and switched on with every layer.
struct Instrument {
    std::vector<void*> services = ServiceTable();
    std::vector<void*> callbacks = std::vector<void*>(CallbackTableSlots);
    GaugeInfoRecord info{};
    InstanceRecord* instance = nullptr;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(Stride) * Height);
    DrawSurface surface{pixels.data(), Width, Height, Stride};
    SharedLibrary library;

    explicit Instrument(const std::string& path) : library(path) {
        reinterpret_cast<DLLInitPrivateFn>(library.Symbol("DLLInitPrivate"))(services.data(), 1);
        reinterpret_cast<DLLInitFn>(library.Symbol("DLLInit"))(callbacks.data(), &info, 0);
        reinterpret_cast<CreateCallbackFn>(callbacks[CreateCallbackSlot])(GaugeKindCode, GaugeIdentityCode,
                                                                          &instance);
        reinterpret_cast<MessageCallbackFn>(callbacks[MessageCallbackSlot])(instance, 0, BindMessageCode);
        reinterpret_cast<ResetCallbackFn>(callbacks[ResetCallbackSlot])();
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
    void Click(int32_t x, int32_t y) {
        reinterpret_cast<MouseCallbackFn>(callbacks[MouseCallbackSlot])(0, 0, x, y);
    }
    void Draw() { reinterpret_cast<DrawCallbackFn>(callbacks[DrawCallbackSlot])(instance, &surface); }
};

} // namespace
