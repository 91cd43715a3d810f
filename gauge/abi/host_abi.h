// The C interface between the instrument and its host: exported entry points, callback and service
// slots, and every record that crosses the boundary, with its byte layout checked at compile time.
//
// Records are laid out for a 32-bit host (4-byte pointers) and, on a 64-bit build, with each pointer
// field 8 bytes wide and naturally aligned; every other offset is the same on both. Bytes that belong
// to the host are kept as byte arrays so that the offsets hold. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Four-character codes: the first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}
constexpr uint32_t GaugeKindCode = FourCharCode("gage");     // 0x67616765
constexpr uint32_t GaugeIdentityCode = FourCharCode("v415"); // 0x76343135
constexpr uint32_t BindMessageCode = FourCharCode("mes1");   // 0x6D657331
constexpr uint32_t RequestCode = FourCharCode("getd");       // 0x67657464

constexpr int32_t SdkVersion = 200;

// Positions in arc-seconds, north and east positive; altitude is carried along, never computed with.
struct GeoPosition {
    double latitude;
    double longitude;
    double altitude;
};

// The host's bearing-and-distance answer: radians (true) and feet as returned, degrees and nautical
// miles once the instrument has converted them. The first component is never used.
struct PolarVector {
    double unused;
    double bearing;
    double distance;
};

// The host's aircraft query context; opaque to the instrument.
struct StateQuery {
    uint8_t opaque[12];
};

// The host's pixel buffer for one draw call. Pixel (x, y) is pixels[y * stride + x], 0x00RRGGBB.
struct DrawSurface {
    uint32_t* pixels; // first pixel of the top row; may be null
    int32_t width;    // visible pixels per row
    int32_t height;   // rows
    int32_t stride;   // pixels from one row to the next (>= width)
};

// Font and bitmap records: the instrument writes the NUL-terminated file name from byte 0 and never
// reads the rest, which is the host's.
struct FontRecord {
    char bytes[68];
};
struct BitmapRecord {
    char bytes[72];
};

// A radio navigation station as the host reports it.
struct NavaidEntry {
    uint8_t host0[40];
    char ident[8];      // NUL-terminated
    uint32_t typeFlags; // 1 marks a VOR, 8 an NDB
    uint8_t host1[12];
    GeoPosition position;
    float frequency; // as the host states it; only printed
    uint8_t host2[16];
    NavaidEntry* next; // next entry of a host list, null at the end
};
constexpr uint32_t NavaidTypeVor = 1;
constexpr uint32_t NavaidTypeNdb = 8;

// An airport as the host reports it. The ident runs from byte 15 up to the position.
struct AirportEntry {
    uint8_t host0[10];
    char altIdent[5]; // NUL-terminated
    char ident[217];  // NUL-terminated
    GeoPosition position;
    uint8_t host1[12];
    AirportEntry* next; // next entry of a host list, null at the end
};

// The record the host hands to DLLInit for the gauge's description.
struct GaugeInfoRecord {
    char name[128];
    char company[128];
    char author[128];
    char version[128];
    char contact[128];
    int32_t value; // always 100
};

// The host's data request: the instrument writes the code after binding and reads the value, which
// the host refreshes on every UpdateDataRequest. The unit is powered while the value is not 0.0.
struct DataRequest {
    uint32_t code;
    uint8_t host0[20];
    double value;
    uint8_t host1[512];
};

// The 552-byte block the instrument allocates per instance; only the data request is used.
struct InstanceBlock {
    uint8_t unused[8];
    DataRequest request;
};
constexpr int32_t InstanceBlockSize = 552;

// The host's record of one instance; the instrument owns its first field only.
struct InstanceRecord {
    void* gaugeData; // the InstanceBlock
};

