// The host's drawing: text cells, bitmaps with transparency turned about their centre, the stride, PNG.
#include "surface/surface.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A 3 x 5 bitmap: an opaque column down the middle, one marked pixel at the top left, the rest clear.
Bitmap Arrow() {
    Bitmap bitmap{3, 5, std::vector<uint32_t>(15, 0)};
    for (int y = 0; y < 5; ++y)
        bitmap.pixels[size_t(y) * 3 + 1] = 0xFF00FF00;
    bitmap.pixels[0] = 0xFFFF0000;
    return bitmap;
}

TEST(Surface, BitmapsTurnClockwiseAboutTheirCentreAndKeepTransparency) {
    const struct {
        int32_t degrees;
        std::vector<std::pair<int, int>> green; // pixels of the column, relative to the centre
        std::pair<int, int> red;
    } cases[] = {
        {0, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}}, {-1, -2}},
        {90, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}}, {2, -1}},
        {180, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}}, {1, 2}},
        {-90, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}}, {-2, 1}},
    };
    for (const auto& c : cases) {
        Surface surface(20, 20, 24);
        std::fill(surface.pixels.begin(), surface.pixels.end(), 0x123456);
        DrawBitmap(surface, Arrow(), 5, 6, c.degrees); // centre at (6, 8)
        size_t painted = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                painted += surface.pixels[size_t(y) * 24 + size_t(x)] != 0x123456 ? 1 : 0;
        EXPECT_EQ(painted, 6u) << c.degrees; // transparent pixels leave the surface alone
        for (const auto& [dx, dy] : c.green)
            EXPECT_EQ(surface.At(6 + dx, 8 + dy), 0x00FF00u) << c.degrees;
        EXPECT_EQ(surface.At(6 + c.red.first, 8 + c.red.second), 0xFF0000u) << c.degrees;
    }
}

TEST(Surface, DrawingStaysInsideTheVisibleWidth) {
    Surface surface(10, 4, 16);
    Font font{2, 2, 'A', 1, {0xC0, 0xC0}};
    DrawText(surface, font, 6, 1, 0xFFFFFF, "AAAA"); // runs past the right edge
    Bitmap block{4, 4, std::vector<uint32_t>(16, 0xFF0000FF)};
    DrawBitmap(surface, block, 8, -2, 45);
    for (int y = 0; y < 4; ++y)
        for (int x = 10; x < 16; ++x)
            EXPECT_EQ(surface.pixels[size_t(y) * 16 + size_t(x)], 0u) << x << "," << y;
    EXPECT_EQ(surface.At(6, 1), 0xFFFFFFu);
    EXPECT_EQ(surface.At(9, 2), 0xFFFFFFu);
}

TEST(Surface, TextCellsFollowEachOtherFromTheAnchor) {
    Surface surface(16, 8, 16);
    // One glyph 'A': a 3-wide bar in its top row, cell 4 wide.
    const Font font{4, 2, 'A', 1, {0xE0, 0x00}};
    DrawText(surface, font, 2, 3, 0xABCDEF, "A?A");
    for (int x = 0; x < 16; ++x) {
        const bool bar = (x >= 2 && x < 5) || (x >= 10 && x < 13); // '?' is outside the font: an empty cell
        EXPECT_EQ(surface.At(x, 3), bar ? 0xABCDEFu : 0u) << x;
    }
}

TEST(Surface, PngRoundTripsEveryPixel) {
    Surface surface(7, 5, 9);
    for (size_t i = 0; i < surface.pixels.size(); ++i)
        surface.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const Picture picture = Scaled(surface, 3);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("png-" + std::to_string(::getpid()) + ".png")).string();
    WritePng(path, picture);
    const Picture read = ReadPng(path);
    EXPECT_EQ(read.width, 21);
    EXPECT_EQ(read.height, 15);
    EXPECT_EQ(read.pixels, picture.pixels);
    EXPECT_EQ(read.pixels[size_t(4) * 21 + 5], surface.At(1, 1));
    std::filesystem::remove(path);
}

} // namespace
