#include "recording_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

RecordingHost* Host = nullptr;

// Sentinel left in the callback slots the instrument must not write.
void* const UntouchedSlot = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));

constexpr double Pi = 3.14159265358979323846;
constexpr double EarthRadiusFeet = 20925646.0;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", value);
    return text;
}

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string RecordName(const char* bytes, size_t size) {
    return std::string(bytes, strnlen(bytes, size));
}

template <typename Entry> Entry* Link(std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    return entries.empty() ? nullptr : entries.data();
}

// The used services.
extern "C" {

InstanceRecord* HostGetInstanceRecord(int32_t referenceNumber) {
    Host->Record("GetInstanceRecord", std::to_string(referenceNumber));
    if (!Host->answers.instanceAvailable) return nullptr;
    return &Host->instanceRecords.emplace_back();
}

void HostRegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity) {
    Host->Record("RegisterGaugeType",
                 Number(double(hostHandle)) + " " + CodeText(kind) + " " + CodeText(identity));
}

void HostUpdateDataRequest(void* request) {
    Host->Record("UpdateDataRequest");
    static_cast<DataRequest*>(request)->value = Host->answers.requestValue;
}

void HostSurfaceDrawn(DrawSurface*) {
    Host->Record("SurfaceDrawn");
    ++Host->framesDrawn;
}

int32_t HostLoadFont(FontRecord* font) {
    Host->Record("LoadFont", RecordName(font->bytes, sizeof font->bytes));
    return 1;
}

void HostFreeFont(FontRecord* font) {
    Host->Record("FreeFont", RecordName(font->bytes, sizeof font->bytes));
}

void HostDrawText(DrawSurface*, FontRecord* font, int32_t x, int32_t y, uint32_t rgb, const char* text) {
    Host->Record("DrawText", RecordName(font->bytes, sizeof font->bytes) + " " + std::to_string(x) + " " +
                                 std::to_string(y) + " " + Hex(rgb) + " " + text);
}

