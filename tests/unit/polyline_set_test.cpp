#include "mapdata/polyline_set.h"

#include "test_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Corners are latitude, longitude (degrees).
const GeoPosition WindowSouthWest{0, 0, 0};
const GeoPosition WindowNorthEast{10, 10, 0};
const GeoPosition WorldSouthWest{-90, -180, 0};
const GeoPosition WorldNorthEast{90, 180, 0};

// Writes map files into a directory of the test's own and loads them.
class MapFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = FreshTestDirectory(std::string(info->test_suite_name()) + "_" + info->name());
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string Write(const std::string& text) {
        const std::filesystem::path path = directory / ("map" + std::to_string(files++) + ".dat");
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::unique_ptr<PolylineSet> Load(const std::string& text) {
        return std::make_unique<PolylineSet>(Write(text).c_str());
    }

    std::filesystem::path directory;
    int files = 0;
};

// A file of one line per list of points, each with the bounding box of its points and id = index.
std::string MapFile(const std::vector<std::vector<Point2D>>& lines, int32_t sliceCount = 1) {
    std::string text = std::to_string(lines.size()) + " " + std::to_string(sliceCount) + " 30\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        double lonLo = 1e9, latLo = 1e9, lonHi = -1e9, latHi = -1e9;
        for (const Point2D& p : lines[i]) {
            lonLo = std::min(lonLo, p.x), lonHi = std::max(lonHi, p.x);
            latLo = std::min(latLo, p.y), latHi = std::max(latHi, p.y);
        }
        char record[200];
        std::snprintf(record, sizeof record, "%zu %g %g %g %g %zu\n", i, lonLo, latLo, lonHi, latHi,
                      lines[i].size());
        text += record;
        for (const Point2D& p : lines[i])
            text += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    }
    return text;
}

// A text that may hold NUL characters.
template <size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::vector<Point2D> Slots(const PolylineSet& set, int32_t entry) {
    const std::span<const Point2D> slots = set.shown.SelectedSlots(entry);
    return {slots.begin(), slots.end()};
}

std::vector<Point2D> LinePoints(const PolylineSet& set, size_t line) {
    const std::span<const Point2D> points = set.LinePoints(line);
    return {points.begin(), points.end()};
}

// The points stored for each record read; a record without points is counted but not stored.
std::vector<uint32_t> PointCountsPerRecord(const PolylineSet& set) {
    std::vector<uint32_t> counts(set.lineCount, 0);
    for (const MapLine& line : set.lines)
        counts.at(line.index) = line.pointCount;
    return counts;
}

MATCHER_P2(IsPoint, x, y, "") {
    return std::abs(arg.x - x) < 1e-9 && std::abs(arg.y - y) < 1e-9;
}

auto Points(const std::vector<Point2D>& points) {
    std::vector<::testing::Matcher<Point2D>> matchers;
    for (const Point2D& p : points)
        matchers.push_back(IsPoint(p.x, p.y));
    return ElementsAreArray(matchers);
}

// Ids of the lines in the current selection, in selection order.
std::vector<int32_t> SelectedIds(const PolylineSet& set) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < set.shown.selectedCount; ++i) {
        // The slicing tests give line i the longitude i + 0.5.
        ids.push_back(int32_t(set.shown.SelectedSlots(i)[0].x));
    }
    return ids;
}

TEST_F(MapFileTest, ReadsHeaderRecordsAndPoints) {
    const auto set = Load("2 1 45\n"
                          "17 -1.5 2 3.25 4 3\n"
                          "-1.5 2\n"
                          "0 3\n"
                          "3.25 4\n"
                          "-8 10 20 11 21 1\n"
                          "10.5 20.5\n");
    EXPECT_EQ(set->lineCount, 2u);
    EXPECT_EQ(set->sliceCount, 1u);
    EXPECT_EQ(set->sliceSize, 2u);
    EXPECT_EQ(set->reselectStep, 45);
    EXPECT_EQ(set->shown.selectedCount, 0);
    const MapLine& first = set->lines[0];
    EXPECT_EQ(first.id, 17);
    EXPECT_EQ(first.lonLo, -1.5);
    EXPECT_EQ(first.latLo, 2.0);
    EXPECT_EQ(first.lonHi, 3.25);
    EXPECT_EQ(first.latHi, 4.0);
    EXPECT_EQ(first.pointCount, 3u);
    EXPECT_THAT(LinePoints(*set, 0), Points({{-1.5, 2}, {0, 3}, {3.25, 4}}));
    EXPECT_EQ(set->lines[1].id, -8);
    EXPECT_THAT(LinePoints(*set, 1), Points({{10.5, 20.5}}));
}

