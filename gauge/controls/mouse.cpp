#include "controls/modes.h"

namespace {

bool IsSet(uint32_t bits) {
    return (ModeFlags & bits) == bits;
}

bool Zoomed() {
    return MapRange < MaxMapRange;
}

void Toggle(uint32_t bit) {
    ModeFlags ^= bit;
}

// off -> coastlines -> coastlines and rivers -> off; the rivers step needs a zoomed map.
void StepCoastlineCycle() {
    if (!IsSet(FlagCoastlines))
        ModeFlags |= FlagCoastlines;
    else if (!IsSet(FlagRivers) && Zoomed())
        ModeFlags |= FlagRivers;
    else
        ModeFlags &= ~uint32_t(FlagCoastlines | FlagRivers);
}

// off -> plan -> plan with its DIS/DTK page -> off. Switching off also drops a pending plan load.
void StepFlightPlanCycle() {
    if (!IsSet(FlagFlightPlan)) {
        ModeFlags |= FlagFlightPlan;
    } else if (!IsSet(FlagPlanDisDtk)) {
        ModeFlags |= FlagPlanDisDtk;
    } else {
        ModeFlags &= ~uint32_t(FlagFlightPlan | FlagPlanDisDtk);
        FlightPlanLoadPending = 0;
    }
}

// off -> symbols -> symbols with labels -> off; switching on needs a zoomed map.
void StepAirportCycle() {
    if (!IsSet(FlagAirports)) {
        if (Zoomed()) ModeFlags |= FlagAirports;
    } else if (!IsSet(FlagAirportLabels)) {
        ModeFlags |= FlagAirportLabels;
    } else {
        ModeFlags &= ~uint32_t(FlagAirports | FlagAirportLabels);
    }
}

// off -> symbols -> idents -> frequencies -> DIS/DTK page without labels -> off, for either kind of
// station. The tests run in this order, so a set page bit always leads back to off.
void StepStationCycle(uint32_t symbols, uint32_t idents, uint32_t frequencies, uint32_t page) {
    if (!IsSet(symbols)) {
        if (Zoomed()) ModeFlags |= symbols;
    } else if (IsSet(page)) {
        ModeFlags &= ~(symbols | page);
    } else if (!IsSet(idents)) {
        ModeFlags |= idents;
    } else if (!IsSet(frequencies)) {
        ModeFlags |= frequencies;
    } else {
        ModeFlags &= ~(idents | frequencies);
        ModeFlags |= page;
    }
}

void ToggleRadioPointers() {
    if (IsSet(FlagRadioPointers)) {
        ModeFlags &= ~uint32_t(FlagRadioPointers);
    } else {
        // The next frame takes the present position as the origin of both courses.
        ModeFlags |= FlagRadioPointers;
        VorOriginPending = 1;
        NdbOriginPending = 1;
    }
}

void MarkForReselection() {
    CoastReselectPending = 1;
    RiverReselectPending = 1;
}

// Beyond the largest range the map wraps round to the smallest.
void ZoomOut() {
    MapRange = MapRange * 2;
    if (MapRange == MaxMapRange) {
        ModeFlags &= ~uint32_t(FlagZoomedIn);
    } else if (MapRange > MaxMapRange) {
        MapRange = MinMapRange;
        ModeFlags |= FlagZoomedIn;
    }
    MarkForReselection();
}

// Below the smallest range the map wraps round to the largest.
void ZoomIn() {
    MapRange = MapRange / 2;
    if (MapRange < MinMapRange) {
        MapRange = MaxMapRange;
        ModeFlags &= ~uint32_t(FlagZoomedIn);
    } else {
        ModeFlags |= FlagZoomedIn;
    }
    MarkForReselection();
}

void ClickLeftColumn(int32_t y) {
    if (y > 110)
        Toggle(FlagPower);
    else if (y < 35)
        StepCoastlineCycle();
    else if (y > 35 && y < 60)
        Toggle(FlagMPage);
    else if (y > 60 && y < 85)
        StepFlightPlanCycle();
    else if (y > 85 && y < 110)
        Toggle(FlagNearestAirport);
}

void ClickRightColumn(int32_t y) {
    if (y < 22)
        ZoomOut();
    else if (y < 43)
        ZoomIn();
    else if (y > 43 && y < 66)
        ToggleRadioPointers();
    else if (y > 66 && y < 89)
        StepAirportCycle();
    else if (y > 89 && y < 112)
        StepStationCycle(FlagVors, FlagVorIdents, FlagVorFrequencies, FlagVorDisDtk);
    else if (y >= 112)
        StepStationCycle(FlagNdbs, FlagNdbIdents, FlagNdbFrequencies, FlagNdbDisDtk);
}

} // namespace

extern "C" int32_t MouseCallback(int32_t, int32_t, int32_t x, int32_t y) noexcept {
    if (x < LeftColumnEdge)
        ClickLeftColumn(y);
    else if (x > RightColumnEdge)
        ClickRightColumn(y);
    return 0;
}
