// The map file as vemi-data writes it, read back by the instrument's loader and selected with its
// window test; and drawn by the instrument across the antimeridian.
#include "atomic_file.h"
#include "map_lines.h"

#include "mapdata/polyline_set.h"
#include "recording_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include <sys/stat.h>

namespace {

std::filesystem::path TestDirectory() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vemi-data-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Emptied first: a run whose process has the number of an earlier one, which left its files, would
    // find them (a file written again keeps its mode, for one).
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<Polyline> ReadExtract(const std::string& name) {
    std::ifstream in(std::string(VEMI_DATA_TEST_DATA) + "/" + name);
    return ReadGmtSegments(in, name);
}

PolylineSet LoadWritten(const std::filesystem::path& path, const std::vector<Polyline>& lines,
                        uint32_t slices, int32_t step) {
    WriteFileAtomically(path, FormatMapFile(lines, slices, step));
    PolylineSet set;
    EXPECT_TRUE(set.Load(path.c_str()));
    return set;
}

Polyline Line(std::initializer_list<GeoPoint> points) {
    return Polyline(points);
}

// Selects a whole run over the window and returns the ids of the selected lines' records.
std::vector<int32_t> SelectRun(PolylineSet& set, double west, double south, double east, double north) {
    const GeoPosition southWest{south, west, 0}, northEast{north, east, 0};
    double progress = 0;
    do {
        progress = set.SelectSlice(southWest, northEast, progress);
    } while (progress < set.sliceCount);
    std::vector<int32_t> ids;
    for (const MapLine& line : set.lines) {
        if (west < line.lonHi && east > line.lonLo && south < line.latHi && north > line.latLo)
            ids.push_back(line.id);
    }
    EXPECT_EQ(size_t(set.shown.selectedCount), ids.size());
    return ids;
}

TEST(MapFile, LongLinesAreCutIntoPiecesThatShareTheirCutPoints) {
    Polyline line;
    for (int i = 0; i < 450; ++i)
        line.push_back({10 + i * 0.001, 50 + (i % 7) * 0.001});
    const std::vector<Polyline> pieces = CutIntoPieces({line}, {200, 4});
    const PolylineSet set = LoadWritten(TestDirectory() / "cut.dat", pieces, 1, 30);
    ASSERT_EQ(set.lineCount, 3u);
    EXPECT_EQ(set.lines[0].pointCount, 200u);
    EXPECT_EQ(set.lines[1].pointCount, 200u);
    EXPECT_EQ(set.lines[2].pointCount, 52u); // 450 points, two of them shared
    for (size_t i = 0; i + 1 < set.lines.size(); ++i) {
        const Point2D last = set.LinePoints(i).back(), first = set.LinePoints(i + 1).front();
        EXPECT_EQ(last.x, first.x);
        EXPECT_EQ(last.y, first.y);
    }
    EXPECT_DOUBLE_EQ(set.LinePoints(2).back().x, 10.449);
}

TEST(MapFile, RepeatedPointsAndSinglePointLinesAreDropped) {
    const std::vector<Polyline> pieces = CutIntoPieces(
        {Line({{1, 1}, {1.0000001, 1}, {2, 2}}), Line({{3, 3}}), Line({{4, 4}, {4.0000004, 4.0000004}})},
        {200, 4});
    ASSERT_EQ(pieces.size(), 1u); // the third rounds to one point
    EXPECT_EQ(pieces[0].size(), 2u);
}

TEST(MapFile, LinesAreDealtOverTheSlicesAndTheLastSliceIsPadded) {
    std::vector<Polyline> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back(Line({{double(i), 0}, {double(i), 1}}));
    PolylineSet set = LoadWritten(TestDirectory() / "slices.dat", lines, 3, 45);
    ASSERT_EQ(set.lineCount, 12u);
    EXPECT_EQ(set.sliceCount, 3u);
    EXPECT_EQ(set.reselectStep, 45);
    // The padding records (7 and 11) have no points: counted, not kept.
    const std::pair<uint32_t, int32_t> expected[] = {{0, 0}, {1, 3}, {2, 6}, {3, 9}, {4, 1},
                                                     {5, 4}, {6, 7}, {8, 2}, {9, 5}, {10, 8}};
    ASSERT_EQ(set.lines.size(), std::size(expected));
    for (size_t i = 0; i < set.lines.size(); ++i) {
        EXPECT_EQ(set.lines[i].index, expected[i].first) << "line " << i;
        EXPECT_EQ(set.lines[i].id, expected[i].second) << "line " << i;
    }
    // A window over the whole globe selects every line and no padding record.
    EXPECT_EQ(SelectRun(set, -180, -90, 180, 90).size(), 10u);
    EXPECT_EQ(set.shown.selectedCount, 10);
}

TEST(MapFile, LinesNearTheAntimeridianAreAlsoWrittenShiftedBy360Degrees) {
    const std::vector<Polyline> pieces =
        CutIntoPieces({Line({{179, -17}, {179.5, -16.5}}), Line({{-179.5, -17}, {-178, -16}}),
                       Line({{170, -17}, {171, -16}})},
                      {200, 4});
    PolylineSet set = LoadWritten(TestDirectory() / "antimeridian.dat", pieces, 1, 30);
    ASSERT_EQ(set.lineCount, 5u);
    // A window centred at 179.5 reaches 183.5: it finds the line west of 180 and the shifted copy of
    // the one east of it.
    const std::vector<int32_t> east = SelectRun(set, 175.5, -20, 183.5, -14);
    ASSERT_EQ(east.size(), 2u);
    EXPECT_EQ(set.lines[uint32_t(east[1])].lonLo, 180.5);
    // And centred at -179.5, from -183.5.
    const std::vector<int32_t> west = SelectRun(set, -183.5, -20, -175.5, -14);
    ASSERT_EQ(west.size(), 2u);
    EXPECT_EQ(set.lines[uint32_t(west[0])].lonHi, -180.5);
}

TEST(MapFile, ALineClosedAtPlus180FromTheWestSideStaysContinuous) {
    const std::vector<Polyline> pieces =
        CutIntoPieces({Line({{-179.9, -17}, {-179.95, -16.5}, {180, -16.4}, {-179.9, -17}})}, {200, 4});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0][2].lon, -180); // not a jump across the globe
    EXPECT_EQ(pieces[1][2].lon, 180);  // its copy east of 180
    EXPECT_EQ(pieces[1][0].lon, 180.1);
}

