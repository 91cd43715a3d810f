// The instrument loaded from its library file and driven through its five exports and the callbacks
// it writes into the host's callback table: the lifecycle every host of ours runs (DLLInitPrivate,
// DLLInit, create, "mes1", reset; draw, clicks and resets; destroy, DLLKill).
#pragma once

#include "bezel_zones.h"
#include "host_abi.h"
#include "shared_library.h"

#include <cstdint>
#include <string>
#include <vector>

class Instrument {
public:
    // Loads the library; nothing is called yet. Throws std::runtime_error when it cannot be loaded.
    Instrument(const std::string& libraryPath, void* const* serviceTable);

    int32_t SdkVersion() const;
    int32_t ReferenceNumber() const;
    int32_t InitPrivate(int32_t referenceNumber);
    int32_t Init(uintptr_t hostHandle);
    // The create callback with the gauge's own codes unless others are given.
    InstanceRecord* Create(uint32_t kind = GaugeKindCode, uint32_t identity = GaugeIdentityCode);
    int32_t Message(uint32_t code = BindMessageCode, int32_t parameter = 0);
    void Reset();
    void Draw(DrawSurface* surface);
    int32_t Click(int32_t x, int32_t y);
    int32_t Click(const ZonePoint& key) { return Click(key.x, key.y); }
    void Destroy();
    void Kill();

    // The start a simulator gives it, ready to draw powered frames: the SDK version asked,
    // DLLInitPrivate with referenceNumber, DLLInit, create, "mes1" and reset. Answers the faults
    // found: answers other than the simulator relies on, and no instance created.
    std::vector<std::string> Start(int32_t referenceNumber, uintptr_t hostHandle);

    // The callback slot as the instrument left it (slots it never wrote hold a marker).
    void* CallbackSlot(int32_t slot) const { return callbackTable_[size_t(slot)]; }
    const GaugeInfoRecord& Info() const { return info_; }

    InstanceRecord* instance = nullptr;

private:
    template <typename Fn> Fn Export(const char* name) const;
    template <typename Fn> Fn Callback(int32_t slot) const;

    SharedLibrary library_;
    void* const* serviceTable_;
    std::vector<void*> callbackTable_;
    GaugeInfoRecord info_{};
};
