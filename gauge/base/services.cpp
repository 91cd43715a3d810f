/*
 * Turns plain function calls into calls through the host's ServiceTable: a wrapper picks a slot,
 * casts its entry to the matching function type and passes its arguments on. The table is read
 * anew at every call and its entries are not tested, so it must be filled before the first call.
 * Bearings and elapsed time get extra handling here, and the refresh timer is built on the latter.
 */
#include "base/services.h"

#include <cmath>

namespace {

// Fn cannot be deduced and has to be named at the call. The cast accepts any function type, so the
// compiler will not notice a slot paired with the wrong one.
template <typename Fn> Fn Service(ServiceSlot slot) {
    return reinterpret_cast<Fn>(ServiceTable[slot]);
}

} // namespace

InstanceRecord* GetInstanceRecord(int32_t referenceNumber) {
    return Service<GetInstanceRecordFn>(GetInstanceRecordSlot)(referenceNumber);
}

void RegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity) {
    Service<RegisterGaugeTypeFn>(RegisterGaugeTypeSlot)(hostHandle, kind, identity);
}

void UpdateDataRequest(DataRequest* request) {
    Service<UpdateDataRequestFn>(UpdateDataRequestSlot)(request);
}

void SurfaceDrawn(DrawSurface* surface) {
    Service<SurfaceDrawnFn>(SurfaceDrawnSlot)(surface);
}

// The host's result goes back unjudged; telling success from failure is left to the caller.
int32_t LoadFont(FontRecord* font) {
    return Service<LoadFontFn>(LoadFontSlot)(font);
}

void FreeFont(FontRecord* font) {
    Service<FreeFontFn>(FreeFontSlot)(font);
}

void DrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb, const char* text) {
    Service<DrawTextFn>(DrawTextSlot)(surface, font, x, y, rgb, text);
}

int32_t LoadBitmap(BitmapRecord* bitmap) {
    return Service<LoadBitmapFn>(LoadBitmapSlot)(bitmap);
}

void FreeBitmap(BitmapRecord* bitmap) {
    Service<FreeBitmapFn>(FreeBitmapSlot)(bitmap);
}

// The angle is a whole number: a fractional heading loses its fraction when converted for this
// call.
void DrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y, int32_t degrees) {
    Service<DrawBitmapFn>(DrawBitmapSlot)(surface, bitmap, x, y, degrees);
}

void BindDataRequest(DataRequest* request, int32_t parameter) {
    Service<BindDataRequestFn>(BindDataRequestSlot)(request, parameter);
}

int32_t PlaySoundFile(const char* fileName) {
    return Service<PlaySoundFileFn>(PlaySoundFileSlot)(fileName);
}

int32_t IsSoundActive(int32_t handle) {
    return Service<IsSoundActiveFn>(IsSoundActiveSlot)(handle);
}

void GetNavaidList(NavaidEntry** headOut) {
    Service<GetNavaidListFn>(GetNavaidListSlot)(headOut);
}

// Takes the head by value, so the caller's own pointer still holds the old address afterwards.
void FreeNavaidList(NavaidEntry* head) {
    Service<FreeNavaidListFn>(FreeNavaidListSlot)(head);
}

void GetAirportList(AirportEntry** headOut) {
    Service<GetAirportListFn>(GetAirportListSlot)(headOut);
}

void FreeAirportList(AirportEntry* head) {
    Service<FreeAirportListFn>(FreeAirportListSlot)(head);
}

int32_t FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra) {
    return Service<FindNearestAirportFn>(FindNearestAirportSlot)(position, entryOut, extra);
}

void BeginStateQuery(StateQuery* query) {
    Service<BeginStateQueryFn>(BeginStateQuerySlot)(query);
}

void GetAircraftPosition(StateQuery* query, GeoPosition* positionOut) {
    Service<GetAircraftPositionFn>(GetAircraftPositionSlot)(query, positionOut);
}

void GetRawHeading(StateQuery* query, int32_t* rawOut) {
    Service<GetRawHeadingFn>(GetRawHeadingSlot)(query, rawOut);
}

double HeadingToDegrees(int32_t raw) {
    return Service<HeadingToDegreesFn>(HeadingToDegreesSlot)(raw);
}

void GetStateFloat(StateQuery* query, float* valueOut) {
    Service<GetStateFloatFn>(GetStateFloatSlot)(query, valueOut);
}

void GetMagneticVariation(StateQuery* query, float* degreesOut) {
    Service<GetMagneticVariationFn>(GetMagneticVariationSlot)(query, degreesOut);
}

// The argument one is handed on as given; nothing here holds it to 1.
int32_t QueryRadioStation(StateQuery* query, int32_t selector, int32_t one, NavaidEntry* entryOut) {
    return Service<QueryRadioStationFn>(QueryRadioStationSlot)(query, selector, one, entryOut);
}

double MapAngleDifference(float degrees) {
    return Service<MapAngleDifferenceFn>(MapAngleDifferenceSlot)(degrees);
}

PolarVector GetBearingDistance(const GeoPosition& from, const GeoPosition& to) {
    // The host fills the record it is given and returns its address; the record is read here.
    PolarVector vector{};
    // The returned address is dropped because it is that of the local record, which goes back by
    // value instead.
    Service<GetBearingDistanceFn>(GetBearingDistanceSlot)(&vector, &from, &to);
    return vector;
}

// The size is a signed 32-bit number, so a wider one is narrowed before the host sees it.
void* AllocMemory(int32_t size) {
    return Service<AllocMemoryFn>(AllocMemorySlot)(size);
}

void FreeMemory(void* block) {
    Service<FreeMemoryFn>(FreeMemorySlot)(block);
}

double GetElapsedTime() {
    // Read once, so that the value tested is also the value returned.
    const double elapsed = Service<GetElapsedTimeFn>(GetElapsedTimeSlot)();
    // A NaN would stop every accumulator for good, an infinite or negative time would stall them.
    return std::isfinite(elapsed) && elapsed > 0.0 ? elapsed : 0.0;
}

// Each call takes a fresh elapsed time and adds it to the caller's timer, so calling twice for the
// same timer in one frame would count that time twice.
bool AccumulateElapsed(float& timer) {
    timer = float(timer + GetElapsedTime()); // summed in double, kept in single precision
    // Strictly greater: a timer exactly at the interval waits for the next call.
    if (!(timer > RefreshInterval)) return false;
    // The excess is dropped, not carried over: were the interval 1.0, a timer reaching 2.5 would
    // report once and restart from 0.
    timer = 0;
    return true;
}
