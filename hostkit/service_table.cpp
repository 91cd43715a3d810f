#include "service_table.h"

#include "raw_heading.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

HostServices* Host = nullptr;

// The services, each a plain C function forwarding to the host.
extern "C" {
InstanceRecord* SlotGetInstanceRecord(int32_t referenceNumber) {
    return Host->GetInstanceRecord(referenceNumber);
}
void SlotRegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity) {
    Host->RegisterGaugeType(hostHandle, kind, identity);
}
void SlotUpdateDataRequest(void* request) {
    Host->UpdateDataRequest(request);
}
void SlotSurfaceDrawn(DrawSurface* surface) {
    Host->SurfaceDrawn(surface);
}
int32_t SlotLoadFont(FontRecord* font) {
    return Host->LoadFont(font);
}
void SlotFreeFont(FontRecord* font) {
    Host->FreeFont(font);
}
void SlotDrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                  const char* text) {
    Host->DrawText(surface, font, x, y, rgb, text);
}
int32_t SlotLoadBitmap(BitmapRecord* bitmap) {
    return Host->LoadBitmap(bitmap);
}
void SlotFreeBitmap(BitmapRecord* bitmap) {
    Host->FreeBitmap(bitmap);
}
void SlotDrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y, int32_t degrees) {
    Host->DrawBitmap(surface, bitmap, x, y, degrees);
}
void SlotBindDataRequest(void* request, int32_t parameter) {
    Host->BindDataRequest(request, parameter);
}
int32_t SlotPlaySoundFile(const char* fileName) {
    return Host->PlaySoundFile(fileName);
}
int32_t SlotIsSoundActive(int32_t handle) {
    return Host->IsSoundActive(handle);
}
void SlotGetNavaidList(NavaidEntry** headOut) {
    Host->GetNavaidList(headOut);
}
void SlotFreeNavaidList(NavaidEntry* head) {
    Host->FreeNavaidList(head);
}
void SlotGetAirportList(AirportEntry** headOut) {
    Host->GetAirportList(headOut);
}
void SlotFreeAirportList(AirportEntry* head) {
    Host->FreeAirportList(head);
}
int32_t SlotFindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra) {
    return Host->FindNearestAirport(position, entryOut, extra);
}
void SlotBeginStateQuery(StateQuery* query) {
    Host->BeginStateQuery(query);
}
void SlotGetAircraftPosition(StateQuery*, GeoPosition* positionOut) {
    Host->GetAircraftPosition(positionOut);
}
void SlotGetRawHeading(StateQuery*, int32_t* rawOut) {
    *rawOut = Host->GetRawHeading();
}
double SlotHeadingToDegrees(int32_t raw) {
    return Host->HeadingToDegrees(raw);
}
void SlotGetStateFloat(StateQuery*, float* valueOut) {
    *valueOut = Host->GetStateFloat();
}
void SlotGetMagneticVariation(StateQuery*, float* degreesOut) {
    *degreesOut = Host->GetMagneticVariation();
}
int32_t SlotQueryRadioStation(StateQuery*, int32_t selector, int32_t one, NavaidEntry* entryOut) {
    return Host->QueryRadioStation(selector, one, entryOut);
}
double SlotMapAngleDifference(float degrees) {
    return Host->MapAngleDifference(degrees);
}
PolarVector* SlotGetBearingDistance(PolarVector* vectorOut, const GeoPosition* from, const GeoPosition* to) {
    return Host->GetBearingDistance(vectorOut, from, to);
}
void* SlotAllocMemory(int32_t size) {
    return Host->AllocMemory(size);
}
void SlotFreeMemory(void* block) {
    Host->FreeMemory(block);
}
double SlotGetElapsedTime() {
    return Host->GetElapsedTime();
}
} // extern "C"

// Every other slot: the caller cleans up the arguments under the C calling convention, so one
// argument-less function per slot serves any call.
template <int32_t Slot> void Trap() {
    Host->UnexpectedSlot(Slot);
}

template <int32_t... Slots> std::vector<void*> Traps(std::integer_sequence<int32_t, Slots...>) {
    return {reinterpret_cast<void*>(&Trap<Slots>)...};
}

