#include "services/bench_host.h"

#include "raw_heading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace {

std::string RecordName(const char* bytes, size_t size) {
    return std::string(bytes, strnlen(bytes, size));
}

// Length of a PCM WAV file in seconds: the data chunk's size over the format's byte rate.
double WavSeconds(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        throw std::runtime_error(path + ": not a WAV file");
    uint32_t byteRate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 20 <= bytes.size()) byteRate = u32(at + 16);
        if (std::memcmp(&bytes[at], "data", 4) == 0 && byteRate != 0) return double(size) / byteRate;
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + ": no format or data chunk");
}

} // namespace

BenchHost::BenchHost(const World& world, const Aircraft& aircraft, HostOptions options)
    : world_(world), aircraft_(aircraft), options_(std::move(options)),
      surface_(options_.width, options_.height, options_.stride), surfaceRecord_{
                                                                      surface_.pixels.data(), surface_.width,
                                                                      surface_.height, surface_.stride} {}

void BenchHost::Fault(std::string what) {
    // The first hundred are kept; a fault repeated every frame of a long run would fill memory.
    if (faults_.size() < 100) faults_.push_back(std::move(what));
}

void BenchHost::Warn(const std::string& message) {
    if (!options_.quiet) std::fprintf(stderr, "vemi-bench: %s\n", message.c_str());
}

void BenchHost::WarnOnce(const std::string& message) {
    if (reported_.insert(message).second) Warn(message);
}

std::string BenchHost::AssetPath(const std::string& name) const {
    return options_.assetDirectory + "/" + name;
}

void BenchHost::BeginFrame(long frame, double simulatedSeconds, double frameSeconds) {
    frame_ = frame;
    simulatedSeconds_ = simulatedSeconds;
    frameSeconds_ = frameSeconds;
    frameTexts_.clear();
}

bool BenchHost::SurfaceIsOurs(const DrawSurface* surface) {
    if (surface == &surfaceRecord_) return true;
    Fault("drawing on a surface the host did not hand out");
    return false;
}

GeoPosition BenchHost::ToGeoPosition(LatLon position, double altitude) const {
    double longitude = SignedLongitude(position.longitudeDeg) * ArcSecondsPerDegree;
    if (!options_.signedLongitudes && longitude < 0) longitude += 1296000.0;
    return {position.latitudeDeg * ArcSecondsPerDegree, longitude, altitude};
}

LatLon BenchHost::ToLatLon(const GeoPosition& position) const {
    // Either longitude form: 0..1296000 and signed fold to the same degrees.
    return {position.latitude / ArcSecondsPerDegree,
            SignedLongitude(position.longitude / ArcSecondsPerDegree)};
}

GeoPosition BenchHost::AircraftPosition() const {
    return ToGeoPosition(aircraft_.State().position, aircraft_.State().altitudeFt);
}

InstanceRecord* BenchHost::GetInstanceRecord(int32_t) {
    return &instanceRecords_.emplace_back(InstanceRecord{nullptr});
}

void BenchHost::RegisterGaugeType(uintptr_t, uint32_t kind, uint32_t identity) {
    if (kind != GaugeKindCode || identity != GaugeIdentityCode)
        Fault("gauge registered with codes other than gage/v415");
}

void BenchHost::UpdateDataRequest(void* request) {
    static_cast<DataRequest*>(request)->value = avionicsPower_ ? 1.0 : 0.0;
}

void BenchHost::SurfaceDrawn(DrawSurface* surface) {
    if (SurfaceIsOurs(surface)) ++surfacesDrawn_;
}

int32_t BenchHost::LoadFont(FontRecord* font) {
    const std::string name = RecordName(font->bytes, sizeof font->bytes);
    if (!fonts_.count(name)) {
        try {
            fonts_.emplace(name, ReadFont(AssetPath(name)));
        } catch (const std::exception& error) {
            WarnOnce(std::string("font not available, its text is left out: ") + error.what());
            fontRecords_[font] = name; // still the instrument's to free
            return 0;
        }
    }
    fontRecords_[font] = name;
    return 1;
}

void BenchHost::FreeFont(FontRecord* font) {
    if (fontRecords_.erase(font) == 0) Fault("FreeFont of a font never loaded");
}

void BenchHost::DrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                         const char* text) {
    const auto record = fontRecords_.find(font);
    const std::string fontName = record == fontRecords_.end() ? "" : record->second;
    frameTexts_.push_back({fontName, x, y, rgb & 0xFFFFFF, text});
    const auto loadedFont = fonts_.find(fontName);
    if (!SurfaceIsOurs(surface) || record == fontRecords_.end() || loadedFont == fonts_.end()) return;
    ::DrawText(surface_, loadedFont->second, x, y, rgb, text);
}

int32_t BenchHost::LoadBitmap(BitmapRecord* bitmap) {
    const std::string name = RecordName(bitmap->bytes, sizeof bitmap->bytes);
    if (!bitmaps_.count(name)) {
        try {
            bitmaps_.emplace(name, ReadBitmap(AssetPath(name)));
        } catch (const std::exception& error) {
            WarnOnce(std::string("bitmap not available, it is left out: ") + error.what());
            bitmapRecords_[bitmap] = name; // still the instrument's to free
            return 0;
        }
    }
    bitmapRecords_[bitmap] = name;
    return 1;
}

