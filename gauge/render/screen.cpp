#include "render/screen.h"

#include "base/services.h"
#include "base/text_format.h"

#include <cstdarg>

void DrawFormatted(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y, Rgb colour,
                   const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatText(TextBuffer, sizeof TextBuffer, format, arguments);
    va_end(arguments);
    DrawText(surface, font, x, y, colour, TextBuffer);
}
