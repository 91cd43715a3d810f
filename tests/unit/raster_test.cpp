/*
 * Pins down pixel by pixel what the drawing functions paint into a DrawSurface, a block of 32-bit
 * words with a width, a height and a stride. The tests draw on a Canvas whose words start at one
 * marker value, then read back which words changed, so a stray write into the spare columns shows
 * up as well as a missing one. Expected pixels come from hand-written lists, from rules such as
 * symmetry and connectedness, or from a second drawing on another canvas that must match. Random
 * tests use fixed seeds, so a failure repeats with the same standard library. The closing tests
 * cover null pixels and the conversion of doubles to pixel coordinates.
 */
#include "base/raster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixel = std::pair<int32_t, int32_t>;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// Marks a word as untouched. Ink must differ from it, since Painted finds a pixel by its no longer
// holding this value.
constexpr uint32_t Blank = 0xFFFFFFFF;
constexpr Rgb Ink = 0x123456;

// A small surface with spare words at the end of each row.
struct Canvas {
    // The members are initialised in the order they are declared, so words has its buffer before
    // surface takes a pointer into it; swapping the two declarations would break that. A copied
    // Canvas would have its own words but a surface still pointing at the source's.
    Canvas(int32_t width = 24, int32_t height = 20, int32_t stride = 27)
        : words(size_t(stride) * height, Blank), surface{words.data(), width, height, stride} {}
    // Returns the changed words as (x, y), row by row and left to right, whatever order they were
    // written in. A pixel painted twice appears once.
    std::vector<Pixel> Painted() const {
        std::vector<Pixel> painted;
        // x runs to the stride, not the width, so writes into the spare words are reported too,
        // with x at or above the width.
        for (int32_t y = 0; y < surface.height; ++y)
            for (int32_t x = 0; x < surface.stride; ++x)
                if (words[size_t(y) * surface.stride + x] != Blank) painted.emplace_back(x, y);
        return painted;
    }
    std::vector<uint32_t> words;
    DrawSurface surface;
};

// The pixels a line writes, in the order it writes them.
std::vector<Pixel> LinePixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The stride equals the width here, so there are no spare words, and both ends must lie in 0
    // to 63 for the whole line to be seen.
    Canvas canvas(64, 64, 64);
    DrawLine(&canvas.surface, x0, y0, x1, y1, Ink);
    return canvas.Painted();
}

