// The services a host offers the instrument, as one interface. A host implements the services it
// offers; ServiceTable (service_table.h) puts them into the 547-slot table the instrument receives.
// A service a host does not offer answers like any other unused slot: UnexpectedSlot with its number,
// and a zero or null answer.
#pragma once

#include "host_abi.h"

#include <cstdint>

class HostServices {
public:
    virtual ~HostServices() = default;

    // Every slot outside the offered services, called with its number.
    virtual void UnexpectedSlot(int32_t slot) = 0;

    virtual InstanceRecord* GetInstanceRecord(int32_t referenceNumber);
    virtual void RegisterGaugeType(uintptr_t hostHandle, uint32_t kind, uint32_t identity);
    virtual void UpdateDataRequest(void* request);
    virtual void SurfaceDrawn(DrawSurface* surface);
    virtual int32_t LoadFont(FontRecord* font);
    virtual void FreeFont(FontRecord* font);
    virtual void DrawText(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                          const char* text);
    virtual int32_t LoadBitmap(BitmapRecord* bitmap);
    virtual void FreeBitmap(BitmapRecord* bitmap);
    virtual void DrawBitmap(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y,
                            int32_t degrees);
    virtual void BindDataRequest(void* request, int32_t parameter);
    virtual int32_t PlaySoundFile(const char* fileName);
    virtual int32_t IsSoundActive(int32_t handle);
    virtual void GetNavaidList(NavaidEntry** headOut);
    virtual void FreeNavaidList(NavaidEntry* head);
    virtual void GetAirportList(AirportEntry** headOut);
    virtual void FreeAirportList(AirportEntry* head);
    virtual int32_t FindNearestAirport(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra);
    // The state queries: the query record is the host's own and opaque to the instrument, so the
    // table fills it (all zero) and hands the services only what they answer with.
    virtual void BeginStateQuery(StateQuery* query);
    virtual void GetAircraftPosition(GeoPosition* positionOut);
    // The heading in the raw form of raw_heading.h.
    virtual int32_t GetRawHeading();
    virtual double HeadingToDegrees(int32_t raw);
    virtual float GetStateFloat();
    virtual float GetMagneticVariation();
    virtual int32_t QueryRadioStation(int32_t selector, int32_t one, NavaidEntry* entryOut);
    virtual double MapAngleDifference(float degrees);
    virtual PolarVector* GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                            const GeoPosition* to);
    virtual void* AllocMemory(int32_t size);
    virtual void FreeMemory(void* block);
    virtual double GetElapsedTime();
};