int32_t HostLoadBitmap(BitmapRecord* bitmap) {
    Host->Record("LoadBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes));
    return 1;
}

void HostFreeBitmap(BitmapRecord* bitmap) {
    Host->Record("FreeBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes));
}

void HostDrawBitmap(DrawSurface*, BitmapRecord* bitmap, int32_t x, int32_t y, int32_t degrees) {
    Host->Record("DrawBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes) + " " + std::to_string(x) +
                                   " " + std::to_string(y) + " " + std::to_string(degrees));
}

void HostBindDataRequest(void*, int32_t parameter) {
    Host->Record("BindDataRequest", std::to_string(parameter));
}

int32_t HostPlaySoundFile(const char* fileName) {
    Host->Record("PlaySoundFile", fileName);
    return Host->answers.soundHandle;
}

int32_t HostIsSoundActive(int32_t handle) {
    Host->Record("IsSoundActive", std::to_string(handle));
    return handle == 0 ? 0 : Host->answers.soundActive;
}

void HostGetNavaidList(NavaidEntry** headOut) {
    Host->Record("GetNavaidList");
    Host->navaidLists.push_back(Host->answers.navaids);
    *headOut = Link(Host->navaidLists.back());
}

void HostFreeNavaidList(NavaidEntry* head) {
    Host->Record("FreeNavaidList");
    auto& lists = Host->navaidLists;
    const auto found = std::find_if(lists.begin(), lists.end(), [&](auto& list) {
        return list.empty() ? head == nullptr : head == list.data();
    });
    if (found == lists.end()) return Host->Fault("FreeNavaidList of a list never handed out");
    lists.erase(found);
}

void HostGetAirportList(AirportEntry** headOut) {
    Host->Record("GetAirportList");
    Host->airportLists.push_back(Host->answers.airports);
    *headOut = Link(Host->airportLists.back());
}

void HostFreeAirportList(AirportEntry* head) {
    Host->Record("FreeAirportList");
    auto& lists = Host->airportLists;
    const auto found = std::find_if(lists.begin(), lists.end(), [&](auto& list) {
        return list.empty() ? head == nullptr : head == list.data();
    });
    if (found == lists.end()) return Host->Fault("FreeAirportList of a list never handed out");
    lists.erase(found);
}

int32_t HostFindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t*) {
    Host->Record("FindNearestAirport", Number(position->latitude) + " " + Number(position->longitude));
    *entryOut = Host->answers.nearestAirport;
    entryOut->next = nullptr;
    return Host->answers.nearestAirportFound;
}

void HostBeginStateQuery(StateQuery*) {
    Host->Record("BeginStateQuery");
}

void HostGetAircraftPosition(StateQuery*, GeoPosition* positionOut) {
    Host->Record("GetAircraftPosition");
    *positionOut = Host->answers.position;
}

void HostGetRawHeading(StateQuery*, int32_t* rawOut) {
    Host->Record("GetRawHeading");
    *rawOut = int32_t(std::lround(Host->answers.headingDegrees * 65536.0 / 360.0));
}

double HostHeadingToDegrees(int32_t raw) {
    Host->Record("HeadingToDegrees", std::to_string(raw));
    return raw * 360.0 / 65536.0;
}

void HostGetStateFloat(StateQuery*, float* valueOut) {
    Host->Record("GetStateFloat");
    *valueOut = Host->answers.statusValue;
}

void HostGetMagneticVariation(StateQuery*, float* degreesOut) {
    Host->Record("GetMagneticVariation");
    *degreesOut = Host->answers.magneticVariation;
}

int32_t HostQueryRadioStation(StateQuery*, int32_t selector, int32_t one, NavaidEntry* entryOut) {
    Host->Record("QueryRadioStation", std::to_string(selector) + " " + std::to_string(one));
    const std::optional<NavaidEntry>& station = selector == 1    ? Host->answers.vorStation
                                                : selector == 64 ? Host->answers.ndbStation
                                                                 : std::nullopt;
    if (!station) return 0;
    *entryOut = *station;
    entryOut->next = nullptr;
    return 1;
}

double HostMapAngleDifference(float degrees) {
    Host->Record("MapAngleDifference", Number(degrees));
    double d = std::fmod(double(degrees), 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Great-circle bearing (radians, true) and distance (feet) on a sphere. Recorded with the latitude and
// longitude of both positions, from first.
PolarVector* HostGetBearingDistance(PolarVector* vectorOut, const GeoPosition* from, const GeoPosition* to) {
    Host->Record("GetBearingDistance", Number(from->latitude) + " " + Number(from->longitude) + " " +
                                           Number(to->latitude) + " " + Number(to->longitude));
    if (Host->answers.bearingDistance) {
        *vectorOut = Host->answers.bearingDistance(*from, *to);
        return vectorOut;
    }
    const double toRadians = Pi / (180.0 * 3600.0);
    const double lat1 = from->latitude * toRadians, lat2 = to->latitude * toRadians;
    const double dLon = (to->longitude - from->longitude) * toRadians;
    const double a = std::pow(std::sin((lat2 - lat1) / 2), 2) +
                     std::cos(lat1) * std::cos(lat2) * std::pow(std::sin(dLon / 2), 2);
    double bearing =
        std::atan2(std::sin(dLon) * std::cos(lat2),
                   std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon));
    if (bearing < 0) bearing += 2 * Pi;
    vectorOut->unused = 0;
    vectorOut->bearing = bearing;
    vectorOut->distance = 2 * EarthRadiusFeet * std::asin(std::min(1.0, std::sqrt(a)));
    return vectorOut;
}

void* HostAllocMemory(int32_t size) {
    Host->Record("AllocMemory", std::to_string(size));
    if (!Host->answers.memoryAvailable) return nullptr;
    auto block = std::make_unique<uint8_t[]>(size_t(size));
    std::memset(block.get(), 0xCD, size_t(size)); // the instrument must zero what it needs
    Host->memory.push_back(std::move(block));
    return Host->memory.back().get();
}

void HostFreeMemory(void* block) {
    Host->Record("FreeMemory");
    auto& memory = Host->memory;
    const auto found =
        std::find_if(memory.begin(), memory.end(), [&](auto& owned) { return owned.get() == block; });
    if (found == memory.end()) return Host->Fault("FreeMemory of a block not allocated or freed twice");
    memory.erase(found);
}

double HostGetElapsedTime() {
    Host->Record("GetElapsedTime");
    return Host->answers.elapsedTime;
}

} // extern "C"

// Every slot the instrument should never call records its number. Callers clean up the arguments
// under the C calling convention, so one argument-less function per slot serves any call.
template <int32_t Slot> void Trap() {
    Host->Fault("unexpected service slot " + std::to_string(Slot));
}

template <int32_t... Slots> std::vector<void*> Traps(std::integer_sequence<int32_t, Slots...>) {
    return {reinterpret_cast<void*>(&Trap<Slots>)...};
}

std::vector<void*> MakeServiceTable() {
    std::vector<void*> table = Traps(std::make_integer_sequence<int32_t, ServiceTableSlots>());
    const std::pair<ServiceSlot, void*> services[] = {
        {GetInstanceRecordSlot, reinterpret_cast<void*>(&HostGetInstanceRecord)},
        {RegisterGaugeTypeSlot, reinterpret_cast<void*>(&HostRegisterGaugeType)},
        {UpdateDataRequestSlot, reinterpret_cast<void*>(&HostUpdateDataRequest)},
        {SurfaceDrawnSlot, reinterpret_cast<void*>(&HostSurfaceDrawn)},
        {LoadFontSlot, reinterpret_cast<void*>(&HostLoadFont)},
        {FreeFontSlot, reinterpret_cast<void*>(&HostFreeFont)},
        {DrawTextSlot, reinterpret_cast<void*>(&HostDrawText)},
        {LoadBitmapSlot, reinterpret_cast<void*>(&HostLoadBitmap)},
        {FreeBitmapSlot, reinterpret_cast<void*>(&HostFreeBitmap)},
        {DrawBitmapSlot, reinterpret_cast<void*>(&HostDrawBitmap)},
        {BindDataRequestSlot, reinterpret_cast<void*>(&HostBindDataRequest)},
        {PlaySoundFileSlot, reinterpret_cast<void*>(&HostPlaySoundFile)},
        {IsSoundActiveSlot, reinterpret_cast<void*>(&HostIsSoundActive)},
        {GetNavaidListSlot, reinterpret_cast<void*>(&HostGetNavaidList)},
        {FreeNavaidListSlot, reinterpret_cast<void*>(&HostFreeNavaidList)},
        {GetAirportListSlot, reinterpret_cast<void*>(&HostGetAirportList)},
        {FreeAirportListSlot, reinterpret_cast<void*>(&HostFreeAirportList)},
        {FindNearestAirportSlot, reinterpret_cast<void*>(&HostFindNearestAirport)},
        {BeginStateQuerySlot, reinterpret_cast<void*>(&HostBeginStateQuery)},
        {GetAircraftPositionSlot, reinterpret_cast<void*>(&HostGetAircraftPosition)},
        {GetRawHeadingSlot, reinterpret_cast<void*>(&HostGetRawHeading)},
        {HeadingToDegreesSlot, reinterpret_cast<void*>(&HostHeadingToDegrees)},
        {GetStateFloatSlot, reinterpret_cast<void*>(&HostGetStateFloat)},
        {GetMagneticVariationSlot, reinterpret_cast<void*>(&HostGetMagneticVariation)},
        {QueryRadioStationSlot, reinterpret_cast<void*>(&HostQueryRadioStation)},
        {MapAngleDifferenceSlot, reinterpret_cast<void*>(&HostMapAngleDifference)},
        {GetBearingDistanceSlot, reinterpret_cast<void*>(&HostGetBearingDistance)},
        {AllocMemorySlot, reinterpret_cast<void*>(&HostAllocMemory)},
        {FreeMemorySlot, reinterpret_cast<void*>(&HostFreeMemory)},
        {GetElapsedTimeSlot, reinterpret_cast<void*>(&HostGetElapsedTime)},
    };
    for (const auto& [slot, service] : services)
        table[size_t(slot)] = service;
    return table;
}

} // namespace

