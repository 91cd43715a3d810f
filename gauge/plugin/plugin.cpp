#include "plugin/plugin.h"

#include "base/services.h"
#include "base/fixed_fields.h"
#include "controls/modes.h"
#include "render/frame.h"
#include "render/screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct FontFile {
    FontRecord* record;
    const char* fileName;
};
struct BitmapFile {
    BitmapRecord* record;
    const char* fileName;
};

// Load order; the release order is the same.
const FontFile Fonts[] = {
    {&LargeFont, "FTASCI10.RAW"},
    {&TinyFont, "FTTINY7.RAW"},
    {&MicroFont, "FTMICRO5.RAW"},
};
const BitmapFile Bitmaps[] = {
    {&BezelBitmap, "vemi415.pbm"},         {&AircraftBitmap, "amm.pbg"},
    {&PlanPointerBitmap, "fleche.pbm"},    {&PlanScaleBitmap, "mire.pbm"},
    {&VorPointerBitmap, "fleche_vor.pbm"}, {&VorScaleBitmap, "mire_vor.pbm"},
    {&NdbPointerBitmap, "fleche_ndb.pbm"}, {&NdbScaleBitmap, "mire_ndb.pbm"},
};

template <typename Fn> void* Slot(Fn callback) {
    return reinterpret_cast<void*>(callback);
}

} // namespace

extern "C" {

// The entry points are the library's only exported symbols; everything else is built hidden. On
// Windows the module definition file names them instead.
#ifndef _WIN32
#pragma GCC visibility push(default)
#endif

int32_t DLLGetSDKVersion(void) noexcept {
    return SdkVersion;
}

int32_t DLLInitPrivate(void* const* serviceTable, int32_t referenceNumber) noexcept {
    std::copy_n(serviceTable, ServiceTableSlots, ServiceTable);
    ReferenceNumber = referenceNumber;
    return referenceNumber;
}

int32_t DLLGetReferenceNumber(void) noexcept {
    return ReferenceNumber;
}

int32_t DLLInit(void** callbackTable, void* infoRecord, uintptr_t hostHandle) noexcept {
    auto* info = static_cast<GaugeInfoRecord*>(infoRecord);
    CopyText(info->name, GaugeName);
    CopyText(info->company, GaugeCompany);
    CopyText(info->author, GaugeAuthor);
    CopyText(info->version, GaugeVersion);
    CopyText(info->contact, GaugeContact);
    info->value = GaugeInfoValue;

    callbackTable[ResetCallbackSlot] = Slot(&ResetCallback);
    callbackTable[DestroyCallbackSlot] = Slot(&DestroyCallback);
    callbackTable[CreateCallbackSlot] = Slot(&CreateCallback);
    callbackTable[DrawCallbackSlot] = Slot(&DrawCallback);
    callbackTable[MessageCallbackSlot] = Slot(&MessageCallback);
    callbackTable[MouseCallbackSlot] = Slot(&MouseCallback);

    for (const FontFile& font : Fonts) {
        CopyText(font.record->bytes, font.fileName);
        LoadFont(font.record);
    }
    for (const BitmapFile& bitmap : Bitmaps) {
        CopyText(bitmap.record->bytes, bitmap.fileName);
        LoadBitmap(bitmap.record);
    }
    RegisterGaugeType(hostHandle, GaugeKindCode, GaugeIdentityCode);
    return 1;
}

void DLLKill(void) noexcept {
    for (const FontFile& font : Fonts)
        FreeFont(font.record);
    for (const BitmapFile& bitmap : Bitmaps)
        FreeBitmap(bitmap.record);
}

#ifndef _WIN32
#pragma GCC visibility pop
#endif

void ResetCallback(void) noexcept {
    ScreenCentreX = 109;
    ScreenCentreY = 74;
    MapRadius = std::min(ScreenCentreX, ScreenCentreY);
    ModeFlags |= FlagPower;
    FlightPlanLoadPending = 1;
}

void DestroyCallback(InstanceRecord* instance) noexcept {
    if (instance != nullptr && instance->gaugeData != nullptr) FreeMemory(instance->gaugeData);
}

void CreateCallback(uint32_t kind, uint32_t identity, InstanceRecord** instanceOut) noexcept {
    if (kind != GaugeKindCode || identity != GaugeIdentityCode) return;
    InstanceRecord* instance = GetInstanceRecord(ReferenceNumber);
    *instanceOut = instance;
    if (instance == nullptr) return;
    // A host out of memory gives no block: the instance then stays blank, never written through null.
    instance->gaugeData = AllocMemory(InstanceBlockSize);
    if (instance->gaugeData != nullptr) std::memset(instance->gaugeData, 0, InstanceBlockSize);
}

int32_t MessageCallback(InstanceRecord* instance, int32_t parameter, uint32_t code) noexcept {
    if (code != BindMessageCode || instance == nullptr || instance->gaugeData == nullptr) return 0;
    DataRequest& request = static_cast<InstanceBlock*>(instance->gaugeData)->request;
    BindDataRequest(&request, parameter);
    request.code = RequestCode;
    return 1;
}

} // extern "C"