std::vector<void*> MakeSlots() {
    std::vector<void*> table = Traps(std::make_integer_sequence<int32_t, ServiceTableSlots>());
    const std::pair<ServiceSlot, void*> services[] = {
        {GetInstanceRecordSlot, reinterpret_cast<void*>(&SlotGetInstanceRecord)},
        {RegisterGaugeTypeSlot, reinterpret_cast<void*>(&SlotRegisterGaugeType)},
        {UpdateDataRequestSlot, reinterpret_cast<void*>(&SlotUpdateDataRequest)},
        {SurfaceDrawnSlot, reinterpret_cast<void*>(&SlotSurfaceDrawn)},
        {LoadFontSlot, reinterpret_cast<void*>(&SlotLoadFont)},
        {FreeFontSlot, reinterpret_cast<void*>(&SlotFreeFont)},
        {DrawTextSlot, reinterpret_cast<void*>(&SlotDrawText)},
        {LoadBitmapSlot, reinterpret_cast<void*>(&SlotLoadBitmap)},
        {FreeBitmapSlot, reinterpret_cast<void*>(&SlotFreeBitmap)},
        {DrawBitmapSlot, reinterpret_cast<void*>(&SlotDrawBitmap)},
        {BindDataRequestSlot, reinterpret_cast<void*>(&SlotBindDataRequest)},
        {PlaySoundFileSlot, reinterpret_cast<void*>(&SlotPlaySoundFile)},
        {IsSoundActiveSlot, reinterpret_cast<void*>(&SlotIsSoundActive)},
        {GetNavaidListSlot, reinterpret_cast<void*>(&SlotGetNavaidList)},
        {FreeNavaidListSlot, reinterpret_cast<void*>(&SlotFreeNavaidList)},
        {GetAirportListSlot, reinterpret_cast<void*>(&SlotGetAirportList)},
        {FreeAirportListSlot, reinterpret_cast<void*>(&SlotFreeAirportList)},
        {FindNearestAirportSlot, reinterpret_cast<void*>(&SlotFindNearestAirport)},
        {BeginStateQuerySlot, reinterpret_cast<void*>(&SlotBeginStateQuery)},
        {GetAircraftPositionSlot, reinterpret_cast<void*>(&SlotGetAircraftPosition)},
        {GetRawHeadingSlot, reinterpret_cast<void*>(&SlotGetRawHeading)},
        {HeadingToDegreesSlot, reinterpret_cast<void*>(&SlotHeadingToDegrees)},
        {GetStateFloatSlot, reinterpret_cast<void*>(&SlotGetStateFloat)},
        {GetMagneticVariationSlot, reinterpret_cast<void*>(&SlotGetMagneticVariation)},
        {QueryRadioStationSlot, reinterpret_cast<void*>(&SlotQueryRadioStation)},
        {MapAngleDifferenceSlot, reinterpret_cast<void*>(&SlotMapAngleDifference)},
        {GetBearingDistanceSlot, reinterpret_cast<void*>(&SlotGetBearingDistance)},
        {AllocMemorySlot, reinterpret_cast<void*>(&SlotAllocMemory)},
        {FreeMemorySlot, reinterpret_cast<void*>(&SlotFreeMemory)},
        {GetElapsedTimeSlot, reinterpret_cast<void*>(&SlotGetElapsedTime)},
    };
    static_assert(std::size(services) == 30);
    for (const auto& [slot, service] : services)
        table[size_t(slot)] = service;
    return table;
}

} // namespace

ServiceTable::ServiceTable(HostServices& services) : slots_(MakeSlots()) {
    if (Host != nullptr) throw std::logic_error("only one service table at a time");
    Host = &services;
}

ServiceTable::~ServiceTable() {
    Host = nullptr;
}