// Points are stored in blocks that a line never straddles: a line that does not fit in what is left
// of a block moves to the next, one longer than a block gets a block of its own.
TEST_F(MapFileTest, LinesKeepTheirPointsAcrossBlocks) {
    const std::vector<uint32_t> lengths = {60000, 10000, 140000, 3};
    std::string text = std::to_string(lengths.size()) + " 1 30\n";
    for (size_t i = 0; i < lengths.size(); ++i) {
        text += std::to_string(i) + " 0 0 1 1 " + std::to_string(lengths[i]) + "\n";
        for (uint32_t p = 0; p < lengths[i]; ++p)
            text += std::to_string(i) + " " + std::to_string(p) + "\n";
    }
    const auto set = Load(text);
    ASSERT_EQ(set->lines.size(), lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::span<const Point2D> points = set->LinePoints(i);
        ASSERT_EQ(points.size(), lengths[i]);
        for (uint32_t p = 0; p < lengths[i]; ++p)
            ASSERT_TRUE(points[p].x == double(i) && points[p].y == double(p))
                << "line " << i << " point " << p;
    }
}

// One point line read under the field rules.
TEST_F(MapFileTest, FieldRules) {
    const std::string long510(509, ' ');
    const struct {
        const char* what;
        std::string text;
        Point2D point;
    } cases[] = {
        {"plain", "1.5 -2.25", {1.5, -2.25}},
        {"runs of spaces", "   1.5     2   ", {1.5, 2}},
        {"tab is no separator", "1.5\t2", {1.5, 0}},
        {"text after a number is ignored", "1.5abc 2,7xyz", {1.5, 2}},
        {"missing field", "1.5", {1.5, 0}},
        {"empty line", "", {0, 0}},
        {"signs and exponents", "+1e2 -2.5E-1", {100, -0.25}},
        {"bare fractions", ".5 5.", {0.5, 5}},
        {"no number", "abc 2", {0, 2}},
        {"lone signs", "- +", {0, 0}},
        {"double signs", "+-1 --2", {0, 0}},
        {"not decimal numbers", "inf nan", {0, 0}},
        {"hexadecimal reads its leading 0", "0x10 7", {0, 7}},
        {"beyond the range of a double", "1e400 -1e400", {0, 0}},
        {"other white space before a number", "\t1.5 \v2", {1.5, 2}},
        {"carriage return", "1.5 2\r", {1.5, 2}},
        {"two carriage returns", "1.5 2\r\r", {1.5, 2}},
        {"a third field is ignored", "1.5 2 3", {1.5, 2}},
        {"exponent in either field", "1.5e1 -2E1", {15, -20}},
        {"minus zero and bare fractions", "-0 -.5", {-0.0, -0.5}},
        {"511 characters are read whole", "1" + long510 + "2", {1, 2}},
        {"the 512th character is not read", "1 " + long510 + "2", {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set = Load("1 1 30\n7 0 0 1 1 1\n" + c.text + "\n");
        ASSERT_EQ(set->lineCount, 1u);
        EXPECT_THAT(LinePoints(*set, 0), Points({c.point}));
    }
}

// One record line read under the field rules, in its usual form and in forms that leave it.
TEST_F(MapFileTest, RecordFieldRules) {
    const struct {
        const char* what;
        const char* text;
        int32_t id;
        double box[4];
    } cases[] = {
        {"usual", "-17 -1.5 2 3.25 4 2", -17, {-1.5, 2, 3.25, 4}},
        {"carriage return", "17 1 2 3 4 2\r", 17, {1, 2, 3, 4}},
        {"plus signs and runs of spaces", "+17  1 2 3 4  +2", 17, {1, 2, 3, 4}},
        {"eight-digit numbers and exponents", "12345678 1e1 -.5 5. 4 00000002", 12345678, {10, -0.5, 5, 4}},
        {"text after the count", "17 1 2 3 4 2 extra", 17, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set = Load(std::string("1 1 30\n") + c.text + "\n1 2\n3 4\n");
        ASSERT_EQ(set->lines.size(), 1u);
        const MapLine& line = set->lines[0];
        EXPECT_EQ(line.id, c.id);
        EXPECT_THAT((std::vector<double>{line.lonLo, line.latLo, line.lonHi, line.latHi}),
                    ::testing::ElementsAreArray(c.box));
        EXPECT_THAT(LinePoints(*set, 0), Points({{1, 2}, {3, 4}}));
    }
}

// Decimal fields are read to the nearest double, exactly as from_chars reads them: the files' own
// six decimals, long digit strings on either side of 15 digits, exponents and edge forms.
TEST_F(MapFileTest, DecimalsReadToTheNearestDouble) {
    std::vector<std::string> texts = {"0",
                                      "-0.0",
                                      "5.",
                                      ".5",
                                      "007.250",
                                      "1.5e",
                                      "2.5e+",
                                      "1e-5",
                                      "3.E2",
                                      "0.000001",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.1234567890123456789",
                                      "1234567.1234567",
                                      "12345678.5",
                                      "1.12345678",
                                      "179.999999",
                                      "-180.000000",
                                      "9007199254740993"};
    std::mt19937_64 random(415);
    for (int i = 0; i < 3000; ++i) {
        const int64_t micro = int64_t(random() % 360000001) - 180000000;
        char text[64];
        std::snprintf(text, sizeof text, "%s%lld.%06lld", micro < 0 ? "-" : "",
                      static_cast<long long>(std::llabs(micro) / 1000000),
                      static_cast<long long>(std::llabs(micro) % 1000000));
        texts.push_back(text);
        std::snprintf(text, sizeof text, "%.*f", int(random() % 18),
                      std::ldexp(double(random() >> 11), -int(random() % 60)));
        texts.push_back(text);
    }
    std::string file = std::to_string(texts.size()) + " 1 30\n";
    for (size_t i = 0; i < texts.size(); ++i)
        file += std::to_string(i) + " 0 0 1 1 1\n" + texts[i] + " " + texts[i] + "\n";
    const auto set = Load(file);
    ASSERT_EQ(set->lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const char* text = texts[i].c_str();
        const bool negative = text[0] == '-';
        double expected = 0;
        std::from_chars(text + negative, text + texts[i].size(), expected, std::chars_format::general);
        if (negative) expected = -expected;
        const Point2D point = set->LinePoints(i)[0];
        EXPECT_EQ(std::bit_cast<uint64_t>(point.x), std::bit_cast<uint64_t>(expected)) << texts[i];
    }
}

// Integer fields, seen through the header.
TEST_F(MapFileTest, IntegerFieldRules) {
    const struct {
        const char* what;
        const char* header;
        uint32_t sliceCount;
        int32_t reselectStep;
    } cases[] = {
        {"plain", "0 4 45", 4, 45},
        {"plus signs", "0 +3 +7", 3, 7},
        {"text after the number", "0 2.9 -12abc", 2, -12},
        {"missing field", "0 4", 4, 0},
        {"beyond 32 bits", "0 5 99999999999", 5, 0},
        {"int32 limits", "0 2147483647 -2147483648", 2147483647u, -2147483647 - 1},
        {"empty header line", "", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set = Load(std::string(c.header) + "\n");
        EXPECT_EQ(set->lineCount, 0u);
        EXPECT_EQ(set->sliceCount, c.sliceCount);
        EXPECT_EQ(set->sliceSize, 0u);
        EXPECT_EQ(set->reselectStep, c.reselectStep);
    }
}

TEST_F(MapFileTest, MissingAndEmptyFilesKeepTheInitialValues) {
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "empty file" : "missing file");
        const std::string path = exists ? Write("") : (directory / "none.dat").string();
        RiverPolylineSet set(path.c_str());
        EXPECT_EQ(set.loaded, exists);
        EXPECT_EQ(set.lineCount, 0u);
        EXPECT_EQ(set.sliceSize, 500u);
        EXPECT_EQ(set.sliceCount, 1u);
        EXPECT_EQ(set.reselectStep, 30);
        EXPECT_EQ(set.SelectSlice(WorldSouthWest, WorldNorthEast, 0.0), 1.0);
        EXPECT_EQ(set.shown.selectedCount, 0);
    }
}

// The set loaded while the library loads, from a working directory with no data directory.
TEST(ProcessWideSets, NoDataFileGivesTheDefaults) {
    ASSERT_FALSE(std::filesystem::exists("data")) << "the unit tests must run where there is no data/";
    EXPECT_EQ(ReselectStep, 30);
    EXPECT_EQ(CoastlineSet.lineCount, 0u);
    EXPECT_EQ(CoastlineSet.SelectSlice(WindowSouthWest, WindowNorthEast, 0.0), 1.0);
    EXPECT_EQ(CoastlineSet.shown.selectedCount, 0);
    EXPECT_FALSE(RiverSet.loaded);
}

struct SliceCall {
    double progress;
    double result;
    std::vector<int32_t> selectedIds; // the whole selection after the call
};

// Every line lies in the window: a slice selects exactly the lines it visits. The lines after the
// last whole slice are visited by the last slice of the run.
TEST_F(MapFileTest, SlicesAndProgressValues) {
    const struct {
        const char* what;
        int32_t lines, slices;
        std::vector<SliceCall> calls;
    } cases[] = {
        {"10 lines in 3 slices: the remainder goes with the last slice",
         10,
         3,
         {{0, 1, {0, 1, 2}}, {1, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
        {"8 lines in 2 slices", 8, 2, {{0, 1, {0, 1, 2, 3}}, {1, 2, {0, 1, 2, 3, 4, 5, 6, 7}}}},
        {"one slice", 3, 1, {{0, 1, {0, 1, 2}}}},
        {"more slices than lines: all visited by the last one",
         2,
         4,
         {{0, 1, {}}, {1, 2, {}}, {2, 3, {}}, {3, 4, {0, 1}}}},
        {"the first run shows each slice at once; a later run shows its selection once complete",
         4,
         2,
         {{0, 1, {0, 1}}, {1, 2, {0, 1, 2, 3}}, {0, 1, {0, 1, 2, 3}}, {1, 2, {0, 1, 2, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<Point2D>> lines;
        for (int32_t i = 0; i < c.lines; ++i)
            lines.push_back({{i + 0.5, 1}, {i + 0.5, 2}});
        const auto set = Load(MapFile(lines, c.slices));
        EXPECT_EQ(set->sliceSize, uint32_t(c.lines / c.slices));
        CaptureStdout();
        for (const SliceCall& call : c.calls) {
            EXPECT_EQ(set->SelectSlice(WindowSouthWest, WindowNorthEast, call.progress), call.result)
                << "progress " << call.progress;
            EXPECT_EQ(SelectedIds(*set), call.selectedIds) << "progress " << call.progress;
        }
        GetCapturedStdout();
    }
}

// Window (0, 0)..(10, 10): which lines are selected, and what their slots hold after clipping.
TEST_F(MapFileTest, ClippingPassSharesSlotsAndLeavesBreaks) {
    const double a = 5.0 + 6.0 / 7.0; // (10, 5.857...) where (12, 5)..(5, 8) re-enters
    const struct {
        const char* what;
        std::vector<Point2D> points;
        bool selected;
        std::vector<Point2D> slots;
    } cases[] = {
        {"wholly inside", {{1, 1}, {5, 5}, {9, 2}}, true, {{1, 1}, {5, 5}, {9, 2}}},
        {"box touching the west edge is not selected", {{-5, 1}, {0, 5}}, false, {}},
        {"box touching the north edge is not selected", {{1, 10}, {5, 15}}, false, {}},
        {"box overlapping, no segment inside", {{-5, 8}, {-1, 15}, {3, 15}}, true, {{0, 0}, {0, 0}, {0, 0}}},
        {"leaving: the vertex before the exit is not drawn",
         {{1, 1}, {5, 5}, {12, 5}, {15, 5}},
         true,
         {{1, 1}, {10, 5}, {0, 0}, {0, 0}}},
        {"leaving on the last segment", {{1, 1}, {5, 5}, {12, 5}}, true, {{1, 1}, {10, 5}, {5, 5}}},
        {"entering: drawn from the edge inwards",
         {{15, 5}, {12, 5}, {5, 5}, {1, 1}},
         true,
         {{0, 0}, {10, 5}, {5, 5}, {1, 1}}},
        {"crossing the whole window leaves nothing to draw",
         {{-5, -5}, {-2, 5}, {12, 5}, {15, 5}},
         true,
         {{0, 0}, {10, 5}, {0, 0}, {0, 0}}},
        {"out and back in runs along the edge",
         {{2, 2}, {5, 5}, {12, 5}, {5, 8}, {2, 8}},
         true,
         {{2, 2}, {10, 5}, {10, a}, {5, 8}, {2, 8}}},
        {"a single point inside: its slot is never written", {{3, 3}}, true, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set = Load(MapFile({c.points}));
        CaptureStdout();
        EXPECT_EQ(set->SelectSlice(WindowSouthWest, WindowNorthEast, 0.0), 1.0);
        GetCapturedStdout();
        ASSERT_EQ(set->shown.selectedCount, c.selected ? 1 : 0);
        if (!c.selected) continue;
        EXPECT_EQ(set->shown.selected[0].pointCount, int32_t(c.points.size()));
        EXPECT_THAT(Slots(*set, 0), Points(c.slots));
        // The entry's box is that of its slots but the breaks, and empty when they are all breaks.
        const SelectedLine& entry = set->shown.selected[0];
        std::vector<Point2D> slots = Slots(*set, 0);
        EXPECT_EQ(entry.hasBreak, std::any_of(slots.begin(), slots.end(), IsBreak));
        std::erase_if(slots, IsBreak);
        if (slots.empty()) {
            EXPECT_GT(entry.low.x, entry.high.x);
            continue;
        }
        const auto [west, east] =
            std::minmax_element(slots.begin(), slots.end(), [](auto p, auto q) { return p.x < q.x; });
        const auto [south, north] =
            std::minmax_element(slots.begin(), slots.end(), [](auto p, auto q) { return p.y < q.y; });
        EXPECT_THAT((std::vector{entry.low, entry.high}), Points({{west->x, south->y}, {east->x, north->y}}));
    }
}

// Groups of lines that lie off the window are passed over whole, and the lines selected are those of
// testing every line, in order; slices of 13 lines start inside the groups of 16. Each selection
// records the height of its window, and the one shown keeps it until a run replaces it.
TEST_F(MapFileTest, GroupsOffTheWindowAndWindowHeights) {
    std::vector<std::vector<Point2D>> lines;
    for (int32_t i = 0; i < 40; ++i)
        lines.push_back({{i + 0.5, 1}, {i + 0.5, 2}});
    const auto set = Load(MapFile(lines, 3));
    ASSERT_EQ(set->sliceSize, 13u);
    const auto run = [&](const GeoPosition& southWest, const GeoPosition& northEast) {
        CaptureStdout();
        double progress = 0;
        std::vector<double> heights;
        do {
            progress = set->SelectSlice(southWest, northEast, progress);
            heights.push_back(set->shown.WindowHeight());
        } while (progress != double(set->sliceCount));
        GetCapturedStdout();
        return heights;
    };
    EXPECT_EQ(run({0, 14, 0}, {3, 21, 0}), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(SelectedIds(*set), (std::vector<int32_t>{14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(run({0, 0, 0}, {5, 2, 0}), (std::vector<double>{3, 3, 5}));
    EXPECT_EQ(SelectedIds(*set), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(run({0, 38, 0}, {2.5, 50, 0}), (std::vector<double>{5, 5, 2.5}));
    EXPECT_EQ(SelectedIds(*set), (std::vector<int32_t>{38, 39}));
}

// The box test is strict and exact in double precision, also for edges that no float holds: a box
// that ends a double's step inside the window is selected, one that ends on its edge is not.
TEST_F(MapFileTest, BoxEdgesAreComparedExactly) {
    const double west = 0.1, east = 0.3, south = 0.7, north = 0.9;
    const struct {
        double lonLo, latLo, lonHi, latHi;
        bool selected;
    } cases[] = {
        {-1, 0, west, 1, false},
        {-1, 0, std::nextafter(west, 1.0), 1, true},
        {east, 0, 2, 1, false},
        {std::nextafter(east, 0.0), 0, 2, 1, true},
        {0, -1, 1, south, false},
        {0, -1, 1, std::nextafter(south, 1.0), true},
        {0, north, 1, 2, false},
        {0, std::nextafter(north, 0.0), 1, 2, true},
        {-1e300, -1e300, 1e300, 1e300, true},
    };
    // Line i runs north from (0.11 + 0.01 i, 0.8), inside the window: its first slot tells it apart.
    std::string file = std::to_string(std::size(cases)) + " 1 30\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        char record[300];
        std::snprintf(record, sizeof record, "%zu %.17g %.17g %.17g %.17g 2\n%.2f 0.8\n%.2f 0.81\n", i,
                      c.lonLo, c.latLo, c.lonHi, c.latHi, 0.11 + 0.01 * double(i), 0.11 + 0.01 * double(i));
        file += record;
    }
    const auto set = Load(file);
    ASSERT_EQ(set->lines.size(), std::size(cases));
    CaptureStdout();
    set->SelectSlice({south, west, 0}, {north, east, 0}, 0.0);
    GetCapturedStdout();
    std::vector<bool> selected(std::size(cases), false);
    for (int32_t entry = 0; entry < set->shown.selectedCount; ++entry)
        selected.at(size_t(std::lround((Slots(*set, entry)[0].x - 0.11) / 0.01))) = true;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(selected[i], cases[i].selected) << "case " << i;
}

// Window borders beyond what a float holds: a window around the whole range of doubles selects every
// line, one beyond the lines none.
TEST_F(MapFileTest, WindowsBeyondTheFloats) {
    std::vector<std::vector<Point2D>> lines;
    for (int32_t i = 0; i < 20; ++i)
        lines.push_back({{i + 0.5, 1}, {i + 0.5, 2}});
    const auto set = Load(MapFile(lines));
    const auto select = [&](const GeoPosition& southWest, const GeoPosition& northEast) {
        CaptureStdout();
        set->SelectSlice(southWest, northEast, 0.0);
        GetCapturedStdout();
        return SelectedIds(*set).size();
    };
    EXPECT_EQ(select({-1e300, -1e300, 0}, {1e300, 1e300, 0}), lines.size());
    EXPECT_EQ(select({1e300, -1e300, 0}, {1.5e300, 1e300, 0}), 0u);
    EXPECT_EQ(select({-1e300, -1.5e300, 0}, {1e300, -1e300, 0}), 0u);
}

// A run after the first builds apart: the selection shown stays the last complete one until the
// call that selects the last slice, and the clip trace is that of a run from an empty selection.
TEST_F(MapFileTest, LaterRunIsShownWhenItsLastSliceIsSelected) {
    // Four lines at longitudes 0.5 .. 3.5; the second window holds only the first two.
    std::vector<std::vector<Point2D>> lines;
    for (int32_t i = 0; i < 4; ++i)
        lines.push_back({{i + 0.5, 1}, {i + 0.5, 2}});
    const std::string file = MapFile(lines, 2);
    const GeoPosition narrowNorthEast{10, 2, 0};
    const auto traceOfRun = [](PolylineSet& set, const GeoPosition& northEast, auto&& afterSlice) {
        CaptureStdout();
        double progress = 0;
        do {
            progress = set.SelectSlice(WindowSouthWest, northEast, progress);
            afterSlice(progress);
        } while (progress != double(set.sliceCount));
        return GetCapturedStdout();
    };

    const auto set = Load(file);
    traceOfRun(*set, WindowNorthEast, [](double) {});
    ASSERT_EQ(SelectedIds(*set), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(set->ShowsRunInProgress());
    std::vector<std::vector<int32_t>> shown;
    const std::string trace =
        traceOfRun(*set, narrowNorthEast, [&](double) { shown.push_back(SelectedIds(*set)); });
    EXPECT_EQ(shown, (std::vector<std::vector<int32_t>>{{0, 1, 2, 3}, {0, 1}}));

    // The same run from a fresh set (nothing shown before it) traces the same lines.
    const auto fresh = Load(file);
    EXPECT_TRUE(fresh->ShowsRunInProgress());
    EXPECT_EQ(traceOfRun(*fresh, narrowNorthEast, [](double) {}), trace);
    EXPECT_FALSE(trace.empty());
}

// A set owns its points: a set moved out of another reads them after the other is gone (checked by
// the address sanitizer in that build), and the moved-from set is empty.
TEST_F(MapFileTest, MovedSetKeepsItsPoints) {
    std::optional<PolylineSet> original(
        std::in_place, Write(MapFile({{{1, 1}, {2, 2}, {3, 3}}, {{4, 4}, {5, 5}}}, 2)).c_str());
    PolylineSet moved(std::move(*original));
    EXPECT_EQ(original->lineCount, 0u);
    EXPECT_TRUE(original->lines.empty());
    PolylineSet assigned;
    assigned = std::move(moved);
    original.reset();
    EXPECT_EQ(assigned.lineCount, 2u);
    EXPECT_THAT(LinePoints(assigned, 0), Points({{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_THAT(LinePoints(assigned, 1), Points({{4, 4}, {5, 5}}));
    CaptureStdout();
    EXPECT_EQ(assigned.SelectSlice(WindowSouthWest, WindowNorthEast, 0.0), 1.0);
    EXPECT_EQ(assigned.SelectSlice(WindowSouthWest, WindowNorthEast, 1.0), 2.0);
    GetCapturedStdout();
    ASSERT_EQ(assigned.shown.selectedCount, 2);
    EXPECT_THAT(Slots(assigned, 1), Points({{4, 4}, {5, 5}}));
}

TEST_F(MapFileTest, FreeSelectionReleasesTheEntries) {
    const auto set = Load(MapFile({{{1, 1}, {2, 2}}, {{3, 3}, {4, 4}}}));
    CaptureStdout();
    set->SelectSlice(WindowSouthWest, WindowNorthEast, 0.0);
    GetCapturedStdout();
    ASSERT_EQ(set->shown.selectedCount, 2);
    set->FreeSelection();
    EXPECT_EQ(set->shown.selectedCount, 0);
    EXPECT_TRUE(set->shown.selectedSlots.empty());
    EXPECT_EQ(set->lines[1].pointCount, 2u);
    EXPECT_THAT(LinePoints(*set, 1), Points({{3, 3}, {4, 4}}));
}

// Broken files: each loads to a defined set, and a selection run over the whole world ends within
// sliceCount calls without touching storage that was not filled.
TEST_F(MapFileTest, BrokenFiles) {
    const std::string overlong(600, '9');
    const struct {
        const char* what;
        std::string text;
        uint32_t sliceCount, sliceSize;
        std::vector<uint32_t> pointCounts; // per line read
    } cases[] = {
        {"zero slice count taken as 1", "2 0 30\n0 0 0 1 1 1\n1 1\n1 0 0 1 1 1\n1 1\n", 1, 2, {1, 1}},
        {"negative slice count taken as 1", "1 -3 30\n0 0 0 1 1 1\n1 1\n", 1, 1, {1}},
        {"fewer records than announced", "5 2 30\n0 0 0 1 1 1\n1 1\n1 0 0 1 1 1\n1 1\n", 2, 1, {1, 1}},
        {"records beyond the announced count ignored",
         "1 1 30\n0 0 0 1 1 1\n1 1\n1 0 0 1 1 1\n1 1\n",
         1,
         1,
         {1}},
        {"negative line count reads no record", "-1 1 30\n0 0 0 1 1 1\n1 1\n", 1, 0, {}},
        {"absurd line count", "2147483647 1 30\n0 0 0 1 1 1\n1 1\n", 1, 1, {1}},
        {"negative point count taken as 0", "2 1 30\n0 0 0 1 1 -4\n1 0 0 1 1 1\n1 1\n", 1, 2, {0, 1}},
        {"absurd point count keeps the points read", "1 1 30\n0 0 0 1 1 2147483647\n1 1\n2 2\n", 1, 1, {2}},
        {"truncated inside the points", "1 1 30\n0 0 0 1 1 3\n1 1\n", 1, 1, {1}},
        {"truncated without a final newline", "1 1 30\n0 0 0 1 1 2\n1 1\n2 2", 1, 1, {2}},
        {"truncated inside the header", "3 2", 2, 0, {}},
        {"overlong record line cut, structure kept",
         "1 1 30\n0 0 0 1 1 2 " + overlong + "\n1 1\n2 2\n",
         1,
         1,
         {2}},
        {"overlong point line cut, structure kept",
         "1 1 30\n0 0 0 1 1 2\n1 " + overlong + "\n2 2\n",
         1,
         1,
         {2}},
        {"garbage text", "hello world\nfoo\n", 1, 0, {}},
        {"binary bytes", Bytes("2\0\xff 1 30\n\x01\x02 0 0 1 1 1\n\0\n"), 1, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set = Load(c.text);
        EXPECT_EQ(set->sliceCount, c.sliceCount);
        EXPECT_EQ(set->sliceSize, c.sliceSize);
        EXPECT_EQ(PointCountsPerRecord(*set), c.pointCounts);
        CaptureStdout();
        double progress = 0.0;
        for (uint32_t call = 0; call < set->sliceCount; ++call) {
            progress = set->SelectSlice(WorldSouthWest, WorldNorthEast, progress);
            if (progress == double(set->sliceCount)) break;
        }
        GetCapturedStdout();
        EXPECT_EQ(progress, double(set->sliceCount));
    }
}

// Many files of random characters from the format's alphabet: the set stays consistent and a run ends.
TEST_F(MapFileTest, RandomTextKeepsTheSetConsistent) {
    const char alphabet[] = "0123456789    \n\n\n\n-+.eE\tx";
    std::mt19937 random(415);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 400);
    CaptureStdout();
    for (int file = 0; file < 300; ++file) {
        std::string text = std::to_string(file % 7) + " " + std::to_string(file % 4) + " 30\n";
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        const auto set = Load(text);
        ASSERT_LE(set->lines.size(), set->lineCount);
        ASSERT_GE(set->sliceCount, 1u);
        ASSERT_EQ(set->sliceSize, set->lineCount / set->sliceCount);
        // Stored lines: records with points, in file order, each within one block of points.
        for (size_t i = 0; i < set->lines.size(); ++i) {
            const MapLine& line = set->lines[i];
            ASSERT_LT(line.index, set->lineCount);
            if (i > 0) {
                ASSERT_GT(line.index, set->lines[i - 1].index);
            }
            ASSERT_GE(line.pointCount, 1u);
            ASSERT_TRUE(std::any_of(set->pointBlocks.begin(), set->pointBlocks.end(), [&](const auto& block) {
                return line.points >= block.data() &&
                       line.points + line.pointCount <= block.data() + block.size();
            }));
        }
        double progress = 0.0;
        for (uint32_t call = 0; call < set->sliceCount && progress != double(set->sliceCount); ++call)
            progress = set->SelectSlice(WorldSouthWest, WorldNorthEast, progress);
        ASSERT_EQ(progress, double(set->sliceCount));
        ASSERT_LE(uint32_t(set->shown.selectedCount), set->lineCount);
    }
    GetCapturedStdout();
}

} // namespace
