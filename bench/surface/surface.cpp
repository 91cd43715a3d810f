#include "surface/surface.h"

#include <spng.h>

#include <cstdlib>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path + ": cannot open");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void Put(Surface& surface, int32_t x, int32_t y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    surface.pixels[size_t(y) * size_t(surface.stride) + size_t(x)] = rgb & 0xFFFFFF;
}

} // namespace

Surface::Surface(int32_t width_, int32_t height_, int32_t stride_)
    : width(width_), height(height_), stride(stride_), pixels(size_t(stride_) * size_t(height_), 0) {
    if (width <= 0 || height <= 0 || stride < width) throw std::runtime_error("surface: bad size or stride");
}

Font ReadFont(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "VFNT", 4) != 0)
        throw std::runtime_error(path + ": not a bench font (VFNT header)");
    Font font;
    font.cellWidth = bytes[4], font.cellHeight = bytes[5], font.firstCode = bytes[6], font.count = bytes[7];
    if (font.cellWidth < 1 || font.cellWidth > 8 || font.cellHeight < 1)
        throw std::runtime_error(path + ": bad cell size");
    if (bytes.size() != 8 + size_t(font.count) * size_t(font.cellHeight))
        throw std::runtime_error(path + ": size does not match its header");
    font.rows.assign(bytes.begin() + 8, bytes.end());
    return font;
}

Bitmap ReadBitmap(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos)
        throw std::runtime_error(path + ": not a PAM file");
    std::istringstream header(text.substr(3, end - 3));
    Bitmap bitmap;
    int depth = 0, maxval = 0;
    std::string key, tupleType;
    while (header >> key) {
        if (key == "WIDTH")
            header >> bitmap.width;
        else if (key == "HEIGHT")
            header >> bitmap.height;
        else if (key == "DEPTH")
            header >> depth;
        else if (key == "MAXVAL")
            header >> maxval;
        else if (key == "TUPLTYPE")
            header >> tupleType;
    }
    if (depth != 4 || maxval != 255 || tupleType != "RGB_ALPHA" || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.width > 4096 || bitmap.height > 4096)
        throw std::runtime_error(path + ": expected an 8-bit RGB_ALPHA PAM of at most 4096 x 4096");
    const size_t start = end + 7, count = size_t(bitmap.width) * size_t(bitmap.height);
    if (bytes.size() != start + count * 4)
        throw std::runtime_error(path + ": size does not match its header");
    bitmap.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &bytes[start + i * 4];
        bitmap.pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return bitmap;
}

void DrawText(Surface& surface, const Font& font, int32_t x, int32_t y, uint32_t rgb,
              const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int32_t code = uint8_t(text[i]) - font.firstCode;
        if (code < 0 || code >= font.count) continue;
        const int32_t left = x + int32_t(i) * font.cellWidth;
        for (int32_t row = 0; row < font.cellHeight; ++row) {
            const uint8_t bits = font.rows[size_t(code) * size_t(font.cellHeight) + size_t(row)];
            for (int32_t column = 0; column < font.cellWidth; ++column)
                if (bits & (0x80 >> column)) Put(surface, left + column, y + row, rgb);
        }
    }
}

void DrawBitmap(Surface& surface, const Bitmap& bitmap, int32_t x, int32_t y, int32_t degrees) {
    const int32_t turn = ((degrees % 360) + 360) % 360;
    if (turn == 0) {
        for (int32_t row = 0; row < bitmap.height; ++row)
            for (int32_t column = 0; column < bitmap.width; ++column) {
                const uint32_t pixel = bitmap.pixels[size_t(row) * size_t(bitmap.width) + size_t(column)];
                if ((pixel >> 24) != 0) Put(surface, x + column, y + row, pixel);
            }
        return;
    }
    const double angle = turn * std::numbers::pi / 180.0;
    // Exact values for the quarter turns, so that they copy pixels without rounding error.
    const double c = turn == 90 || turn == 270 ? 0.0 : turn == 180 ? -1.0 : std::cos(angle);
    const double s = turn == 0 || turn == 180 ? 0.0 : turn == 270 ? -1.0 : std::sin(angle);
    const double cx = (bitmap.width - 1) / 2.0, cy = (bitmap.height - 1) / 2.0;
    // The turned bitmap fits in a square of its diagonal around the centre. Each destination pixel's
    // offset from the centre, turned back by the angle, gives its source pixel (y grows downwards, so
    // a positive angle turns clockwise on the screen).
    const int32_t reach = int32_t(std::ceil(std::hypot(cx, cy))) + 1;
    const int32_t centreX = x + int32_t(std::floor(cx)), centreY = y + int32_t(std::floor(cy));
    for (int32_t destinationY = centreY - reach; destinationY <= centreY + reach + 1; ++destinationY) {
        for (int32_t destinationX = centreX - reach; destinationX <= centreX + reach + 1; ++destinationX) {
            const double ox = destinationX - x - cx, oy = destinationY - y - cy;
            const long px = std::lround(cx + ox * c + oy * s), py = std::lround(cy - ox * s + oy * c);
            if (px < 0 || py < 0 || px >= bitmap.width || py >= bitmap.height) continue;
            const uint32_t pixel = bitmap.pixels[size_t(py) * size_t(bitmap.width) + size_t(px)];
            if ((pixel >> 24) != 0) Put(surface, destinationX, destinationY, pixel);
        }
    }
}

