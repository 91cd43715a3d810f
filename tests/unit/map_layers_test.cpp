// The map line layer paints short segments without the line routine: the picture must be the one the
// line routine gives for every segment, on the whole surface and within the present window.
#include "base/raster.h"
#include "controls/modes.h"
#include "mapdata/polyline_set.h"
#include "nav/gps_unit.h"
#include "render/map_layers.h"
#include "render/screen.h"
#include "test_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t Width = 220, Height = 150, Stride = 224;
constexpr Rgb Amber = 0x996600;

// Random walks around 43 N 5 E, some steps long, some within a pixel, one point a break.
std::filesystem::path WriteWalks(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / "walks.dat";
    std::FILE* file = std::fopen(path.string().c_str(), "w");
    std::mt19937 random(415);
    std::uniform_real_distribution<double> start(-4, 4), shortStep(-0.02, 0.02), longStep(-0.6, 0.6);
    constexpr int Lines = 60, Points = 80;
    std::fprintf(file, "%d 1 30\n", Lines);
    for (int line = 0; line < Lines; ++line) {
        std::vector<Point2D> points;
        double lon = 5 + start(random), lat = 43 + start(random);
        for (int p = 0; p < Points; ++p) {
            const bool jump = random() % 5 == 0;
            lon += jump ? longStep(random) : shortStep(random);
            lat += jump ? longStep(random) : shortStep(random);
            points.push_back(line == 7 && p == 40 ? Point2D{0, 0} : Point2D{lon, lat});
        }
        std::fprintf(file, "%d -180 -90 180 90 %d\n", line, Points);
        for (const Point2D& point : points)
            std::fprintf(file, "%.6f %.6f\n", point.x, point.y);
    }
    std::fclose(file);
    return path;
}

// The picture drawn segment by segment with the line routine, from the selection as it stands.
std::vector<uint32_t> DrawnSegmentBySegment(const PolylineSet& set, bool clamp, int32_t width = Width,
                                            int32_t height = Height) {
    std::vector<uint32_t> pixels(size_t(Stride) * Height, 0);
    DrawSurface surface{pixels.data(), width, height, Stride};
    const auto screen = [&](const Point2D& p, int32_t& x, int32_t& y) {
        double sx = (p.x - ViewCentreLon) * PixelsPerDegree, sy = (p.y - ViewCentreLat) * PixelsPerDegree;
        if (clamp) {
            sx = std::clamp(sx, -109.0, 109.0);
            sy = std::clamp(sy, -74.0, 74.0);
        }
        x = TruncateToPixel(sx) + ScreenCentreX;
        y = ScreenCentreY - TruncateToPixel(sy);
    };
    for (int32_t i = 0; i < set.shown.selectedCount; ++i) {
        const std::span<const Point2D> slots = set.shown.SelectedSlots(i);
        for (size_t j = 0; j + 1 < slots.size(); ++j) {
            const Point2D& a = slots[j];
            const Point2D& b = slots[j + 1];
            if (IsBreak(a) || IsBreak(b)) continue;
            int32_t x0, y0, x1, y1;
            screen(a, x0, y0);
            screen(b, x1, y1);
            DrawLine(&surface, x0, y0, x1, y1, Amber);
        }
    }
    return pixels;
}

// The walks loaded as the coastline, with the aircraft among them.
bool LoadWalks(const std::string& name) {
    const std::filesystem::path directory = FreshTestDirectory(name);
    const bool loaded = CoastlineSet.Load(WriteWalks(directory).string().c_str());
    std::filesystem::remove_all(directory);
    Gps.position = {43 * 3600.0, 5 * 3600.0, 0};
    return loaded;
}

// The coastline at this range selected afresh (one slice: the whole file) and drawn on the surface.
void SelectAndDraw(DrawSurface* surface, double range) {
    MapRange = range;
    PixelsPerDegree = MapRadius / (MapRange + double(0.005f));
    CoastReselectPending = 1;
    testing::internal::CaptureStdout(); // the clip trace of the selection
    DrawCoastlineLayer(surface);
    testing::internal::GetCapturedStdout();
}