extern "C" {

// Exported entry points.
int32_t DLLGetSDKVersion(void) noexcept;
int32_t DLLInitPrivate(void* const* serviceTable, int32_t referenceNumber) noexcept;
int32_t DLLGetReferenceNumber(void) noexcept;
int32_t DLLInit(void** callbackTable, void* infoRecord, uintptr_t hostHandle) noexcept;
void DLLKill(void) noexcept;

// Callbacks, stored by DLLInit into the host's callback table.
using ResetCallbackFn = void (*)(void);
using DestroyCallbackFn = void (*)(InstanceRecord* instance);
using CreateCallbackFn = void (*)(uint32_t kind, uint32_t identity, InstanceRecord** instanceOut);
using DrawCallbackFn = void (*)(InstanceRecord* instance, DrawSurface* surface);
using MessageCallbackFn = int32_t (*)(InstanceRecord* instance, int32_t parameter, uint32_t code);
using MouseCallbackFn = int32_t (*)(int32_t ignored1, int32_t ignored2, int32_t x, int32_t y);

// Entry-point types, for hosts that look the exports up by name.
using DLLGetSDKVersionFn = int32_t (*)(void);
using DLLInitPrivateFn = int32_t (*)(void* const* serviceTable, int32_t referenceNumber);
using DLLGetReferenceNumberFn = int32_t (*)(void);
using DLLInitFn = int32_t (*)(void** callbackTable, void* infoRecord, uintptr_t hostHandle);
using DLLKillFn = void (*)(void);

} // extern "C"

// Slots of the callback table (pointer-sized). The slots in between are never written.
enum CallbackSlot : int32_t {
    ResetCallbackSlot = 0,
    DestroyCallbackSlot = 2,
    CreateCallbackSlot = 4,
    DrawCallbackSlot = 7,
    MessageCallbackSlot = 8,
    MouseCallbackSlot = 11,
};
constexpr int32_t CallbackTableSlots = 12;

// Slots of the host service table, and its size.
enum ServiceSlot : int32_t {
    GetInstanceRecordSlot = 0,
    RegisterGaugeTypeSlot = 5,
    UpdateDataRequestSlot = 6,
    SurfaceDrawnSlot = 9,
    LoadFontSlot = 13,
    DrawTextSlot = 14,
    LoadBitmapSlot = 23,
    DrawBitmapSlot = 24,
    FreeBitmapSlot = 28,
    BindDataRequestSlot = 46,
    PlaySoundFileSlot = 57,
    IsSoundActiveSlot = 59,
    GetNavaidListSlot = 75,
    GetAirportListSlot = 79,
    FindNearestAirportSlot = 87,
    FreeNavaidListSlot = 98,
    FreeAirportListSlot = 102,
    BeginStateQuerySlot = 115,
    GetAircraftPositionSlot = 118,
    MapAngleDifferenceSlot = 207,
    HeadingToDegreesSlot = 208,
    GetBearingDistanceSlot = 216,
    AllocMemorySlot = 249,
    FreeMemorySlot = 250,
    GetElapsedTimeSlot = 277,
    GetRawHeadingSlot = 280,
    GetStateFloatSlot = 281,
    GetMagneticVariationSlot = 282,
    QueryRadioStationSlot = 517,
    FreeFontSlot = 527,
};
constexpr int32_t ServiceTableSlots = 547;

// Service signatures, slot by slot.
extern "C" {
using GetInstanceRecordFn = InstanceRecord* (*)(int32_t referenceNumber);
using RegisterGaugeTypeFn = void (*)(uintptr_t hostHandle, uint32_t kind, uint32_t identity);
using UpdateDataRequestFn = void (*)(void* request);
using SurfaceDrawnFn = void (*)(DrawSurface* surface);
using LoadFontFn = int32_t (*)(FontRecord* font);
using FreeFontFn = void (*)(FontRecord* font);
using DrawTextFn = void (*)(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, uint32_t rgb,
                            const char* text);
using LoadBitmapFn = int32_t (*)(BitmapRecord* bitmap);
using FreeBitmapFn = void (*)(BitmapRecord* bitmap);
using DrawBitmapFn = void (*)(DrawSurface* surface, BitmapRecord* bitmap, int32_t x, int32_t y,
                              int32_t degrees);
using BindDataRequestFn = void (*)(void* request, int32_t parameter);
using PlaySoundFileFn = int32_t (*)(const char* fileName);
using IsSoundActiveFn = int32_t (*)(int32_t handle);
using GetNavaidListFn = void (*)(NavaidEntry** headOut);
using FreeNavaidListFn = void (*)(NavaidEntry* head);
using GetAirportListFn = void (*)(AirportEntry** headOut);
using FreeAirportListFn = void (*)(AirportEntry* head);
using FindNearestAirportFn = int32_t (*)(const GeoPosition* position, AirportEntry* entryOut, int32_t* extra);
using BeginStateQueryFn = void (*)(StateQuery* query);
using GetAircraftPositionFn = void (*)(StateQuery* query, GeoPosition* positionOut);
using GetRawHeadingFn = void (*)(StateQuery* query, int32_t* rawOut);
using HeadingToDegreesFn = double (*)(int32_t raw);
using GetStateFloatFn = void (*)(StateQuery* query, float* valueOut);
using GetMagneticVariationFn = void (*)(StateQuery* query, float* degreesOut);
using QueryRadioStationFn = int32_t (*)(StateQuery* query, int32_t selector, int32_t one,
                                        NavaidEntry* entryOut);
using MapAngleDifferenceFn = double (*)(float degrees);
using GetBearingDistanceFn = PolarVector* (*)(PolarVector* vectorOut, const GeoPosition* from,
                                              const GeoPosition* to);
using AllocMemoryFn = void* (*)(int32_t size);
using FreeMemoryFn = void (*)(void* block);
using GetElapsedTimeFn = double (*)(void);
} // extern "C"