// Orders by y, then x, which is the order Painted returns, so a list written in another order can
// still be compared element by element.
std::vector<Pixel> Sorted(std::vector<Pixel> pixels) {
    std::sort(pixels.begin(), pixels.end(),
              [](Pixel a, Pixel b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    return pixels;
}

TEST(MakeRgb, PacksRedGreenBlue) {
    // Three different channel values show the order: 153 is 0x99, 102 is 0x66 and blue is 0,
    // giving 0x996600.
    EXPECT_EQ(MakeRgb(153, 102, 0), 0x996600u);
    EXPECT_EQ(MakeRgb(0, 0, 0), 0u);
    EXPECT_EQ(MakeRgb(255, 255, 255), 0xFFFFFFu);
}

TEST(Palette, HoldsTheElevenColours) {
    const std::pair<Rgb, Rgb> palette[] = {
        {ColourYellow, 0xFFFF00}, {ColourDarkGreen, 0x006400}, {ColourBrightGreen, 0x00FA00},
        {ColourGrey, 0x7F7F7F},   {ColourDarkRed, 0x960000},   {ColourDarkBlue, 0x002864},
        {ColourBrown, 0x502828},  {ColourNearBlack, 0x0A0A0A}, {ColourAmber, 0x996600},
        {ColourTeal, 0x006699},   {ColourMagenta, 0xFF00FF},
    };
    for (const auto& [colour, expected] : palette)
        EXPECT_EQ(colour, expected);
}

struct LineCase {
    int32_t x0, y0, x1, y1;
    std::vector<Pixel> pixels; // in drawing order, top row first
};

// The first two cases are one line drawn from either end, with rows of 3, 3, 4 and 1 pixels. These
// are not simply the nearest pixels: at x = 2 the exact height is 0.6, yet row 0 is expected. A
// line routine with different rounding would fail here even if its lines looked right.
TEST(DrawLine, WritesTheExactPixels) {
    const LineCase cases[] = {
        {0,
         0,
         10,
         3,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 3}}},
        {10,
         3,
         0,
         0,
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 3}}},
        {0,
         0,
         3,
         10,
         {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 6}, {2, 7}, {2, 8}, {2, 9}, {3, 10}}},
        {3, 0, 0, 2, {{3, 0}, {1, 1}, {2, 1}, {0, 2}}},
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {7, 2, 3, 2, {{3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        EXPECT_THAT(LinePixels(c.x0, c.y0, c.x1, c.y1), ElementsAreArray(Sorted(c.pixels)));
    }
}

TEST(DrawLine, InvariantsOverManyLines) {
    std::mt19937 random(415);
    std::uniform_int_distribution<int32_t> coordinate(0, 63);
    for (int i = 0; i < 2000; ++i) {
        const int32_t x0 = coordinate(random), y0 = coordinate(random);
        const int32_t x1 = coordinate(random), y1 = coordinate(random);
        SCOPED_TRACE(::testing::Message() << x0 << "," << y0 << " to " << x1 << "," << y1);
        const std::vector<Pixel> forward = LinePixels(x0, y0, x1, y1);
        // A set, for quick lookup of neighbours below.
        const std::set<Pixel> pixels(forward.begin(), forward.end());
        // Both ends, max(|dx|, |dy|) + 1 pixels, the same either way round.
        EXPECT_TRUE(pixels.count({x0, y0}) && pixels.count({x1, y1}));
        // From (0,0) to (10,3) this gives max(10, 3) + 1 = 11: one pixel for each step along the
        // longer axis, plus the start.
        EXPECT_EQ(forward.size(), size_t(std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1));
        EXPECT_EQ(forward, LinePixels(x1, y1, x0, y0));
        // 8-connected: every pixel but the first has a neighbour one step closer to the start.
        for (const Pixel& p : pixels) {
            // The start is skipped because a line whose ends coincide is a single pixel with no
            // neighbour.
            if (p == Pixel{x0, y0}) continue;
            bool connected = false;
            // Any of the eight surrounding pixels counts; dx || dy leaves out the pixel itself,
            // which would otherwise always be found.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    connected |= (dx || dy) && pixels.count({p.first + dx, p.second + dy});
            EXPECT_TRUE(connected);
        }
    }
}

TEST(DrawLine, LeavesOutPointsBeyondTheSurface) {
    Canvas canvas(10, 10, 12);
    // Unclipped, this line would spill within the buffer: x = -5 on row 2 is word 19, which is
    // column 7 of row 1, and x = 14 is column 2 of row 3. Columns 10 and 11 are spare words, so
    // Painted would report those as well.
    DrawLine(&canvas.surface, -5, 2, 14, 2, Ink);
    std::vector<Pixel> expected;
    for (int32_t x = 0; x < 10; ++x)
        expected.emplace_back(x, 2);
    EXPECT_THAT(canvas.Painted(), ElementsAreArray(expected));
}

// The pen paints what DrawLine paints for every segment of a random walk, most steps within a pixel,
// some lifts between: on a whole surface, and on a view into a larger one, which keeps to its window.
TEST(PolylinePen, PaintsWhatDrawLinePaintsOnTheWholeSurfaceAndAWindow) {
    std::mt19937 random(26);
    // Starting points may lie off the view, and walks may leave it and come back, so segments cut
    // at the edges are compared too. A short step can be zero in both directions, which repeats a
    // point.
    std::uniform_int_distribution<int32_t> shortStep(-1, 1), longStep(-9, 9), anywhere(-6, 30);
    struct Place {
        const char* name;
        int32_t left, top, width, height; // the view within a 40 x 30 canvas
    };
    for (const Place& place : {Place{"whole surface", 0, 0, 40, 30}, Place{"window", 7, 5, 22, 14}}) {
        SCOPED_TRACE(place.name);
        for (int walk = 0; walk < 50; ++walk) {
            Canvas penCanvas(40, 30, 43), lineCanvas(40, 30, 43);
            // The view keeps the canvas stride of 43, so its rows step through the canvas rows.
            // The window's first word is 5 * 43 + 7 = 222.
            const auto viewOf = [&](Canvas& canvas) {
                return DrawSurface{canvas.words.data() + place.top * 43 + place.left, place.width,
                                   place.height, 43};
            };
            DrawSurface penView = viewOf(penCanvas), lineView = viewOf(lineCanvas);
            PolylinePen pen(&penView, Ink);
            int32_t x = anywhere(random), y = anywhere(random);
            // Mirrors whether the pen has a point to draw from. A new pen has none, so its first
            // LineTo is expected to paint nothing by itself.
            bool down = false;
            for (int step = 0; step < 60; ++step) {
                if (random() % 15 == 0) {
                    pen.Lift();
                    down = false;
                }
                const bool jump = random() % 6 == 0;
                const int32_t toX = x + (jump ? longStep(random) : shortStep(random));
                const int32_t toY = y + (jump ? longStep(random) : shortStep(random));
                pen.LineTo(toX, toY);
                // After a lift, LineTo only sets the new starting point, so the reference canvas
                // gets no segment for that step.
                if (down) DrawLine(&lineView, x, y, toX, toY, Ink);
                down = true;
                x = toX;
                y = toY;
            }
            // Compares the whole canvases, including what surrounds the window, and ends the test
            // at the first walk that differs.
            ASSERT_EQ(penCanvas.Painted(), lineCanvas.Painted()) << "walk " << walk;
            for (const Pixel& pixel : penCanvas.Painted()) {
                // Painted gives canvas coordinates, so the window's bounds are shifted by left and
                // top: x from 7 to 28 and y from 5 to 18. This catches a stray pixel that both
                // ways of drawing might share, which the comparison alone would miss.
                EXPECT_GE(pixel.first, place.left);
                EXPECT_LT(pixel.first, place.left + place.width);
                EXPECT_GE(pixel.second, place.top);
                EXPECT_LT(pixel.second, place.top + place.height);
            }
        }
    }
}

// A polyline wholly on the surface, started with StartOnSurface and continued with LineToOnSurface,
// paints what LineTo paints of it after a lift, on a view into a larger canvas as on the whole one.
TEST(PolylinePen, PaintsAPolylineOnTheSurfaceAsLineToPaintsIt) {
    std::mt19937 random(35);
    std::uniform_int_distribution<int32_t> shortStep(-1, 1), longStep(-9, 9);
    for (int walk = 0; walk < 100; ++walk) {
        Canvas onCanvas(40, 30, 43), lineToCanvas(40, 30, 43);
        DrawSurface onView{onCanvas.words.data() + 5 * 43 + 7, 22, 14, 43};
        DrawSurface lineToView{lineToCanvas.words.data() + 5 * 43 + 7, 22, 14, 43};
        PolylinePen onPen(&onView, Ink), lineToPen(&lineToView, Ink);
        // Gives polylines of 2 to 41 points, so the shortest case, a single segment, comes up at
        // walks 0, 40 and 80.
        const int32_t points = 2 + walk % 40;
        int32_t x = 11, y = 7;
        lineToPen.Lift();
        lineToPen.LineTo(x, y);
        // Stands in for the Lift and LineTo pair above; both pens must begin at the same point.
        onPen.StartOnSurface(x, y);
        for (int32_t point = 1; point < points; ++point) {
            const bool jump = random() % 6 == 0;
            // Keeps each point on the 22 x 14 view, which is the condition under which
            // LineToOnSurface is compared with LineTo.
            x = std::clamp(x + (jump ? longStep(random) : shortStep(random)), 0, 21);
            y = std::clamp(y + (jump ? longStep(random) : shortStep(random)), 0, 13);
            onPen.LineToOnSurface(x, y);
            lineToPen.LineTo(x, y);
        }
        ASSERT_EQ(onCanvas.Painted(), lineToCanvas.Painted()) << "walk " << walk;
        // Two blank canvases would compare equal, so something must have been painted.
        ASSERT_FALSE(onCanvas.Painted().empty());
    }
}

TEST(DrawRect, OutlinesBothCornersIncluded) {
    Canvas canvas;
    // The far corner belongs to the outline, so 0 to 2 spans three pixels: a 3 x 3 square without
    // its centre, eight pixels.
    DrawRect(&canvas.surface, 0, 0, 2, 2, Ink);
    EXPECT_THAT(canvas.Painted(), UnorderedElementsAreArray(std::vector<Pixel>{
                                      {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
}

TEST(FillRect, StopsBeforeTheFarEdges) {
    Canvas canvas;
    // The same arguments as in the DrawRect test, but right and bottom are excluded, leaving 2 x 2
    // pixels.
    FillRect(&canvas.surface, 0, 0, 2, 2, Ink);
    EXPECT_THAT(canvas.Painted(), ElementsAreArray(std::vector<Pixel>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

    // In turn: no width, no height, left beyond right, top beyond bottom. Reversed edges are not
    // swapped; they paint nothing.
    const int32_t empty[][4] = {{3, 3, 3, 8}, {3, 3, 8, 3}, {8, 3, 3, 8}, {3, 8, 8, 3}};
    for (const auto& r : empty) {
        Canvas untouched;
        FillRect(&untouched.surface, r[0], r[1], r[2], r[3], Ink);
        EXPECT_TRUE(untouched.Painted().empty());
    }
}

// Rows of every width from 0 to 39 and every start within a few words: exactly the rectangle.
TEST(FillRect, PaintsExactlyItsRectangleAtEveryWidthAndStart) {
    for (int32_t left = 0; left < 5; ++left) {
        for (int32_t width = 0; width < 40; ++width) {
            // The furthest right edge is 4 + 39 = 43, inside the width of 48, so clipping plays no
            // part here.
            Canvas canvas(48, 6, 51);
            FillRect(&canvas.surface, left, 2, left + width, 4, Ink);
            std::vector<Pixel> expected;
            for (int32_t y = 2; y < 4; ++y)
                for (int32_t x = left; x < left + width; ++x)
                    expected.emplace_back(x, y);
            EXPECT_EQ(canvas.Painted(), expected) << "left " << left << ", width " << width;
        }
    }
}

TEST(FillRect, KeepsToTheVisibleSurface) {
    Canvas canvas(4, 3, 6);
    FillRect(&canvas.surface, -2, -2, 100, 100, Ink);
    EXPECT_EQ(canvas.Painted().size(), 12u); // 4 x 3, nothing in the spare words
    for (const Pixel& p : canvas.Painted())
        EXPECT_LT(p.first, 4);
}

TEST(DrawCircle, RadiusOneIsFourPixels) {
    Canvas canvas;
    // Neither the centre nor the diagonal neighbours are painted.
    DrawCircle(&canvas.surface, 5, 5, 1, Ink);
    EXPECT_THAT(canvas.Painted(),
                UnorderedElementsAreArray(std::vector<Pixel>{{4, 5}, {6, 5}, {5, 4}, {5, 6}}));
}

TEST(DrawCircle, NoRadiusDrawsNothing) {
    for (int32_t r : {0, -1, -40}) {
        Canvas canvas;
        DrawCircle(&canvas.surface, 5, 5, r, Ink);
        EXPECT_TRUE(canvas.Painted().empty());
    }
}

TEST(DrawCircle, FirstOctantOfRadiusFive) {
    Canvas canvas(40, 40, 40);
    DrawCircle(&canvas.surface, 20, 20, 5, Ink);
    const std::set<Pixel> painted = [&] {
        auto p = canvas.Painted();
        return std::set<Pixel>(p.begin(), p.end());
    }();
    // Below the centre the first octant runs (0,5), (1,5), (2,5), (3,4), (4,3).
    for (Pixel p : std::vector<Pixel>{{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 3}})
        EXPECT_TRUE(painted.count({20 + p.first, 20 + p.second}));
    // The point on the axis, (0,5), has 4 mirror images; (1,5) and (2,5) have 8 each; (3,4) and
    // (4,3) share one set of 8. That makes 4 + 8 + 8 + 8 = 28.
    EXPECT_EQ(painted.size(), 28u);
}

TEST(DrawCircle, IsSymmetricAndNearItsRadius) {
    for (int32_t r = 1; r <= 30; ++r) {
        // With the centre at 40 and radii up to 30, the circle spans at most 10 to 70 and is never
        // cut.
        Canvas canvas(80, 80, 80);
        DrawCircle(&canvas.surface, 40, 40, r, Ink);
        const auto pixels = canvas.Painted();
        const std::set<Pixel> painted(pixels.begin(), pixels.end());
        for (const Pixel& p : painted) {
            const int32_t a = p.first - 40, b = p.second - 40;
            // Mirroring left to right and swapping the axes are enough: applied to each pixel in
            // turn, the two together generate all eight symmetries.
            EXPECT_TRUE(painted.count({40 - a, 40 + b}) && painted.count({40 + b, 40 + a}));
            EXPECT_NEAR(std::hypot(a, b), r, 0.75);
        }
    }
}

TEST(DrawCircle, IsCutAtTheSurfaceEdges) {
    Canvas canvas(10, 10, 10);
    // Centred on the corner, so just the quarter with x and y of 0 or more lies on the surface.
    DrawCircle(&canvas.surface, 0, 0, 5, Ink);
    for (const Pixel& p : canvas.Painted())
        EXPECT_TRUE(p.first >= 0 && p.second >= 0);
    EXPECT_FALSE(canvas.Painted().empty());
}

// A line, outline or circle drawn on a window into a larger surface paints within the window what it
// paints on the larger surface, and nothing beyond: wholly within the window or cut at its edges.
TEST(Primitives, PaintOnAWindowWhatTheyPaintOnTheWholeSurface) {
    constexpr int32_t Left = 20, Top = 16, Width = 24, Height = 20, Side = 60;
    std::mt19937 random(415);
    std::uniform_int_distribution<int32_t> coordinate(0, Side - 1);
    std::uniform_int_distribution<int32_t> radius(1, 30);
    for (int i = 0; i < 3000; ++i) {
        // All five values are drawn for each shape, though a circle uses just x0, y0 and r. The
        // rectangle's corners come in any order, so reversed ones are compared as well.
        const int32_t x0 = coordinate(random), y0 = coordinate(random);
        const int32_t x1 = coordinate(random), y1 = coordinate(random), r = radius(random);
        Canvas whole(Side, Side, Side), framed(Side, Side, Side);
        // Covers x 20 to 43 and y 16 to 35 of the canvas. Shapes are shifted by Left and Top to
        // match, so a point at x = 10 becomes -10 on the window.
        DrawSurface window{framed.words.data() + Top * Side + Left, Width, Height, Side};
        if (i % 3 == 0) {
            DrawLine(&whole.surface, x0, y0, x1, y1, Ink);
            DrawLine(&window, x0 - Left, y0 - Top, x1 - Left, y1 - Top, Ink);
        } else if (i % 3 == 1) {
            DrawRect(&whole.surface, x0, y0, x1, y1, Ink);
            DrawRect(&window, x0 - Left, y0 - Top, x1 - Left, y1 - Top, Ink);
        } else {
            DrawCircle(&whole.surface, x0, y0, r, Ink);
            DrawCircle(&window, x0 - Left, y0 - Top, r, Ink);
        }
        std::vector<Pixel> expected;
        // Both lists are in canvas coordinates and in row order, so filtering the whole drawing
        // gives exactly what the framed canvas should hold, and a pixel outside the window makes
        // them differ.
        for (const Pixel& p : whole.Painted())
            if (p.first >= Left && p.first < Left + Width && p.second >= Top && p.second < Top + Height)
                expected.push_back(p);
        ASSERT_EQ(framed.Painted(), expected)
            << "shape " << i % 3 << ": " << x0 << "," << y0 << " to " << x1 << "," << y1 << ", radius " << r;
    }
}

TEST(PutPixel, WritesOnlyInsideTheSurface) {
    Canvas canvas(10, 8, 12);
    // Columns 10 and 11 lie past the width but within the stride of 12, so comparing x with the
    // stride would let them through. The last pair has coordinates so large that y times the
    // stride does not fit in 32 bits; the bounds have to be checked before an index is computed.
    const Pixel outside[] = {{10, 0}, {0, 8}, {-1, 0}, {0, -1}, {11, 3}, {INT32_MIN, INT32_MAX}};
    for (const Pixel& p : outside)
        PutPixel(&canvas.surface, p.first, p.second, Ink);
    EXPECT_TRUE(canvas.Painted().empty());
    PutPixel(&canvas.surface, 9, 7, Ink);
    EXPECT_THAT(canvas.Painted(), ElementsAreArray(std::vector<Pixel>{{9, 7}}));
}

TEST(Clear, ZeroesTheWordsBeyondTheWidthToo) {
    Canvas canvas(10, 8, 12);
    Clear(&canvas.surface);
    // Checks the 96 words directly, 16 of them spare. They start as Blank, so one that Clear
    // skipped would not be zero.
    EXPECT_TRUE(std::all_of(canvas.words.begin(), canvas.words.end(), [](uint32_t w) { return w == 0; }));
}

TEST(Primitives, DoNothingWithoutPixels) {
    // The sizes are ordinary, so clipping cannot be what stops the writes; the null pointer has to
    // be noticed. There is nothing to compare, and reaching the end without a crash is the result.
    DrawSurface surface{nullptr, 10, 10, 10};
    Clear(&surface);
    PutPixel(&surface, 1, 1, Ink);
    DrawLine(&surface, 0, 0, 9, 9, Ink);
    DrawRect(&surface, 0, 0, 9, 9, Ink);
    FillRect(&surface, 0, 0, 9, 9, Ink);
    DrawCircle(&surface, 5, 5, 3, Ink);
    PolylinePen pen(&surface, Ink);
    pen.Plot(1, 1);
    pen.LineTo(1, 1);
    pen.LineTo(2, 2);
    pen.LineTo(9, 9);
    SUCCEED();
}

TEST(TruncateToPixel, TruncatesTowardZeroWithinTheLimit) {
    // -0.7 giving 0 and -12.9 giving -12 tell truncation from rounding down, which would give -1
    // and -13. In C++, converting NaN or a double beyond the integer's range is undefined, so
    // those inputs need results of their own: 0 for NaN, and the limit with the value's sign for
    // the huge and infinite ones.
    const std::pair<double, int32_t> cases[] = {
        {12.9, 12},
        {-12.9, -12},
        {0.0, 0},
        {-0.7, 0},
        {1073741824.5, PixelLimit},
        {1e300, PixelLimit},
        {-1e300, -PixelLimit},
        {NAN, 0},
        {INFINITY, PixelLimit},
        {-INFINITY, -PixelLimit},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(TruncateToPixel(value), expected) << value;
}

} // namespace