void BenchHost::FreeBitmap(BitmapRecord* bitmap) {
    if (bitmapRecords_.erase(bitmap) == 0) Fault("FreeBitmap of a bitmap never loaded");
}

void BenchHost::DrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y,
                           int32_t degrees) {
    const auto record = bitmapRecords_.find(bitmap);
    if (!SurfaceIsOurs(surface) || record == bitmapRecords_.end()) return;
    const auto loaded = bitmaps_.find(record->second);
    if (loaded != bitmaps_.end()) ::DrawBitmap(surface_, loaded->second, x, y, degrees);
}

int32_t BenchHost::PlaySoundFile(const char* name) {
    sounds_.push_back({frame_, name});
    auto length = soundSeconds_.find(name);
    if (length == soundSeconds_.end()) {
        try {
            length = soundSeconds_.emplace(name, WavSeconds(AssetPath(name))).first;
        } catch (const std::exception& error) {
            WarnOnce(std::string("sound not available: ") + error.what());
            return 0;
        }
    }
    soundEnds_.push_back(simulatedSeconds_ + length->second);
    return int32_t(soundEnds_.size());
}

int32_t BenchHost::IsSoundActive(int32_t handle) {
    if (handle <= 0 || size_t(handle) > soundEnds_.size()) return 0;
    return simulatedSeconds_ < soundEnds_[size_t(handle) - 1] ? 1 : 0;
}

NavaidEntry BenchHost::MakeNavaidEntry(size_t index) const {
    const NavRecord& record = world_.Record(index);
    NavaidEntry entry{};
    std::snprintf(entry.ident, sizeof entry.ident, "%s", record.ident.c_str());
    entry.typeFlags = record.kind == NavKind::Vor ? NavaidTypeVor : NavaidTypeNdb;
    entry.position = ToGeoPosition({record.latitudeDeg, record.longitudeDeg}, record.elevationFt);
    entry.frequency = float(record.frequency);
    return entry;
}

AirportEntry BenchHost::MakeAirportEntry(size_t index) const {
    const NavRecord& record = world_.Record(index);
    AirportEntry entry{};
    std::snprintf(entry.ident, sizeof entry.ident, "%s", record.ident.c_str());
    entry.position = ToGeoPosition({record.latitudeDeg, record.longitudeDeg}, record.elevationFt);
    return entry;
}

void BenchHost::GetNavaidList(NavaidEntry** headOut) {
    std::vector<NavaidEntry> list;
    for (const size_t index : world_.NavaidsWithin(aircraft_.State().position, World::ListRadiusNm))
        list.push_back(MakeNavaidEntry(index));
    *headOut = navaidLists_.HandOut(std::move(list));
}

void BenchHost::FreeNavaidList(NavaidEntry* head) {
    if (!navaidLists_.Release(head)) Fault("FreeNavaidList of a list never handed out");
}

void BenchHost::GetAirportList(AirportEntry** headOut) {
    std::vector<AirportEntry> list;
    for (const size_t index : world_.AirportsWithin(aircraft_.State().position, World::ListRadiusNm))
        list.push_back(MakeAirportEntry(index));
    *headOut = airportLists_.HandOut(std::move(list));
}

void BenchHost::FreeAirportList(AirportEntry* head) {
    if (!airportLists_.Release(head)) Fault("FreeAirportList of a list never handed out");
}

int32_t BenchHost::FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra) {
    if (extra != nullptr) *extra = 0;
    const std::optional<size_t> nearest = world_.NearestAirport(ToLatLon(*position));
    if (!nearest) return 0;
    *entryOut = MakeAirportEntry(*nearest);
    return 1;
}

void BenchHost::GetAircraftPosition(GeoPosition* positionOut) {
    *positionOut = AircraftPosition();
}

int32_t BenchHost::GetRawHeading() {
    return RawHeading(aircraft_.State().headingDeg);
}

float BenchHost::GetMagneticVariation() {
    if (variationDeg_) return float(*variationDeg_);
    return float(world_.MagneticVariation(aircraft_.State().position));
}

int32_t BenchHost::QueryRadioStation(int32_t selector, int32_t, NavaidEntry* entryOut) {
    std::optional<size_t> station;
    if (selector == 1 && navMhz_ > 0)
        station = world_.ReceivedStation(NavKind::Vor, navMhz_, aircraft_.State().position);
    if (selector == 64 && adfKhz_ > 0)
        station = world_.ReceivedStation(NavKind::Ndb, adfKhz_, aircraft_.State().position);
    if (!station) return 0;
    *entryOut = MakeNavaidEntry(*station);
    return 1;
}

PolarVector* BenchHost::GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                           const GeoPosition* to) {
    const BearingDistance geodesic = Inverse(ToLatLon(*from), ToLatLon(*to));
    *vectorOut = {0.0, geodesic.bearingDeg * std::numbers::pi / 180.0, geodesic.distanceM * FeetPerMetre};
    return vectorOut;
}

void* BenchHost::AllocMemory(int32_t size) {
    return memory_.Allocate(size);
}

void BenchHost::FreeMemory(void* block) {
    if (!memory_.Free(block)) Fault("FreeMemory of a block not allocated or freed twice");
}

void BenchHost::UnexpectedSlot(int32_t slot) {
    ++unexpectedSlotCalls_;
    Fault("unexpected service slot " + std::to_string(slot));
    WarnOnce("the instrument called unexpected service slot " + std::to_string(slot));
}