// Layout checks for the platform being built.
namespace host_abi_layout {
constexpr bool Pointer64 = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "32-bit or 64-bit pointers only");
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "IEEE-754 single and double precision");

static_assert(offsetof(GeoPosition, latitude) == 0 && offsetof(GeoPosition, longitude) == 8 &&
              offsetof(GeoPosition, altitude) == 16 && sizeof(GeoPosition) == 24);
static_assert(offsetof(PolarVector, bearing) == 8 && offsetof(PolarVector, distance) == 16 &&
              sizeof(PolarVector) == 24);
static_assert(sizeof(StateQuery) == 12);
static_assert(offsetof(DrawSurface, pixels) == 0);
static_assert(offsetof(DrawSurface, width) == (Pointer64 ? 8 : 4));
static_assert(offsetof(DrawSurface, height) == (Pointer64 ? 12 : 8));
static_assert(offsetof(DrawSurface, stride) == (Pointer64 ? 16 : 12));
static_assert(sizeof(DrawSurface) == (Pointer64 ? 24 : 16));
static_assert(sizeof(FontRecord) == 68 && sizeof(BitmapRecord) == 72);
static_assert(offsetof(NavaidEntry, ident) == 40 && offsetof(NavaidEntry, typeFlags) == 48 &&
              offsetof(NavaidEntry, position) == 64 && offsetof(NavaidEntry, frequency) == 88);
static_assert(offsetof(NavaidEntry, next) == (Pointer64 ? 112 : 108));
static_assert(sizeof(NavaidEntry) == (Pointer64 ? 120 : 112));
static_assert(offsetof(AirportEntry, altIdent) == 10 && offsetof(AirportEntry, ident) == 15 &&
              offsetof(AirportEntry, position) == 232);
static_assert(offsetof(AirportEntry, next) == (Pointer64 ? 272 : 268));
static_assert(sizeof(AirportEntry) == (Pointer64 ? 280 : 272));
static_assert(offsetof(GaugeInfoRecord, company) == 0x080 && offsetof(GaugeInfoRecord, author) == 0x100 &&
              offsetof(GaugeInfoRecord, version) == 0x180 && offsetof(GaugeInfoRecord, contact) == 0x200 &&
              offsetof(GaugeInfoRecord, value) == 0x280 && sizeof(GaugeInfoRecord) == 644);
static_assert(offsetof(DataRequest, code) == 0 && offsetof(DataRequest, value) == 24);
static_assert(offsetof(InstanceBlock, request) == 8 && sizeof(InstanceBlock) == InstanceBlockSize);
static_assert(offsetof(InstanceBlock, request) + offsetof(DataRequest, value) == 32);
static_assert(sizeof(InstanceRecord) == sizeof(void*));
static_assert(GaugeKindCode == 0x67616765 && GaugeIdentityCode == 0x76343135 &&
              BindMessageCode == 0x6D657331 && RequestCode == 0x67657464);
} // namespace host_abi_layout
