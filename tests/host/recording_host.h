// A host for tests, written only from the host interface: it loads the instrument through its exports,
// answers every service from values a test sets, records each call with its arguments, and owns a
// drawing surface whose stride exceeds its width.
#pragma once

#include "host_abi.h"
#include "host_lists.h"
#include "instrument.h"
#include "service_table.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One service call as the host saw it: the service's name and its arguments as text. Fonts and bitmaps
// are named by the file name in their record, colours in hex, four-character codes as text.
struct ServiceCall {
    std::string name;
    std::string arguments;
    std::string ToString() const { return arguments.empty() ? name : name + " " + arguments; }
};

// What the host answers when the instrument asks.
struct HostAnswers {
    double requestValue = 1.0; // written into the data request by UpdateDataRequest
    GeoPosition position{};    // arc-seconds
    double headingDegrees = 0; // handed out in the raw form of raw_heading.h
    float statusValue = 0;
    float magneticVariation = 0;
    double elapsedTime = 1.0;
    std::optional<NavaidEntry> vorStation; // received on selector 1
    std::optional<NavaidEntry> ndbStation; // received on selector 64
    std::vector<NavaidEntry> navaids;      // handed out as a linked list
    std::vector<AirportEntry> airports;    // handed out as a linked list
    AirportEntry nearestAirport{};
    int32_t nearestAirportFound = 1;
    int32_t soundHandle = 1;
    int32_t soundActive = 0;
    bool memoryAvailable = true;   // AllocMemory answers null when false
    bool instanceAvailable = true; // GetInstanceRecord answers null when false
    // When set, answers GetBearingDistance (radians true, feet) in place of the great-circle figures.
    std::function<PolarVector(const GeoPosition& from, const GeoPosition& to)> bearingDistance;
};

// The host's pixel buffer: 220 x 150 visible, 4 spare words per row. Pixels start as Unpainted.
struct TestSurface {
    static constexpr int32_t Width = 220;
    static constexpr int32_t Height = 150;
    static constexpr int32_t Stride = 224;
    static constexpr uint32_t Unpainted = 0xDEADBEEF;

    TestSurface();
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * Stride + size_t(x)]; }
    // Every (x, y) inside the visible area whose pixel is colour.
    std::vector<std::pair<int32_t, int32_t>> PixelsOf(uint32_t colour) const;

    std::vector<uint32_t> pixels;
    DrawSurface record;
};

// Builds host records for the answers.
NavaidEntry MakeNavaid(const char* ident, uint32_t typeFlags, double latitude, double longitude,
                       float frequency);
AirportEntry MakeAirport(const char* ident, const char* altIdent, double latitude, double longitude);

class RecordingHost : public HostServices {
public:
    // Only one host may exist at a time (one service table).
    RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The 547-slot table: the used services record and answer; every other slot records
    // "unexpected service slot N".
    void* const* ServiceTable() const { return table_.Slots(); }

    void Record(std::string name, std::string arguments = "");
    // Calls in order, as text; and only those of one service.
    std::vector<std::string> Calls() const;
    std::vector<std::string> CallsTo(const std::string& name) const;
    // Calls to unused slots, memory freed twice or never allocated, lists freed that were not handed out.
    std::vector<std::string> Faults() const { return faults_; }
    void Fault(std::string what) { faults_.push_back(std::move(what)); }
    void ClearCalls() { calls_.clear(); }

    HostAnswers answers;
    std::deque<InstanceRecord> instanceRecords; // one handed out per GetInstanceRecord
    int32_t framesDrawn = 0;                    // SurfaceDrawn calls

    // Host-side bookkeeping for the services.
    HostMemory memory;
    HandedOutLists<NavaidEntry> navaidLists;
    HandedOutLists<AirportEntry> airportLists;

    // The services.
    void UnexpectedSlot(int32_t slot) override;
    InstanceRecord* GetInstanceRecord(int32_t referenceNumber) override;
    void RegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity) override;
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
    void BindDataRequest(void* request, int32_t parameter) override;
    int32_t PlaySoundFile(const char* fileName) override;
    int32_t IsSoundActive(int32_t handle) override;
    void GetNavaidList(NavaidEntry** headOut) override;
    void FreeNavaidList(NavaidEntry* head) override;
    void GetAirportList(AirportEntry** headOut) override;
    void FreeAirportList(AirportEntry* head) override;
    int32_t FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra) override;
    void BeginStateQuery(StateQuery* query) override;
    void GetAircraftPosition(GeoPosition* positionOut) override;
    int32_t GetRawHeading() override;
    double HeadingToDegrees(int32_t raw) override;
    float GetStateFloat() override;
    float GetMagneticVariation() override;
    int32_t QueryRadioStation(int32_t selector, int32_t one, NavaidEntry* entryOut) override;
    double MapAngleDifference(float degrees) override;
    PolarVector* GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                    const GeoPosition* to) override;
    void* AllocMemory(int32_t size) override;
    void FreeMemory(void* block) override;
    double GetElapsedTime() override;

private:
    ::ServiceTable table_{*this};
    std::vector<ServiceCall> calls_;
    std::vector<std::string> faults_;
};

// The instrument loaded from a library file with the recording host's table, drawing on a TestSurface.
class Gauge : public Instrument {
public:
    // Loads the library; nothing is called yet.
    Gauge(RecordingHost& host, const std::string& libraryPath);

    using Instrument::Draw;
    using Instrument::Init;
    int32_t Init() { return Init(0x1234); }
    void Draw() { Draw(&surface.record); }
    // InitPrivate, Init, Create, Message ("mes1") and Reset: ready to draw powered frames.
    void StartPowered() { Start(7, 0x1234); }
    InstanceBlock* Block() const;

    TestSurface surface;
};

// "gage" as text.
std::string CodeText(uint32_t code);