Picture Scaled(const Surface& surface, int32_t scale) {
    Picture picture{surface.width * scale, surface.height * scale, {}};
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] = surface.At(x / scale, y / scale);
    return picture;
}

Picture ContactSheet(const std::vector<Picture>& pictures, int32_t columns, int32_t gap,
                     uint32_t background) {
    if (pictures.empty()) return {};
    const int32_t tileWidth = pictures.front().width, tileHeight = pictures.front().height;
    const int32_t rows = int32_t((pictures.size() + size_t(columns) - 1) / size_t(columns));
    const int32_t used = std::min<int32_t>(columns, int32_t(pictures.size()));
    Picture sheet{used * (tileWidth + gap) + gap, rows * (tileHeight + gap) + gap, {}};
    sheet.pixels.assign(size_t(sheet.width) * size_t(sheet.height), background);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int32_t left = gap + int32_t(i % size_t(columns)) * (tileWidth + gap);
        const int32_t top = gap + int32_t(i / size_t(columns)) * (tileHeight + gap);
        for (int32_t y = 0; y < std::min(tileHeight, pictures[i].height); ++y)
            for (int32_t x = 0; x < std::min(tileWidth, pictures[i].width); ++x)
                sheet.pixels[size_t(top + y) * size_t(sheet.width) + size_t(left + x)] =
                    pictures[i].pixels[size_t(y) * size_t(pictures[i].width) + size_t(x)];
    }
    return sheet;
}

std::string EncodePng(const Picture& picture) {
    std::vector<uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (const uint32_t pixel : picture.pixels) {
        rgb.push_back(uint8_t(pixel >> 16));
        rgb.push_back(uint8_t(pixel >> 8));
        rgb.push_back(uint8_t(pixel));
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                spng_ctx_free);
    if (!context) throw std::runtime_error("out of memory");
    spng_ihdr header{};
    header.width = uint32_t(picture.width);
    header.height = uint32_t(picture.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (error == 0) error = spng_set_ihdr(context.get(), &header);
    if (error == 0)
        error = spng_encode_image(context.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    void* buffer = error == 0 ? spng_get_png_buffer(context.get(), &size, &error) : nullptr;
    if (buffer == nullptr)
        throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(error));
    std::string png(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return png;
}

void WritePng(const std::string& path, const Picture& picture) {
    std::string png;
    try {
        png = EncodePng(picture);
    } catch (const std::exception& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file || std::fwrite(png.data(), 1, png.size(), file.get()) != png.size())
        throw std::runtime_error(path + ": cannot create");
}

Picture ReadPng(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), spng_ctx_free);
    if (!context) throw std::runtime_error(path + ": out of memory");
    spng_ihdr header{};
    size_t size = 0;
    int error = spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    if (error == 0) error = spng_get_ihdr(context.get(), &header);
    if (error == 0 && (header.width > 16384 || header.height > 16384)) error = SPNG_EWIDTH;
    if (error == 0) error = spng_decoded_image_size(context.get(), SPNG_FMT_RGB8, &size);
    std::vector<uint8_t> rgb(size);
    if (error == 0) error = spng_decode_image(context.get(), rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0);
    if (error != 0) throw std::runtime_error(path + ": cannot read PNG: " + spng_strerror(error));
    Picture picture{int32_t(header.width), int32_t(header.height), {}};
    picture.pixels.resize(size / 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return picture;
}
