#include "mapdata/clip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const Point2D Min{0, 0};
const Point2D Max{10, 10};

struct ClipCase {
    const char* what;
    Point2D p1, p2;
    bool accepted;
    Point2D end1, end2; // the ends on return (when accepted)
    std::vector<std::string> trace;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(ComputeOutCode, EdgesAndCornersCountAsInside) {
    const std::pair<Point2D, uint8_t> cases[] = {
        {{5, 5}, 0},  {{0, 0}, 0},  {{10, 10}, 0}, {{0, 10}, 0},   {{-1, 5}, 1},  {{11, 5}, 2},
        {{5, -1}, 4}, {{5, 11}, 8}, {{-1, -1}, 5}, {{11, 11}, 10}, {{-1, 11}, 9}, {{11, -1}, 6},
    };
    for (const auto& [p, code] : cases)
        EXPECT_EQ(ComputeOutCode(p, Min, Max), code) << p.x << "," << p.y;
}

TEST(ClipSegment, CasesWithTheirTraceLines) {
    const ClipCase cases[] = {
        {"both inside", {1, 2}, {3, 4}, true, {1, 2}, {3, 4}, {"1.00 3.00 2.00 4.00 m=1.00"}},
        {"both on the border", {0, 0}, {10, 10}, true, {0, 0}, {10, 10}, {"0.00 10.00 0.00 10.00 m=1.00"}},
        {"along the x-min edge", {0, 2}, {0, 8}, true, {0, 2}, {0, 8}, {"0.00 0.00 2.00 8.00 m=0.00"}},
        {"first inside, second beyond x-max: exchanged",
         {5, 5},
         {15, 10},
         true,
         {10, 7.5},
         {5, 5},
         {"15.00 5.00 10.00 5.00 m=0.50", "10.00 5.00 7.50 5.00 m=0.50"}},
        {"first beyond x-min, second inside: not exchanged",
         {-5, 0},
         {5, 10},
         true,
         {0, 5},
         {5, 10},
         {"-5.00 5.00 0.00 10.00 m=1.00", "0.00 5.00 5.00 10.00 m=1.00"}},
        {"through x-min and out through x-max: three iterations, exchanged",
         {-5, 5},
         {15, 5},
         true,
         {10, 5},
         {0, 5},
         // The slope of a horizontal segment drawn right to left is -0.
         {"-5.00 15.00 5.00 5.00 m=0.00", "15.00 0.00 5.00 5.00 m=-0.00", "10.00 0.00 5.00 5.00 m=-0.00"}},
        {"vertical through both y edges",
         {4, -5},
         {4, 15},
         true,
         {4, 10},
         {4, 0},
         {"4.00 4.00 -5.00 15.00 m=0.00", "4.00 4.00 15.00 0.00 m=0.00", "4.00 4.00 10.00 0.00 m=0.00"}},
        {"horizontal across x-min keeps its y",
         {-3, 7},
         {5, 7},
         true,
         {0, 7},
         {5, 7},
         {"-3.00 5.00 7.00 7.00 m=0.00", "0.00 5.00 7.00 7.00 m=0.00"}},
        {"corner point: the x-min move alone brings it in",
         {-2, -4},
         {4, 8},
         true,
         {0, 0},
         {4, 8},
         {"-2.00 4.00 -4.00 8.00 m=2.00", "0.00 4.00 0.00 8.00 m=2.00"}},
        {"corner point: x-min first, then y-min",
         {-4, -6},
         {8, 6},
         true,
         {2, 0},
         {8, 6},
         {"-4.00 8.00 -6.00 6.00 m=1.00", "0.00 8.00 -2.00 6.00 m=1.00", "2.00 8.00 0.00 6.00 m=1.00"}},
        {"beyond the same edge", {-5, 1}, {-1, 9}, false, {}, {}, {"-5.00 -1.00 1.00 9.00 m=2.00"}},
        {"passing outside a corner",
         {-5, 6},
         {6, 17},
         false,
         {},
         {},
         {"-5.00 6.00 6.00 17.00 m=1.00", "0.00 6.00 11.00 17.00 m=1.00"}},
        {"degenerate inside", {3, 3}, {3, 3}, true, {3, 3}, {3, 3}, {"3.00 3.00 3.00 3.00 m=0.00"}},
        {"degenerate outside", {13, 3}, {13, 3}, false, {}, {}, {"13.00 13.00 3.00 3.00 m=0.00"}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Point2D p1 = c.p1, p2 = c.p2;
        CaptureStdout();
        const bool accepted = ClipSegment(p1, p2, Min, Max);
        const std::vector<std::string> trace = Lines(GetCapturedStdout());
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_THAT(trace, ElementsAreArray(c.trace));
        if (accepted) {
            EXPECT_DOUBLE_EQ(p1.x, c.end1.x);
            EXPECT_DOUBLE_EQ(p1.y, c.end1.y);
            EXPECT_DOUBLE_EQ(p2.x, c.end2.x);
            EXPECT_DOUBLE_EQ(p2.y, c.end2.y);
        }
    }
}

// printf's "%.2f" of value, a NaN with its sign ("-nan") as glibc writes it: mingw-w64's printf drops
// that sign, but the trace reads the same in the native and the Windows build.
std::string PrintfFixed(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    char text[400];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The trace is formatted without printf: it must give printf's text for every value.
TEST(ClipSegment, TraceLineReadsAsPrintfWouldWriteIt) {
    std::vector<double> values = {0.125,
                                  0.375,
                                  2.675,
                                  1.005,
                                  -0.0,
                                  -0.004,
                                  0.005,
                                  999.995,
                                  1e-310,
                                  1e300,
                                  -1.7976931348623157e308,
                                  123456789.125,
                                  -999.995,
                                  1000.004,
                                  -0.004999,
                                  NAN,
                                  -NAN,
                                  INFINITY,
                                  -INFINITY};
    // Exact ties of the second decimal (eighths) and the values next to every cent up to 20.
    for (int k = -400; k <= 400; ++k)
        values.push_back(k / 8.0);
    for (int k = 0; k <= 2000; ++k) {
        values.push_back(std::nextafter(k / 100.0 + 0.005, 0.0));
        values.push_back(std::nextafter(k / 100.0 + 0.005, 100.0));
    }
    // The values next to the cents where the whole part gains a digit (10, 100, 1000), both signs.
    for (const double edge : {10.0, 100.0, 1000.0}) {
        for (int k = -2; k <= 2; ++k) {
            for (const double sign : {1.0, -1.0}) {
                const double cent = sign * (edge + k / 100.0 - 0.005);
                values.push_back(std::nextafter(cent, 0.0));
                values.push_back(std::nextafter(cent, sign * 2000));
            }
        }
    }
    std::mt19937_64 random(415);
    for (int i = 0; i < 2000; ++i) {
        values.push_back(
            std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random), int(random() % 80) - 20));
    }
    const Point2D everywhere{-INFINITY, -INFINITY}, anywhere{INFINITY, INFINITY};
    // Segments apart (a stride of 4), then chained as a line's segments are clipped (a stride of 2): each
    // starts where the one before ended, so its start is written with the text the line before ended
    // with (long texts, NaNs and -0 among them). Every point lies inside: one line each.
    for (const size_t stride : {4, 2}) {
        for (size_t i = 0; i + 3 < values.size(); i += stride) {
            Point2D p1{values[i], values[i + 1]}, p2{values[i + 2], values[i + 3]};
            const double m = p1.x != p2.x ? (p2.y - p1.y) / (p2.x - p1.x) : 0.0;
            const std::string expected = PrintfFixed(p1.x) + " " + PrintfFixed(p2.x) + " " +
                                         PrintfFixed(p1.y) + " " + PrintfFixed(p2.y) +
                                         " m=" + PrintfFixed(m) + "\n";
            CaptureStdout();
            ClipSegment(p1, p2, everywhere, anywhere);
            EXPECT_EQ(GetCapturedStdout(), expected);
        }
    }
}

TEST(ClipSegment, AcceptedPartsLieInsideAndOnTheOriginalLine) {
    CaptureStdout();
    int accepted = 0;
    for (int i = -12; i <= 22; i += 3) {
        for (int j = -12; j <= 22; j += 4) {
            const Point2D a{double(i), double(j)}, b{double(j) * 0.7 + 1, double(i) * 1.3 - 2};
            Point2D p1 = a, p2 = b;
            if (!ClipSegment(p1, p2, Min, Max)) continue;
            ++accepted;
            for (const Point2D& p : {p1, p2}) {
                EXPECT_EQ(ComputeOutCode({p.x, p.y}, {-1e-9, -1e-9}, {10 + 1e-9, 10 + 1e-9}), 0);
                // Collinear with a..b.
                EXPECT_NEAR((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x), 0.0, 1e-6);
            }
        }
    }
    GetCapturedStdout();
    EXPECT_GT(accepted, 10);
}

} // namespace

