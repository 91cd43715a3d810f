// The mode bits, the map range and the marks that bezel clicks leave for the next frame.
#pragma once

#include <cstdint>

// Bits of ModeFlags. 0x20 and 0x40 are never used.
enum ModeFlag : uint32_t {
    FlagPower = 0x1,
    FlagCoastlines = 0x2,
    FlagMPage = 0x4,
    FlagNearestAirport = 0x8,
    FlagFlightPlan = 0x10,
    FlagRadioPointers = 0x80,
    FlagAirports = 0x100,
    FlagVors = 0x200,
    FlagNdbs = 0x400,
    FlagRivers = 0x800,
    FlagZoomedIn = 0x1000, // set exactly while MapRange < MaxMapRange
    FlagAirportLabels = 0x2000,
    FlagNdbIdents = 0x4000,
    FlagNdbFrequencies = 0x8000, // wins over FlagNdbIdents
    FlagVorIdents = 0x10000,
    FlagVorFrequencies = 0x20000, // wins over FlagVorIdents
    FlagPlanDisDtk = 0x40000,
    FlagNdbDisDtk = 0x80000,
    FlagVorDisDtk = 0x100000,
};

// The map range in degrees: MapRadius pixels show MapRange + 0.005 degrees. Zoom clicks halve or double
// it, so it takes only the six values 5, 2.5, 1.25, 0.625, 0.3125 and 0.15625.
constexpr double MaxMapRange = 5.0;

// Click-zone bounds: clicks with x < LeftColumnEdge or x > RightColumnEdge are on the bezel. The two
// edges also bound the screen's read-out bands.
constexpr int32_t LeftColumnEdge = 30;
constexpr int32_t RightColumnEdge = 185;

extern uint32_t ModeFlags;
extern double MapRange;
extern double MinMapRange; // MaxMapRange / 32

// Marks set by clicks and consumed (cleared) by the renderer.
extern int32_t CoastReselectPending;
extern int32_t RiverReselectPending;
extern uint8_t VorOriginPending;
extern uint8_t NdbOriginPending;
extern uint8_t FlightPlanLoadPending;

// One click on the instrument at surface pixel (x, y); the first two values are ignored. Returns 0.
extern "C" int32_t MouseCallback(int32_t ignored1, int32_t ignored2, int32_t x, int32_t y) noexcept;