// A service the host does not offer is reported like an unused slot.
InstanceRecord* HostServices::GetInstanceRecord(int32_t) {
    UnexpectedSlot(GetInstanceRecordSlot);
    return nullptr;
}
void HostServices::RegisterGaugeType(uintptr_t, uint32_t, uint32_t) {
    UnexpectedSlot(RegisterGaugeTypeSlot);
}
void HostServices::UpdateDataRequest(void*) {
    UnexpectedSlot(UpdateDataRequestSlot);
}
void HostServices::SurfaceDrawn(DrawSurface*) {
    UnexpectedSlot(SurfaceDrawnSlot);
}
int32_t HostServices::LoadFont(FontRecord*) {
    UnexpectedSlot(LoadFontSlot);
    return 0;
}
void HostServices::FreeFont(FontRecord*) {
    UnexpectedSlot(FreeFontSlot);
}
void HostServices::DrawText(DrawSurface*, FontRecord*, int32_t, int32_t, uint32_t, const char*) {
    UnexpectedSlot(DrawTextSlot);
}
int32_t HostServices::LoadBitmap(BitmapRecord*) {
    UnexpectedSlot(LoadBitmapSlot);
    return 0;
}
void HostServices::FreeBitmap(BitmapRecord*) {
    UnexpectedSlot(FreeBitmapSlot);
}
void HostServices::DrawBitmap(DrawSurface*, BitmapRecord*, int32_t, int32_t, int32_t) {
    UnexpectedSlot(DrawBitmapSlot);
}
void HostServices::BindDataRequest(void*, int32_t) {}
int32_t HostServices::PlaySoundFile(const char*) {
    UnexpectedSlot(PlaySoundFileSlot);
    return 0;
}
int32_t HostServices::IsSoundActive(int32_t) {
    UnexpectedSlot(IsSoundActiveSlot);
    return 0;
}
void HostServices::GetNavaidList(NavaidEntry** headOut) {
    UnexpectedSlot(GetNavaidListSlot);
    *headOut = nullptr;
}
void HostServices::FreeNavaidList(NavaidEntry*) {
    UnexpectedSlot(FreeNavaidListSlot);
}
void HostServices::GetAirportList(AirportEntry** headOut) {
    UnexpectedSlot(GetAirportListSlot);
    *headOut = nullptr;
}
void HostServices::FreeAirportList(AirportEntry*) {
    UnexpectedSlot(FreeAirportListSlot);
}
int32_t HostServices::FindNearestAirport(const GeoPosition*, AirportEntry*, int32_t*) {
    UnexpectedSlot(FindNearestAirportSlot);
    return 0;
}
void HostServices::BeginStateQuery(StateQuery* query) {
    std::memset(query, 0, sizeof *query);
}
void HostServices::GetAircraftPosition(GeoPosition* positionOut) {
    UnexpectedSlot(GetAircraftPositionSlot);
    *positionOut = {};
}
int32_t HostServices::GetRawHeading() {
    UnexpectedSlot(GetRawHeadingSlot);
    return 0;
}
double HostServices::HeadingToDegrees(int32_t raw) {
    return RawHeadingDegrees(raw);
}
float HostServices::GetStateFloat() {
    UnexpectedSlot(GetStateFloatSlot);
    return 0;
}
float HostServices::GetMagneticVariation() {
    UnexpectedSlot(GetMagneticVariationSlot);
    return 0;
}
int32_t HostServices::QueryRadioStation(int32_t, int32_t, NavaidEntry*) {
    UnexpectedSlot(QueryRadioStationSlot);
    return 0;
}
// The difference folded into -180..180.
double HostServices::MapAngleDifference(float degrees) {
    return std::remainder(double(degrees), 360.0);
}
PolarVector* HostServices::GetBearingDistance(PolarVector* vectorOut, const GeoPosition*,
                                              const GeoPosition*) {
    UnexpectedSlot(GetBearingDistanceSlot);
    *vectorOut = {};
    return vectorOut;
}
void* HostServices::AllocMemory(int32_t) {
    UnexpectedSlot(AllocMemorySlot);
    return nullptr;
}
void HostServices::FreeMemory(void*) {
    UnexpectedSlot(FreeMemorySlot);
}
double HostServices::GetElapsedTime() {
    UnexpectedSlot(GetElapsedTimeSlot);
    return 0;
}