namespace {

// A batch writes the same trace as single clips, in the same order, also when it outgrows its buffer
// (a few thousand clips, about 200 kB) and when batches nest.
TEST(ClipTraceBatch, WritesTheSameTraceAsSingleClips) {
    std::mt19937_64 random(415);
    std::uniform_real_distribution<double> coordinate(-5, 15);
    std::vector<std::pair<Point2D, Point2D>> segments(6000);
    for (auto& [p1, p2] : segments)
        p1 = {coordinate(random), coordinate(random)}, p2 = {coordinate(random), coordinate(random)};
    const auto clipAll = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            Point2D p1 = segments[i].first, p2 = segments[i].second;
            ClipSegment(p1, p2, Min, Max);
        }
    };
    CaptureStdout();
    clipAll(0, segments.size());
    const std::string single = GetCapturedStdout();
    ASSERT_GT(single.size(), 150000u);

    CaptureStdout();
    {
        const ClipTraceBatch outer;
        clipAll(0, 2000);
        {
            const ClipTraceBatch inner;
            clipAll(2000, 4000);
        }
        clipAll(4000, segments.size());
    }
    EXPECT_EQ(GetCapturedStdout(), single);
}

} // namespace

namespace {

// A line clipped whole gives the slots and the trace of its segments clipped one by one, with the
// slot they share overwritten by the later segment: lines wandering in and out of the rectangle,
// along its edges and through its corners, and lines of one and two points.
TEST(ClipLine, EqualsItsSegmentsClippedOneByOne) {
    std::mt19937_64 random(415);
    std::uniform_int_distribution<int> step(-3, 3), length(1, 40);
    for (int line = 0; line < 300; ++line) {
        std::vector<Point2D> points(size_t(length(random)));
        Point2D at{double(step(random) + 5), double(step(random) + 5)};
        for (Point2D& point : points) {
            point = at;
            at = {at.x + step(random) * 1.25, at.y + step(random) * 0.75};
        }
        const uint32_t count = uint32_t(points.size());
        std::vector<Point2D> expected(points.size(), Point2D{-1, -1});
        CaptureStdout();
        for (uint32_t j = 0; j + 1 < count; ++j) {
            expected[j] = points[j];
            expected[j + 1] = points[j + 1];
            if (!ClipSegment(expected[j], expected[j + 1], Min, Max))
                expected[j] = expected[j + 1] = Point2D{0.0, 0.0};
        }
        const std::string expectedTrace = GetCapturedStdout();
        std::vector<Point2D> slots(points.size(), Point2D{-1, -1});
        CaptureStdout();
        {
            const ClipTraceBatch batch;
            ClipLine(points.data(), count, slots.data(), Min, Max);
        }
        EXPECT_EQ(GetCapturedStdout(), expectedTrace) << "line " << line;
        for (size_t j = 0; j < points.size(); ++j) {
            EXPECT_EQ(slots[j].x, expected[j].x) << "line " << line << ", slot " << j;
            EXPECT_EQ(slots[j].y, expected[j].y) << "line " << line << ", slot " << j;
        }
    }
}

} // namespace
