// The host service table copy and one thin forwarding function per service the instrument uses.
// Each forwarder hands its arguments to the host's slot unchanged and returns the host's result.
#pragma once

#include "host_abi.h"

// The 547 slots copied by DLLInitPrivate, and the reference number handed over with them.
extern void* ServiceTable[ServiceTableSlots];
extern int32_t ReferenceNumber;

InstanceRecord* GetInstanceRecord(int32_t referenceNumber);
void RegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity);
void UpdateDataRequest(DataRequest* request);
void SurfaceDrawn(DrawSurface* surface);
int32_t LoadFont(FontRecord* font);
void FreeFont(FontRecord* font);
void DrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb, const char* text);
int32_t LoadBitmap(BitmapRecord* bitmap);
void FreeBitmap(BitmapRecord* bitmap);
// degrees: whole degrees, 0 upright.
void DrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y, int32_t degrees);
void BindDataRequest(DataRequest* request, int32_t parameter);
int32_t PlaySoundFile(const char* fileName);
int32_t IsSoundActive(int32_t handle);
void GetNavaidList(NavaidEntry** headOut);
void FreeNavaidList(NavaidEntry* head);
void GetAirportList(AirportEntry** headOut);
void FreeAirportList(AirportEntry* head);
int32_t FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra);
void BeginStateQuery(StateQuery* query);
void GetAircraftPosition(StateQuery* query, GeoPosition* positionOut);
void GetRawHeading(StateQuery* query, int32_t* rawOut);
double HeadingToDegrees(int32_t raw);
void GetStateFloat(StateQuery* query, float* valueOut);
// degrees, subtracted from true to give magnetic.
void GetMagneticVariation(StateQuery* query, float* degreesOut);
// selector: 1 for the VOR receiver, 64 for the NDB receiver. Non-zero when a station is received.
int32_t QueryRadioStation(StateQuery* query, int32_t selector, int32_t one, NavaidEntry* entryOut);
double MapAngleDifference(float degrees);
// Radians (true) and feet, as the host returns them; the caller converts.
PolarVector GetBearingDistance(const GeoPosition& from, const GeoPosition& to);
void* AllocMemory(int32_t size);
void FreeMemory(void* block);
// Time since the previous frame, in the host's unit; 0 when the host answers a negative, infinite or
// NaN time.
double GetElapsedTime();

// Expensive work is refreshed at most every RefreshInterval units of elapsed time, through
// single-precision accumulators. AccumulateElapsed adds the time since the previous frame to one and
// answers true, the accumulator back at 0, once it holds strictly more than the interval.
constexpr float RefreshInterval = 5.0f;
bool AccumulateElapsed(float& timer);
