// The plug-in frame: the lifecycle callbacks and the gauge's description. The exported entry points
// are declared in host_abi.h, the fonts and bitmaps it loads in base/resources.h.
#pragma once

#include "base/resources.h"
#include "host_abi.h"

// The description written into the host's information record; the contact address is a setting.
extern const char* const GaugeName;
extern const char* const GaugeCompany;
extern const char* const GaugeAuthor;
extern const char* const GaugeVersion;
extern const char* const GaugeContact;
constexpr int32_t GaugeInfoValue = 100;

extern "C" {
// Sets the screen geometry, switches the unit on and marks the flight plan for reading; the other
// mode bits stay. May be called again at any time.
void ResetCallback(void) noexcept;
// Frees the instance's block, unless the record holds none.
void DestroyCallback(InstanceRecord* instance) noexcept;
// For "gage"/"v415" only: hands out the host's record with a zeroed 552-byte block in it (no block when
// the host gives no memory: the instance is then never drawn). Other codes leave *instanceOut
// untouched.
void CreateCallback(uint32_t kind, uint32_t identity, InstanceRecord** instanceOut) noexcept;
// "mes1" binds the instance's data request and answers 1; any other message, or an instance without
// its block, answers 0.
int32_t MessageCallback(InstanceRecord* instance, int32_t parameter, uint32_t code) noexcept;
}
