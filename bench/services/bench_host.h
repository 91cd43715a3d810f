// The bench's host side of the instrument interface: the 547-slot service table, whose 30 services
// work over one World, the aircraft, the radios, the surface and the bench's fonts, bitmaps and
// sound; every other slot holds a trap that records "unexpected service slot N".
//
// Units as the instrument receives them: positions in arc-seconds (longitude 0..1296000, east
// positive, or signed on request; altitude in feet), bearings in radians true and distances in feet
// from GetBearingDistance, the heading in a raw form of 2^32 per turn, the status value the ground
// speed in knots, the elapsed time seconds of simulated time since the previous frame.
// The table, the traps, the raw heading form and the bookkeeping of lists and memory are the host
// kit's; this host answers over the world and draws for people.
#pragma once

#include "host_lists.h"
#include "host_services.h"
#include "service_table.h"
#include "surface/surface.h"
#include "world/aircraft.h"
#include "world/world.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct HostOptions {
    std::string assetDirectory;    // fonts, bitmaps and sounds, looked up by the names the instrument gives
    bool signedLongitudes = false; // longitudes -648000..648000 instead of 0..1296000
    int32_t width = 220, height = 150, stride = 220;
    bool quiet = false; // no messages on standard error
};

struct TextDrawn {
    std::string font; // file name
    int32_t x, y;
    uint32_t colour; // 0xRRGGBB
    std::string text;
};

struct SoundPlayed {
    long frame;
    std::string name;
};

class BenchHost : public HostServices {
public:
    // Only one host may exist at a time (one service table).
    BenchHost(const World& world, const Aircraft& aircraft, HostOptions options);
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    void* const* ServiceTable() const { return table_.Slots(); }
    DrawSurface* SurfaceRecord() { return &surfaceRecord_; }
    const Surface& GetSurface() const { return surface_; }

    // Called before each frame's draw callback: frame number, simulated time (s), frame period (s).
    void BeginFrame(long frame, double simulatedSeconds, double frameSeconds);
    // Receivers: NAV in MHz, ADF in kHz; 0 switches a receiver off.
    void TuneNav(double mhz) { navMhz_ = mhz; }
    void TuneAdf(double khz) { adfKhz_ = khz; }
    double NavMhz() const { return navMhz_; }
    double AdfKhz() const { return adfKhz_; }
    // The request value that powers the unit (the host's avionics switch).
    void SetAvionicsPower(bool on) { avionicsPower_ = on; }
    // The magnetic variation (degrees, east positive) of a simulator followed live, answered in place
    // of the world's; none: the world's at the aircraft.
    void SetMagneticVariation(std::optional<double> degrees) { variationDeg_ = degrees; }

    // What the instrument did.
    const std::vector<TextDrawn>& FrameTexts() const { return frameTexts_; }
    const std::vector<SoundPlayed>& Sounds() const { return sounds_; }
    long SurfacesDrawn() const { return surfacesDrawn_; }
    // Calls to slots outside the 30 services, and other misuse (memory freed twice, a list handed
    // back that was never handed out, the gauge registered with other codes).
    const std::vector<std::string>& Faults() const { return faults_; }
    long UnexpectedSlotCalls() const { return unexpectedSlotCalls_; }
    size_t ListsOutstanding() const { return airportLists_.size() + navaidLists_.size(); }
    size_t MemoryBlocksOutstanding() const { return memory_.size(); }
    size_t FontsLoaded() const { return fontRecords_.size(); }
    size_t BitmapsLoaded() const { return bitmapRecords_.size(); }

    // The services.
    void UnexpectedSlot(int32_t slot) override;
    InstanceRecord* GetInstanceRecord(int32_t referenceNumber) override;
    void RegisterGaugeType(uintptr_t handle, uint32_t kind, uint32_t identity) override;
    void UpdateDataRequest(void* request) override;
    void SurfaceDrawn(DrawSurface* surface) override;
    int32_t LoadFont(FontRecord* font) override;
    void FreeFont(FontRecord* font) override;
    void DrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                  const char* text) override;
    int32_t LoadBitmap(BitmapRecord* bitmap) override;
    void FreeBitmap(BitmapRecord* bitmap) override;
    void DrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y,
                    int32_t degrees) override;
    int32_t PlaySoundFile(const char* name) override;
    int32_t IsSoundActive(int32_t handle) override;
    void GetNavaidList(NavaidEntry** headOut) override;
    void FreeNavaidList(NavaidEntry* head) override;
    void GetAirportList(AirportEntry** headOut) override;
    void FreeAirportList(AirportEntry* head) override;
    int32_t FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra) override;
    void GetAircraftPosition(GeoPosition* positionOut) override;
    int32_t GetRawHeading() override;
    float GetStateFloat() override { return float(aircraft_.State().speedKt); }
    float GetMagneticVariation() override;
    int32_t QueryRadioStation(int32_t selector, int32_t one, NavaidEntry* entryOut) override;
    PolarVector* GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                    const GeoPosition* to) override;
    void* AllocMemory(int32_t size) override;
    void FreeMemory(void* block) override;
    double GetElapsedTime() override { return frameSeconds_; }

private:
    void Fault(std::string what);
    // A message for the person running the bench, on standard error (none when quiet).
    void Warn(const std::string& message);
    void WarnOnce(const std::string& message);
    std::string AssetPath(const std::string& name) const;
    bool SurfaceIsOurs(const DrawSurface* surface);
    // The aircraft position in the instrument's arc-seconds.
    GeoPosition AircraftPosition() const;
    LatLon ToLatLon(const GeoPosition& position) const;
    GeoPosition ToGeoPosition(LatLon position, double altitude) const;
    NavaidEntry MakeNavaidEntry(size_t index) const;
    AirportEntry MakeAirportEntry(size_t index) const;

    const World& world_;
    const Aircraft& aircraft_;
    HostOptions options_;
    ::ServiceTable table_{*this};
    Surface surface_;
    DrawSurface surfaceRecord_;

    long frame_ = 0;
    double simulatedSeconds_ = 0, frameSeconds_ = 0;
    double navMhz_ = 0, adfKhz_ = 0;
    bool avionicsPower_ = true;
    std::optional<double> variationDeg_;

    std::deque<InstanceRecord> instanceRecords_;
    std::map<std::string, Font> fonts_;     // by file name, loaded once
    std::map<std::string, Bitmap> bitmaps_; // by file name, loaded once
    std::map<const void*, std::string> fontRecords_, bitmapRecords_;
    std::map<std::string, double> soundSeconds_; // length of each sound file
    std::vector<double> soundEnds_;              // simulated time each handle's sound ends, by handle - 1
    HostMemory memory_;
    HandedOutLists<AirportEntry> airportLists_;
    HandedOutLists<NavaidEntry> navaidLists_;

    std::vector<TextDrawn> frameTexts_;
    std::vector<SoundPlayed> sounds_;
    long surfacesDrawn_ = 0;
    std::vector<std::string> faults_;
    long unexpectedSlotCalls_ = 0;
    std::set<std::string> reported_;
};
