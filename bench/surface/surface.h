// The bench's drawing: a pixel buffer the size of the instrument, its bitmap fonts and bitmaps (file
// formats in assets/generate.py), text and bitmap drawing, and PNG files of what was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels 0x00RRGGBB; pixel (x, y) at pixels[y * stride + x]; stride >= width.
struct Surface {
    Surface(int32_t width, int32_t height, int32_t stride);
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(stride) + size_t(x)]; }
    int32_t width, height, stride;
    std::vector<uint32_t> pixels;
};

// A fixed-width bitmap font of printable ASCII: one byte per glyph row, bit 7 the leftmost column.
struct Font {
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t firstCode = 0, count = 0;
    std::vector<uint8_t> rows; // count x cellHeight
};

// An RGBA bitmap; alpha 0 is transparent, anything else opaque.
struct Bitmap {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row after row
};

// Read the bench's font (.RAW) and bitmap (PAM RGB_ALPHA) files; throw std::runtime_error naming the file.
Font ReadFont(const std::string& path);
Bitmap ReadBitmap(const std::string& path);

// Draws text with its first cell's top-left corner at (x, y); characters outside the font leave
// their cell empty. Pixels outside the surface are left out.
void DrawText(Surface& surface, const Font& font, int32_t x, int32_t y, uint32_t rgb,
              const std::string& text);

// Draws the bitmap with its top-left corner at (x, y), turned clockwise by degrees about its centre
// (nearest neighbour); transparent pixels and pixels outside the surface are left out.
void DrawBitmap(Surface& surface, const Bitmap& bitmap, int32_t x, int32_t y, int32_t degrees);

// An RGB picture in memory, 0x00RRGGBB row after row.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The surface's visible pixels, each scaled up to scale x scale.
Picture Scaled(const Surface& surface, int32_t scale);
// Pictures side by side, `columns` to a row, with a gap of `gap` pixels of colour `background`.
Picture ContactSheet(const std::vector<Picture>& pictures, int32_t columns, int32_t gap, uint32_t background);

// PNG files (8-bit RGB); both throw std::runtime_error naming the file.
// 8-bit RGB PNG, in memory or as a file; throw std::runtime_error (the file's naming its path).
std::string EncodePng(const Picture& picture);
void WritePng(const std::string& path, const Picture& picture);
Picture ReadPng(const std::string& path);
