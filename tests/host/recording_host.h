// A host for tests, written only from the host interface: it loads the instrument through its exports,
// answers every service from values a test sets, records each call with its arguments, and owns a
// drawing surface whose stride exceeds its width.
#pragma once

#include "host_abi.h"
#include "shared_library.h"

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
    double headingDegrees = 0; // handed out in raw form, 65536 to a turn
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

class RecordingHost {
public:
    // Only one host may exist at a time: the services are plain functions that find it through a global.
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The 547-slot table: the used services record and answer; every other slot records
    // "unexpected service slot N".
    void* const* ServiceTable() const { return serviceTable_.data(); }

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
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::vector<NavaidEntry>> navaidLists;
    std::vector<std::vector<AirportEntry>> airportLists;

private:
    std::vector<void*> serviceTable_;
    std::vector<ServiceCall> calls_;
    std::vector<std::string> faults_;
};

// The instrument loaded from a library file, driven through its exports and callbacks.
class Gauge {
public:
    // Loads the library; nothing is called yet.
    Gauge(RecordingHost& host, const std::string& libraryPath);

    int32_t InitPrivate(int32_t referenceNumber);
    int32_t Init(uintptr_t hostHandle = 0x1234);
    // The create callback with the gauge's own codes unless others are given.
    InstanceRecord* Create(uint32_t kind = GaugeKindCode, uint32_t identity = GaugeIdentityCode);
    int32_t Message(uint32_t code = BindMessageCode, int32_t parameter = 0);
    void Reset();
    void Draw();
    int32_t Click(int32_t x, int32_t y);
    void Destroy();
    void Kill();
    // InitPrivate, Init, Create, Message ("mes1") and Reset: ready to draw powered frames.
    void StartPowered();

    int32_t SdkVersion() const;
    int32_t ReferenceNumber() const;
    // The callback slot as the instrument left it.
    void* CallbackSlot(int32_t slot) const { return callbackTable_[size_t(slot)]; }
    const GaugeInfoRecord& Info() const { return info_; }
    InstanceBlock* Block() const;

    TestSurface surface;
    InstanceRecord* instance = nullptr;

private:
    template <typename Fn> Fn Export(const char* name) const;
    template <typename Fn> Fn Callback(int32_t slot) const;

    RecordingHost& host_;
    SharedLibrary library_;
    std::vector<void*> callbackTable_;
    GaugeInfoRecord info_{};
};

// "gage" as text.
std::string CodeText(uint32_t code);