TEST(MapFile, RealExtractsReadBackWithEveryPointInItsBox) {
    for (const char* name : {"bergen_coast_i.gmt", "fiji_coast_l.gmt", "vestland_rivers_l.gmt"}) {
        SCOPED_TRACE(name);
        const std::vector<Polyline> lines = ReadExtract(name);
        ASSERT_FALSE(lines.empty());
        const std::vector<Polyline> pieces = CutIntoPieces(lines, {50, 4});
        const PolylineSet set = LoadWritten(TestDirectory() / "extract.dat", pieces, 4, 30);
        uint64_t points = 0;
        for (size_t i = 0; i < set.lines.size(); ++i) {
            const MapLine& line = set.lines[i];
            points += line.pointCount;
            EXPECT_LE(line.pointCount, 50u);
            for (const Point2D& point : set.LinePoints(i)) {
                EXPECT_TRUE(point.x >= line.lonLo && point.x <= line.lonHi && point.y >= line.latLo &&
                            point.y <= line.latHi);
            }
        }
        EXPECT_EQ(points, CountFigures(pieces).points);
    }
}

TEST(MapFile, MalformedGmtTableNamesTheLine) {
    std::istringstream in("> Shore Bin # 1, Level 1\n5.1 60.2\n5.2 sixty\n");
    try {
        ReadGmtSegments(in, "table.gmt");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "table.gmt:3: expected longitude and latitude, found \"5.2 sixty\"");
    }
    std::istringstream offGlobe("5.1 95\n");
    EXPECT_THROW(ReadGmtSegments(offGlobe, "table.gmt"), std::runtime_error);
}

TEST(MapFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    const std::filesystem::path dir = TestDirectory();
    WriteFileAtomically(dir / "map.dat", "old\n");
    std::filesystem::create_directory(dir / "map.dat.d");
    // A directory in the way of the rename: the target cannot be replaced.
    EXPECT_THROW(WriteFileAtomically(dir / "map.dat.d", "new\n"), std::runtime_error);
    std::ifstream in(dir / "map.dat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2); // map.dat, map.dat.d
}

// A new file gets the mode a plain write would give it under the user's umask; a file replaced keeps
// its own (a private file stays private, a shared one shared).
TEST(MapFile, AnAtomicWriteGivesTheModeAPlainWriteWould) {
    namespace fs = std::filesystem;
    const fs::path dir = TestDirectory();
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const mode_t old = ::umask(027);
    WriteFileAtomically(dir / "new.dat", "new\n");
    std::ofstream(dir / "plain.dat") << "plain\n";
    ::umask(old);
    EXPECT_EQ(mode(dir / "new.dat"), mode(dir / "plain.dat"));
    EXPECT_EQ(mode(dir / "new.dat"), fs::perms(0640));
    for (const fs::perms kept : {fs::perms(0600), fs::perms(0664)}) {
        fs::permissions(dir / "new.dat", kept);
        WriteFileAtomically(dir / "new.dat", "replaced\n");
        EXPECT_EQ(mode(dir / "new.dat"), kept);
    }
}

// The instrument over Fiji, next to 180 on either side: coastline shows east and west of the aircraft.
TEST(MapFile, TheInstrumentDrawsCoastOnBothSidesOfTheAntimeridian) {
    const std::filesystem::path dir = TestDirectory();
    const std::vector<Polyline> pieces = CutIntoPieces(ReadExtract("fiji_coast_l.gmt"), {200, 4});
    WriteFileAtomically(dir / "data" / "world_coast.dat", FormatMapFile(pieces, 4, 30));
    std::filesystem::current_path(dir);
    RecordingHost host;
    Gauge gauge(host, VEMI415_LIBRARY);
    gauge.StartPowered();
    gauge.Click(10, 10); // coastlines
    for (const double lon : {179.6, -179.6}) {
        SCOPED_TRACE(lon);
        host.answers.position = {-17.0 * 3600, lon * 3600, 0};
        for (int frame = 0; frame < 12; ++frame)
            gauge.Draw();
        int west = 0, east = 0;
        for (const auto& [x, y] : gauge.surface.PixelsOf(0x996600))
            (x < 109 ? west : east)++;
        EXPECT_GT(west, 10);
        EXPECT_GT(east, 10);
    }
}

} // namespace