std::string CodeText(uint32_t code) {
    const char text[] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'};
    return text;
}

TestSurface::TestSurface()
    : pixels(size_t(Stride) * Height, Unpainted), record{pixels.data(), Width, Height, Stride} {}

std::vector<std::pair<int32_t, int32_t>> TestSurface::PixelsOf(uint32_t colour) const {
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            if (At(x, y) == colour) found.emplace_back(x, y);
    return found;
}

NavaidEntry MakeNavaid(const char* ident, uint32_t typeFlags, double latitude, double longitude,
                       float frequency) {
    NavaidEntry entry{};
    std::snprintf(entry.ident, sizeof entry.ident, "%s", ident);
    entry.typeFlags = typeFlags;
    entry.position = {latitude, longitude, 0};
    entry.frequency = frequency;
    return entry;
}

AirportEntry MakeAirport(const char* ident, const char* altIdent, double latitude, double longitude) {
    AirportEntry entry{};
    std::snprintf(entry.ident, sizeof entry.ident, "%s", ident);
    std::snprintf(entry.altIdent, sizeof entry.altIdent, "%s", altIdent);
    entry.position = {latitude, longitude, 0};
    return entry;
}

RecordingHost::RecordingHost() : serviceTable_(MakeServiceTable()) {
    if (Host != nullptr) throw std::logic_error("only one RecordingHost at a time");
    Host = this;
}

