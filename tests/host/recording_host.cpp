#include "recording_host.h"

#include "raw_heading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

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

} // namespace

InstanceRecord* RecordingHost::GetInstanceRecord(int32_t referenceNumber) {
    Record("GetInstanceRecord", std::to_string(referenceNumber));
    if (!answers.instanceAvailable) return nullptr;
    return &instanceRecords.emplace_back();
}

void RecordingHost::RegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity) {
    Record("RegisterGaugeType", Number(double(hostHandle)) + " " + CodeText(kind) + " " + CodeText(identity));
}

void RecordingHost::UpdateDataRequest(void* request) {
    Record("UpdateDataRequest");
    static_cast<DataRequest*>(request)->value = answers.requestValue;
}

void RecordingHost::SurfaceDrawn(DrawSurface*) {
    Record("SurfaceDrawn");
    ++framesDrawn;
}

int32_t RecordingHost::LoadFont(FontRecord* font) {
    Record("LoadFont", RecordName(font->bytes, sizeof font->bytes));
    return 1;
}

void RecordingHost::FreeFont(FontRecord* font) {
    Record("FreeFont", RecordName(font->bytes, sizeof font->bytes));
}

void RecordingHost::DrawText(DrawSurface*, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                             const char* text) {
    Record("DrawText", RecordName(font->bytes, sizeof font->bytes) + " " + std::to_string(x) + " " +
                           std::to_string(y) + " " + Hex(rgb) + " " + text);
}

int32_t RecordingHost::LoadBitmap(BitmapRecord* bitmap) {
    Record("LoadBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes));
    return 1;
}

void RecordingHost::FreeBitmap(BitmapRecord* bitmap) {
    Record("FreeBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes));
}

void RecordingHost::DrawBitmap(DrawSurface*, BitmapRecord* bitmap, int32_t x, int32_t y, int32_t degrees) {
    Record("DrawBitmap", RecordName(bitmap->bytes, sizeof bitmap->bytes) + " " + std::to_string(x) + " " +
                             std::to_string(y) + " " + std::to_string(degrees));
}

void RecordingHost::BindDataRequest(void*, int32_t parameter) {
    Record("BindDataRequest", std::to_string(parameter));
}

int32_t RecordingHost::PlaySoundFile(const char* fileName) {
    Record("PlaySoundFile", fileName);
    return answers.soundHandle;
}

int32_t RecordingHost::IsSoundActive(int32_t handle) {
    Record("IsSoundActive", std::to_string(handle));
    return handle == 0 ? 0 : answers.soundActive;
}

void RecordingHost::GetNavaidList(NavaidEntry** headOut) {
    Record("GetNavaidList");
    *headOut = navaidLists.HandOut(answers.navaids);
}

void RecordingHost::FreeNavaidList(NavaidEntry* head) {
    Record("FreeNavaidList");
    if (!navaidLists.Release(head)) Fault("FreeNavaidList of a list never handed out");
}

void RecordingHost::GetAirportList(AirportEntry** headOut) {
    Record("GetAirportList");
    *headOut = airportLists.HandOut(answers.airports);
}

void RecordingHost::FreeAirportList(AirportEntry* head) {
    Record("FreeAirportList");
    if (!airportLists.Release(head)) Fault("FreeAirportList of a list never handed out");
}

int32_t RecordingHost::FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t*) {
    Record("FindNearestAirport", Number(position->latitude) + " " + Number(position->longitude));
    *entryOut = answers.nearestAirport;
    entryOut->next = nullptr;
    return answers.nearestAirportFound;
}

void RecordingHost::BeginStateQuery(StateQuery* query) {
    Record("BeginStateQuery");
    HostServices::BeginStateQuery(query);
}

void RecordingHost::GetAircraftPosition(GeoPosition* positionOut) {
    Record("GetAircraftPosition");
    *positionOut = answers.position;
}

int32_t RecordingHost::GetRawHeading() {
    Record("GetRawHeading");
    return RawHeading(answers.headingDegrees);
}

double RecordingHost::HeadingToDegrees(int32_t raw) {
    Record("HeadingToDegrees", std::to_string(raw));
    return HostServices::HeadingToDegrees(raw);
}

float RecordingHost::GetStateFloat() {
    Record("GetStateFloat");
    return answers.statusValue;
}

float RecordingHost::GetMagneticVariation() {
    Record("GetMagneticVariation");
    return answers.magneticVariation;
}

int32_t RecordingHost::QueryRadioStation(int32_t selector, int32_t one, NavaidEntry* entryOut) {
    Record("QueryRadioStation", std::to_string(selector) + " " + std::to_string(one));
    const std::optional<NavaidEntry>& station = selector == 1    ? answers.vorStation
                                                : selector == 64 ? answers.ndbStation
                                                                 : std::nullopt;
    if (!station) return 0;
    *entryOut = *station;
    entryOut->next = nullptr;
    return 1;
}

double RecordingHost::MapAngleDifference(float degrees) {
    Record("MapAngleDifference", Number(degrees));
    return HostServices::MapAngleDifference(degrees);
}

// Great-circle bearing (radians, true) and distance (feet) on a sphere. Recorded with the latitude and
// longitude of both positions, from first.
PolarVector* RecordingHost::GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                               const GeoPosition* to) {
    Record("GetBearingDistance", Number(from->latitude) + " " + Number(from->longitude) + " " +
                                     Number(to->latitude) + " " + Number(to->longitude));
    if (answers.bearingDistance) {
        *vectorOut = answers.bearingDistance(*from, *to);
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

void* RecordingHost::AllocMemory(int32_t size) {
    Record("AllocMemory", std::to_string(size));
    if (!answers.memoryAvailable) return nullptr;
    return memory.Allocate(size);
}

void RecordingHost::FreeMemory(void* block) {
    Record("FreeMemory");
    if (!memory.Free(block)) Fault("FreeMemory of a block not allocated or freed twice");
}

double RecordingHost::GetElapsedTime() {
    Record("GetElapsedTime");
    return answers.elapsedTime;
}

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

RecordingHost::RecordingHost() = default;

// Every slot the instrument should never call records its number.
void RecordingHost::UnexpectedSlot(int32_t slot) {
    Fault("unexpected service slot " + std::to_string(slot));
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
    : Instrument(libraryPath, host.ServiceTable()) {}

InstanceBlock* Gauge::Block() const {
    return instance == nullptr ? nullptr : static_cast<InstanceBlock*>(instance->gaugeData);
}
