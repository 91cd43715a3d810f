#include "services/screen_readouts.h"

namespace {

const TextDrawn* TextAt(const std::vector<TextDrawn>& texts, int32_t x, int32_t y) {
    const TextDrawn* found = nullptr;
    for (const TextDrawn& text : texts)
        if (text.x == x && text.y == y) found = &text;
    return found;
}

} // namespace

ScreenReadouts ReadScreen(const std::vector<TextDrawn>& texts) {
    return {TextAt(texts, 39, 125), TextAt(texts, 74, 125), TextAt(texts, 37, 11),
            TextAt(texts, 112, 11), TextAt(texts, 64, 91),  TextAt(texts, 94, 74)};
}