RecordingHost::~RecordingHost() {
    Host = nullptr;
}

void RecordingHost::Record(std::string name, std::string arguments) {
    calls_.push_back({std::move(name), std::move(arguments)});
}

std::vector<std::string> RecordingHost::Calls() const {
    std::vector<std::string> lines;
    for (const ServiceCall& call : calls_)
        lines.push_back(call.ToString());
    return lines;
}

std::vector<std::string> RecordingHost::CallsTo(const std::string& name) const {
    std::vector<std::string> lines;
    for (const ServiceCall& call : calls_)
        if (call.name == name) lines.push_back(call.ToString());
    return lines;
}

Gauge::Gauge(RecordingHost& host, const std::string& libraryPath)
    : host_(host), library_(libraryPath), callbackTable_(CallbackTableSlots, UntouchedSlot) {
    std::memset(&info_, 0x55, sizeof info_);
}

template <typename Fn> Fn Gauge::Export(const char* name) const {
    void* symbol = library_.Symbol(name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return reinterpret_cast<Fn>(symbol);
}

template <typename Fn> Fn Gauge::Callback(int32_t slot) const {
    void* callback = callbackTable_[size_t(slot)];
    if (callback == nullptr || callback == UntouchedSlot)
        throw std::runtime_error("callback slot " + std::to_string(slot) + " was not filled");
    return reinterpret_cast<Fn>(callback);
}

int32_t Gauge::InitPrivate(int32_t referenceNumber) {
    return Export<DLLInitPrivateFn>("DLLInitPrivate")(host_.ServiceTable(), referenceNumber);
}

int32_t Gauge::Init(uintptr_t hostHandle) {
    return Export<DLLInitFn>("DLLInit")(callbackTable_.data(), &info_, hostHandle);
}

InstanceRecord* Gauge::Create(uint32_t kind, uint32_t identity) {
    Callback<CreateCallbackFn>(CreateCallbackSlot)(kind, identity, &instance);
    return instance;
}

int32_t Gauge::Message(uint32_t code, int32_t parameter) {
    return Callback<MessageCallbackFn>(MessageCallbackSlot)(instance, parameter, code);
}

void Gauge::Reset() {
    Callback<ResetCallbackFn>(ResetCallbackSlot)();
}

void Gauge::Draw() {
    Callback<DrawCallbackFn>(DrawCallbackSlot)(instance, &surface.record);
}

int32_t Gauge::Click(int32_t x, int32_t y) {
    return Callback<MouseCallbackFn>(MouseCallbackSlot)(0, 0, x, y);
}

void Gauge::Destroy() {
    Callback<DestroyCallbackFn>(DestroyCallbackSlot)(instance);
}

void Gauge::Kill() {
    Export<DLLKillFn>("DLLKill")();
}

void Gauge::StartPowered() {
    InitPrivate(7);
    Init();
    Create();
    Message();
    Reset();
}

int32_t Gauge::SdkVersion() const {
    return Export<DLLGetSDKVersionFn>("DLLGetSDKVersion")();
}

int32_t Gauge::ReferenceNumber() const {
    return Export<DLLGetReferenceNumberFn>("DLLGetReferenceNumber")();
}

InstanceBlock* Gauge::Block() const {
    return instance == nullptr ? nullptr : static_cast<InstanceBlock*>(instance->gaugeData);
}
