#include "render/frame.h"

#include "base/resources.h"
#include "base/services.h"
#include "controls/modes.h"
#include "nav/gps_unit.h"
#include "render/map_layers.h"
#include "render/readouts.h"
#include "render/screen.h"

namespace {

// The map scale adds this single-precision margin to the range.
constexpr double RangeMargin = double(0.005f);

bool IsOn(uint32_t bit) {
    return (ModeFlags & bit) != 0;
}

void DrawLetter(DrawSurface* surface, int32_t x, int32_t y, const char* letter) {
    DrawText(surface, &TinyFont, x, y, ColourYellow, letter);
}

// Rivers, airports, navaids and the M page, shown only below the largest range.
void DrawZoomedLayers(DrawSurface* surface) {
    if (IsOn(FlagRivers) && RiverDataLoaded()) {
        DrawLetter(surface, 45, 22, "R");
        DrawRiverLayer(surface);
    }
    if (IsOn(FlagAirports)) {
        DrawLetter(surface, 170, 78, "A");
        DrawAirportLayer(surface);
    }
    if (IsOn(FlagVors) || IsOn(FlagNdbs)) {
        DrawLetter(surface, 170, 112, "N");
        DrawNavaidLayer(surface);
    }
    if (IsOn(FlagMPage)) {
        DrawLetter(surface, 40, 47, "M");
        DrawText(surface, &TinyFont, ScreenCentreX - 25, ScreenCentreY, ColourYellow, "NOT INSTALLED");
    }
}

// The furniture drawn on every frame after the pages: aircraft symbol, bottom bands, range, status
// and heading read-outs.
void DrawFixedElements(DrawSurface* surface) {
    DrawBitmap(surface, &AircraftBitmap, 100, 65, TruncateToPixel(Gps.heading));
    FillRect(surface, 30, 122, 78, 133, ColourDarkBlue);
    FillRect(surface, 140, 122, 185, 133, ColourDarkBlue);
    DrawFormatted(surface, &TinyFont, 39, 125, ColourYellow, "R %03.0f NM", MapRange * 30);
    DrawFormatted(surface, &LargeFont, 162, 121, ColourYellow, "%03.0f", double(Gps.statusValue));
    DrawFormatted(surface, &TinyFont, 140, 124, ColourDarkGreen, "[%03.0f]", double(Gps.heading));
}

} // namespace

extern "C" void DrawCallback(InstanceRecord* instance, DrawSurface* surface) noexcept {
    if (instance == nullptr || instance->gaugeData == nullptr || surface == nullptr) return;
    DataRequest& request = static_cast<InstanceBlock*>(instance->gaugeData)->request;
    UpdateDataRequest(&request);
    if (!IsOn(FlagPower) || request.value == 0.0) return;

    Clear(surface);
    Gps.UpdateAircraftState();
    PixelsPerDegree = MapRadius / (MapRange + RangeMargin);

    if (IsOn(FlagCoastlines)) {
        DrawLetter(surface, 40, 22, "C");
        DrawCoastlineLayer(surface);
    }
    if (IsOn(FlagZoomedIn)) DrawZoomedLayers(surface);
    if (IsOn(FlagNearestAirport)) {
        DrawLetter(surface, 40, 97, "A");
        DrawNearestAirport(surface);
    }
    if (IsOn(FlagFlightPlan)) {
        DrawLetter(surface, 40, 72, "P");
        DrawFlightPlan(surface);
    }
    FillRect(surface, 30, 5, 185, 12, ColourDarkBlue);
    if (IsOn(FlagRadioPointers)) {
        DrawLetter(surface, 170, 55, "D");
        DrawRadioPointers(surface);
    }
    DrawFixedElements(surface);
    DrawBitmap(surface, &BezelBitmap, 0, 0, 0);
    SurfaceDrawn(surface);
}