TEST(MapLineLayer, PaintsWhatTheLineRoutinePaintsAtEveryRange) {
    ASSERT_TRUE(LoadWalks("map_layers_test"));
    for (double range = MaxMapRange; range >= MinMapRange; range /= 2) {
        SCOPED_TRACE(range);
        std::vector<uint32_t> pixels(size_t(Stride) * Height, 0);
        DrawSurface surface{pixels.data(), Width, Height, Stride};
        SelectAndDraw(&surface, range);
        ASSERT_EQ(CoastReselectPending, 0) << "one slice: the selection is complete";
        EXPECT_EQ(pixels, DrawnSegmentBySegment(CoastlineSet, MaxMapRange / 8 > MapRange));
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), Amber), 100);

        // A zoom step in before the next selection: the selection of the larger window is drawn
        // within the present window only, through a view of the surface.
        MapRange = range / 2;
        PixelsPerDegree = MapRadius / (MapRange + double(0.005f));
        std::fill(pixels.begin(), pixels.end(), 0u);
        DrawCoastlineLayer(&surface);
        const std::vector<uint32_t> whole = DrawnSegmentBySegment(CoastlineSet, MaxMapRange / 8 > MapRange);
        std::vector<uint32_t> expected = whole;
        const int32_t left =
            TruncateToPixel((ViewSouthWest.longitude - ViewCentreLon) * PixelsPerDegree) + ScreenCentreX;
        const int32_t right =
            TruncateToPixel((ViewNorthEast.longitude - ViewCentreLon) * PixelsPerDegree) + ScreenCentreX;
        const int32_t top =
            ScreenCentreY - TruncateToPixel((ViewNorthEast.latitude - ViewCentreLat) * PixelsPerDegree);
        const int32_t bottom =
            ScreenCentreY - TruncateToPixel((ViewSouthWest.latitude - ViewCentreLat) * PixelsPerDegree);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                if (x < left || x > right || y < top || y > bottom) expected[size_t(y * Stride + x)] = 0;
        EXPECT_EQ(pixels, expected) << "within the window";
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), Amber), 0);
        EXPECT_LT(std::count(pixels.begin(), pixels.end(), Amber),
                  std::count(whole.begin(), whole.end(), Amber))
            << "the window leaves lines out";
    }
}

// Rows too far apart for a pixel's place to be found in 16 bits: the same picture, row by row.
TEST(MapLineLayer, PaintsTheSameWithRowsFarApart) {
    ASSERT_TRUE(LoadWalks("map_layers_stride_test"));
    constexpr int32_t WideStride = 40000;
    for (double range = MaxMapRange; range >= MinMapRange; range /= 2) {
        SCOPED_TRACE(range);
        std::vector<uint32_t> pixels(size_t(WideStride) * Height, 0);
        DrawSurface surface{pixels.data(), Width, Height, WideStride};
        SelectAndDraw(&surface, range);
        const std::vector<uint32_t> expected =
            DrawnSegmentBySegment(CoastlineSet, MaxMapRange / 8 > MapRange);
        for (int32_t y = 0; y < Height; ++y)
            ASSERT_TRUE(std::equal(expected.begin() + y * Stride, expected.begin() + y * Stride + Width,
                                   pixels.begin() + ptrdiff_t(y) * WideStride))
                << "row " << y;
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), Amber), 100);
    }
}

// A surface smaller than the screen: the held ends of the two smallest ranges fall off it too, and
// are left out as the line routine leaves them out.
TEST(MapLineLayer, PaintsTheSameOnASmallerSurface) {
    ASSERT_TRUE(LoadWalks("map_layers_small_test"));
    constexpr int32_t SmallWidth = 180, SmallHeight = 100;
    for (double range = MaxMapRange; range >= MinMapRange; range /= 2) {
        SCOPED_TRACE(range);
        std::vector<uint32_t> pixels(size_t(Stride) * Height, 0);
        DrawSurface surface{pixels.data(), SmallWidth, SmallHeight, Stride};
        SelectAndDraw(&surface, range);
        EXPECT_EQ(pixels,
                  DrawnSegmentBySegment(CoastlineSet, MaxMapRange / 8 > MapRange, SmallWidth, SmallHeight));
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), Amber), 100);
    }
}

} // namespace
