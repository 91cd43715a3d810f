#include "render/frame.h"

#include "controls/modes.h"
#include "nav/gps_unit.h"
#include "plugin/plugin.h"
#include "plugin/raster.h"
#include "plugin/services.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The range read-out and the map scale add this single-precision margin to the range.
constexpr double RangeMargin = double(0.005f);

// Formats into the shared text buffer (cut to fit) and draws it.
[[gnu::format(printf, 6, 7)]] void DrawFormatted(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y,
                                                 Rgb colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(TextBuffer, sizeof TextBuffer, format, arguments);
    va_end(arguments);
    DrawText(surface, font, x, y, colour, TextBuffer);
}

void DrawMPage(DrawSurface* surface) {
    DrawText(surface, &TinyFont, 40, 47, ColourYellow, "M");
    DrawText(surface, &TinyFont, ScreenCentreX - 25, ScreenCentreY, ColourYellow, "NOT INSTALLED");
}

// The furniture drawn on every frame after the layers and pages: bands, aircraft symbol, range,
// status and heading read-outs.
void DrawFixedElements(DrawSurface* surface) {
    DrawBitmap(surface, &AircraftBitmap, 100, 65, TruncateToPixel(Gps.heading));
    FillRect(surface, 30, 122, 78, 133, ColourDarkBlue);
    FillRect(surface, 140, 122, 185, 133, ColourDarkBlue);
    DrawFormatted(surface, &TinyFont, 39, 125, ColourYellow, "R %03.0f NM", MapRange * 30);
    DrawFormatted(surface, &LargeFont, 162, 121, ColourYellow, "%03.0f", double(Gps.statusValue));
    DrawFormatted(surface, &TinyFont, 140, 124, ColourDarkGreen, "[%03.0f]", double(Gps.heading));
}

} // namespace

extern "C" void DrawCallback(InstanceRecord* instance, DrawSurface* surface) {
    DataRequest& request = static_cast<InstanceBlock*>(instance->gaugeData)->request;
    UpdateDataRequest(&request);
    if ((ModeFlags & FlagPower) == 0 || request.value == 0.0) return;

    Clear(surface);
    Gps.UpdateAircraftState();
    PixelsPerDegree = MapRadius / (MapRange + RangeMargin);

    if ((ModeFlags & FlagZoomedIn) && (ModeFlags & FlagMPage)) DrawMPage(surface);

    FillRect(surface, 30, 5, 185, 12, ColourDarkBlue);
    DrawFixedElements(surface);
    DrawBitmap(surface, &BezelBitmap, 0, 0, 0);
    SurfaceDrawn(surface);
}
