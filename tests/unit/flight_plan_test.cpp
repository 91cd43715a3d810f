/*
 * Writes situation files as text, has FlightPlan read them and compares the waypoints, the legs
 * between them and the success result with what is expected. The fixture gives each test its own
 * current directory, because the paths in SituationFilePaths are relative, so a file must be
 * written there before a read can find it. Legs are checked against the recording host, whose list
 * of calls shows which pairs of positions were measured. Separate tests cover the array that holds
 * the records, files damaged at random and the load through GpsUnit.
 */
#include "plan/flight_plan.h"

// The recording host before the instrument's headers: its class ServiceTable must be declared
// before the instrument's table of that name hides it.
#include "hosted.h"
#include "test_directory.h"

#include "base/angles.h"
#include "base/fixed_fields.h"
#include "base/services.h"
#include "nav/gps_unit.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// Storage grows from 0 to 1 and then doubles when an append finds it full: the third record takes
// it from 2 to 4, the ninth from 8 to 16.
TEST(GrowableArray, DoublesWhenFullAndKeepsStorageWhenEmptied) {
    GrowableArray<LegSegment> array;
    EXPECT_EQ(array.Capacity(), 0);
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(array.Append({double(i), 0, 0, 0}));
        capacities.push_back(array.Capacity());
    }
    EXPECT_THAT(capacities, ElementsAre(1, 2, 4, 4, 8, 8, 8, 8, 16));
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(array[i].x1, i) << "records survive each reallocation";
    // Clear resets the count but keeps the 16 slots, so the next append lands in slot 0 without a
    // new allocation.
    array.Clear();
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Capacity(), 16);
    array.Append({42, 0, 0, 0});
    EXPECT_EQ(array.Capacity(), 16);
    EXPECT_EQ(array[0].x1, 42);
}

// Each test runs in a fresh directory of its own as the current directory.
class SituationFile : public Hosted {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together make the folder name, so tests of different names do not
        // share files.
        directory = FreshTestDirectory(std::string(test->test_suite_name()) + "_" + test->name());
        previous = fs::current_path();
        fs::current_path(directory);
    }
    void TearDown() override {
        // Leave the directory before deleting it: Windows refuses to remove a process's current
        // directory.
        fs::current_path(previous);
        fs::remove_all(directory);
        Hosted::TearDown();
    }

    // Writes the file under one of its two names, creating its folder.
    static void Write(const std::string& text, int32_t name = 0) {
        const fs::path path = fs::path(SituationFilePaths[name]);
        fs::create_directories(path.parent_path());
        // Binary mode keeps line ends and NUL bytes as the test wrote them; text mode on Windows
        // would turn each \n into \r\n. The temporary stream closes at the end of the statement,
        // so the file is complete before a read. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path directory, previous;
    FlightPlan plan;
};

// A waypoint as the test expects it, texts included.
struct Waypoint {
    int32_t type;
    GeoPosition pos;
    std::string name, keyID, longName;
};

// A wrong count ends this function at once, which keeps the loop from indexing past the end of
// expected. The texts compare up to their first NUL, so bytes behind it in a field do not matter.
// Legs are left to ExpectLeg.
void ExpectWaypoints(const FlightPlan& plan, const std::vector<Waypoint>& expected, const char* what) {
    ASSERT_EQ(plan.waypoints.Count(), int32_t(expected.size())) << what;
    for (int32_t i = 0; i < plan.waypoints.Count(); ++i) {
        const PlanWaypoint& got = plan.waypoints[i];
        const Waypoint& want = expected[size_t(i)];
        EXPECT_EQ(got.type, want.type) << what << ", waypoint " << i;
        EXPECT_EQ(got.pos.latitude, want.pos.latitude) << what << ", waypoint " << i;
        EXPECT_EQ(got.pos.longitude, want.pos.longitude) << what << ", waypoint " << i;
        EXPECT_EQ(got.pos.altitude, want.pos.altitude) << what << ", waypoint " << i;
        EXPECT_EQ(got.name, want.name) << what << ", waypoint " << i;
        EXPECT_EQ(got.keyID, want.keyID) << what << ", waypoint " << i;
        EXPECT_EQ(got.longName, want.longName) << what << ", waypoint " << i;
    }
}

// The waypoints are checked for failed reads too: blocks completed before the failure stay in the
// plan.
struct ReadCase {
    const char* what;
    std::string file;
    bool read;
    std::vector<Waypoint> waypoints;
};

const std::string Orly =
    "<wpnt>\nsarw\n<llps>\n175000,8000,300\n<name>\n  Paris Orly\n<dbky>\nLFPO\n<endo>\n";
// Type 1 (sarw) puts its <name> text into longName and leaves name empty, and it keeps the <dbky>
// text as keyID. The other types fill name instead. Leading blanks go, the end of line stays.
const Waypoint OrlyWaypoint{1, {175000, 8000, 300}, "", "LFPO\n", "Paris Orly\n"};

TEST_F(SituationFile, TagRulesAndTheFailureTable) {
    // Each is longer than its field: of 300, 30 and 40 characters, 255, 23 and 31 are kept.
    const std::string longName(300, 'L'), longKey(30, 'K'), longShortName(40, 'N');
    // A read stops at the first failure and drops the block it was in: after a bad type line, a
    // sound block further on is not read. In position lines a run of commas counts as one
    // separator, so ",,42" puts 42 into the latitude. Long lines come in pieces of 511 characters:
    // after 511 A's the rest, "<endo>", is a line of its own and closes the block, and of 600
    // dashes the last 89 share a line with the next <wpnt>.
    const ReadCase cases[] = {
        {"no waypoint block: an empty plan", "[header]\nsarw <name>\n<endo>\n", true, {}},
        {"one block of each type",
         "junk\n" + Orly +
             "<wpnt>\nsnav\n<name>\nPON\n<dbky>\nnot kept\n<endo>\n"
             "<wpnt>\nwywy\n<name>\nWP3\n<endo>\n<wpnt>\nusrw\n<name>\nMINE\n<endo>\n",
         true,
         {OrlyWaypoint, {2, {}, "PON\n", "", ""}, {3, {}, "WP3\n", "", ""}, {4, {}, "MINE\n", "", ""}}},
        {"snav is tested before sarw", "<wpnt>\nsarw, snav\n<endo>\n", true, {{2, {}, "", "", ""}}},
        {"a tag counts anywhere in the line, with its case",
         "x<wpnt>x\n  usrw\nab<name>cd\nALPHA\n<NAME>\nBRAVO\n<endo>x\n",
         true,
         {{4, {}, "ALPHA\n", "", ""}}},
        {"only the first tag of a line counts: <endo> before <llps>, <llps> before <name>",
         "<wpnt>\nsnav\n<name><llps>\n1,2,3\n<llps><endo>\n<name>\nNOT IN A BLOCK\n",
         true,
         {{2, {1, 2, 3}, "", "", ""}}},
        {"trimming keeps the end of line; a value without letters or digits is empty",
         "<wpnt>\nsnav\n<name>\n  -Echo 1 \n<endo>\n<wpnt>\nsnav\n<name>\n -- .\n<endo>\n",
         true,
         {{2, {}, "Echo 1 \n", "", ""}, {2, {}, "", "", ""}}},
        {"a key in a type 3 block consumes its value line",
         "<wpnt>\nwywy\n<dbky>\n<name>\n<endo>\n",
         true,
         {{3, {}, "", "", ""}}},
        {"an open block swallows the next one: its type line ignored, its position kept",
         "<wpnt>\nsnav\n<llps>\n1,2,3\n<name>\nFIRST\n<wpnt>\nsarw\n<llps>\n4,5,6\n<endo>\n",
         true,
         {{2, {4, 5, 6}, "FIRST\n", "", ""}}},
        {"position lines: blanks, signs, trailing text, missing fields, repeated commas",
         "<wpnt>\nsnav\n<llps>\n7,,8,9\n<endo>\n<wpnt>\nsnav\n<llps>\n  +1.5e2abc, -3 ,x\n<endo>\n"
         "<wpnt>\nsnav\n<llps>\n,,42\n<endo>\n<wpnt>\nsnav\n<llps>\n\n<endo>\n",
         true,
         {{2, {7, 8, 9}, "", "", ""},
          {2, {150, -3, 0}, "", "", ""},
          {2, {42, 0, 0}, "", "", ""},
          {2, {0, 0, 0}, "", "", ""}}},
        {"block without a position line: zero position",
         "<wpnt>\nwywy\n<name>\nX\n<endo>\n",
         true,
         {{3, {}, "X\n", "", ""}}},
        {"the file ends inside a block: the block is kept",
         Orly + "<wpnt>\nsnav\n<name>\nLAST",
         true,
         {OrlyWaypoint, {2, {}, "LAST", "", ""}}},
        {"type line without a type", Orly + "<wpnt>\nSNAV\n<endo>\n" + Orly, false, {OrlyWaypoint}},
        {"the file ends right after <wpnt>", Orly + "<wpnt>\n", false, {OrlyWaypoint}},
        {"the file ends right after <llps>", Orly + "<wpnt>\nsnav\n<llps>\n", false, {OrlyWaypoint}},
        {"the file ends right after <name>", Orly + "<wpnt>\nsnav\n<name>", false, {OrlyWaypoint}},
        {"the file ends right after <dbky>", Orly + "<wpnt>\nsarw\n<dbky>\n", false, {OrlyWaypoint}},
        {"overlong texts are cut to their fields; the next lines read as usual",
         "<wpnt>\nsarw\n<name>\n" + longName + "\n<dbky>\n" + longKey + "\n<endo>\n<wpnt>\nsnav\n<name>\n" +
             longShortName + "\n<endo>\n",
         true,
         {{1, {}, "", longKey.substr(0, 23), longName.substr(0, 255)},
          {2, {}, longShortName.substr(0, 31), "", ""}}},
        {"a line longer than 511 characters reads as several lines",
         "<wpnt>\nsnav\n<name>\n" + std::string(511, 'A') + "<endo>\n" + std::string(600, '-') +
             "<wpnt>\nusrw\n<endo>\n",
         true,
         {{2, {}, std::string(31, 'A'), "", ""}, {4, {}, "", "", ""}}},
        {"a NUL byte ends the text of its line",
         "<wpnt>\nsnav\n<name>\nAB\0CD\n\0<endo>\n<endo>\n"s,
         true,
         {{2, {}, "AB", "", ""}}},
    };
    // One plan object serves all rows, so each read must also clear what the row before left
    // behind.
    for (const ReadCase& c : cases) {
        Write(c.file);
        EXPECT_EQ(plan.ReadSituationFile(), c.read) << c.what;
        ExpectWaypoints(plan, c.waypoints, c.what);
    }
}

TEST_F(SituationFile, ReadsTheSecondNameOnlyWhenTheFirstDoesNotOpen) {
#ifdef _WIN32
    EXPECT_STREQ(SituationFilePaths[0], "saved simulations\\vemi_fpl.sit");
    // The literal is split because a hex escape takes every hex digit that follows, and the "e" of
    // "es" is one. The accented letter is the single byte E9 here and the two UTF-8 bytes C3 A9 in
    // the other branch.
    EXPECT_STREQ(SituationFilePaths[1], "simulations sauv\xE9"
                                        "es\\vemi_fpl.sit");
#else
    EXPECT_STREQ(SituationFilePaths[0], "saved simulations/vemi_fpl.sit");
    EXPECT_STREQ(SituationFilePaths[1], "simulations sauv\xC3\xA9"
                                        "es/vemi_fpl.sit");
#endif
    Write("<wpnt>\nsnav\n<name>\nSECOND\n<endo>\n", 1);
    EXPECT_TRUE(plan.ReadSituationFile());
    ExpectWaypoints(plan, {{2, {}, "SECOND\n", "", ""}}, "second name only");

    // The second file still exists, so this read shows that the first name wins when both open.
    Write("<wpnt>\nsnav\n<name>\nFIRST\n<endo>\n", 0);
    EXPECT_TRUE(plan.ReadSituationFile());
    ExpectWaypoints(plan, {{2, {}, "FIRST\n", "", ""}}, "both names");
}

TEST_F(SituationFile, NoFileFailsAndEmptiesTheEarlierPlan) {
    Write(Orly);
    ASSERT_TRUE(plan.ReadSituationFile());
    // Removes the folder with the file; the second name was never written in this directory, so
    // neither path opens.
    fs::remove_all(fs::path(SituationFilePaths[0]).parent_path());
    EXPECT_FALSE(plan.ReadSituationFile());
    EXPECT_EQ(plan.waypoints.Count(), 0);
}

TEST_F(SituationFile, ReadingTwiceGivesTheSameList) {
    Write(Orly + Orly);
    ASSERT_TRUE(plan.ReadSituationFile());
    ASSERT_TRUE(plan.ReadSituationFile());
    // Two waypoints, not four: a read replaces the list instead of adding to it.
    ExpectWaypoints(plan, {OrlyWaypoint, OrlyWaypoint}, "read twice");
}

// The leg of the waypoint: the host's answer from one position to the other, converted.
void ExpectLeg(const PlanWaypoint& waypoint, const GeoPosition& from, const GeoPosition& to) {
    const PolarVector host = GetBearingDistance(from, to);
    // Radians become degrees through pi / 180, and feet become nautical miles at 6070 each. Both
    // divide in double and round to float once; another order of rounding could miss the exact
    // match.
    EXPECT_EQ(waypoint.legBearing, float(host.bearing / 0.017453292519943295));
    EXPECT_EQ(waypoint.legDistance, float(host.distance / 6070));
    // Without this, a host that answered zero would make a leg that was never computed look right.
    EXPECT_GT(waypoint.legDistance, 0);
}

// The argument may be empty or hold several <llps> pairs, which gives blocks without a position or
// with more than one.
std::string Block(const char* positions) {
    return std::string("<wpnt>\nsnav\n") + positions + "<endo>\n";
}

TEST_F(SituationFile, LegsFromThePreviousPositionThroughTheHost) {
    Write(Block("<llps>\n180000,3600,0\n") + Block("<llps>\n183600,7200,0\n"));
    ASSERT_TRUE(plan.ReadSituationFile());
    // Two positions make one call: the first waypoint has nothing before it, so its leg stays
    // zero.
    EXPECT_THAT(host.Calls(), ElementsAre("GetBearingDistance 180000 3600 183600 7200"));
    ASSERT_EQ(plan.waypoints.Count(), 2);
    EXPECT_EQ(plan.waypoints[0].legBearing, 0);
    EXPECT_EQ(plan.waypoints[0].legDistance, 0);
    ExpectLeg(plan.waypoints[1], {180000, 3600, 0}, {183600, 7200, 0});
}

TEST_F(SituationFile, LegsAcrossBlocksWithoutOrWithTwoPositions) {
    // The first block's second position computes nothing; the waypoint without a position passes the
    // previous one on; a later block's second position measures from that block's first.
    Write(Block("<llps>\n100,100,0\n<llps>\n3600,0,0\n") + Block("") + Block("<llps>\n7200,0,0\n") +
          Block("<llps>\n0,3600,0\n<llps>\n0,7200,0\n"));
    ASSERT_TRUE(plan.ReadSituationFile());
    // The first block ends at 3600,0, and the third measures from there because the second has no
    // position. The fourth block asks twice: from 7200,0 to its first position, then from that one
    // to its second.
    EXPECT_THAT(host.Calls(),
                ElementsAre("GetBearingDistance 3600 0 7200 0", "GetBearingDistance 7200 0 0 3600",
                            "GetBearingDistance 0 3600 0 7200"));
    ASSERT_EQ(plan.waypoints.Count(), 4);
    EXPECT_EQ(plan.waypoints[0].legDistance, 0);
    EXPECT_EQ(plan.waypoints[1].legDistance, 0);
    EXPECT_EQ(plan.waypoints[1].pos.latitude, 0);
    ExpectLeg(plan.waypoints[2], {3600, 0, 0}, {7200, 0, 0});
    // The later answer replaces the earlier one, so this leg runs between the block's own two
    // positions.
    ExpectLeg(plan.waypoints[3], {0, 3600, 0}, {0, 7200, 0});
}

TEST_F(SituationFile, DamagedFilesReadWithinBoundsToADefinedResult) {
    // A sound plan with long texts, damaged at random bytes and cut at a random length: every read ends,
    // and every text ends inside its field (the address sanitizer build checks every access).
    std::string sound;
    // Names grow to 585 characters and keys to 39, so the undamaged text already exceeds the
    // fields and the 511 characters of a line.
    for (int32_t i = 0; i < 40; ++i)
        sound += "<wpnt>\n" + std::string(i % 2 ? "sarw" : "snav") + "\n<llps>\n" + std::to_string(i * 3600) +
                 ",-7200.5,120\n<name>\n" + std::string(size_t(i * 15), 'N') + "\n<dbky>\n" +
                 std::string(size_t(i), 'K') + "\n<endo>\n";
    uint32_t state = 12345;
    // A fixed seed and wrapping 32-bit arithmetic repeat the same damage on every run, so a
    // failing round can be reproduced.
    const auto next = [&state] { return state = state * 1664525 + 1013904223; };
    int32_t failed = 0, waypointsRead = 0;
    for (int32_t round = 0; round < 200; ++round) {
        // The + 1 lets the cut keep the whole text as well as nothing at all.
        std::string text = sound.substr(0, next() % (sound.size() + 1));
        // An empty text gets no flips, as the remainder by its size would divide by zero. The new
        // byte comes from the top bits, since the low bits of such a generator repeat after short
        // cycles.
        for (int32_t flips = int32_t(next() % 40); flips > 0 && !text.empty(); --flips)
            text[next() % text.size()] = char(next() >> 24);
        Write(text);
        failed += plan.ReadSituationFile() ? 0 : 1;
        // Failed rounds count as well, with the blocks they completed before the failure.
        waypointsRead += plan.waypoints.Count();
        for (const PlanWaypoint& waypoint : plan.waypoints) {
            // A length below the field's size means that a terminating NUL lies inside the field.
            EXPECT_LT(FieldLength(waypoint.name), sizeof waypoint.name);
            EXPECT_LT(FieldLength(waypoint.keyID), sizeof waypoint.keyID);
            EXPECT_LT(FieldLength(waypoint.longName), sizeof waypoint.longName);
            // Holds after failed reads too: a block whose type line names none of the four types
            // is not kept.
            EXPECT_GE(waypoint.type, 1);
            EXPECT_LE(waypoint.type, 4);
        }
    }
    // The damage reaches both outcomes and most of the blocks.
    EXPECT_GT(failed, 10);
    EXPECT_LT(failed, 190);
    EXPECT_GT(waypointsRead, 1000);
}

TEST_F(SituationFile, LoadFlightPlanKeepsTheResult) {
    GpsUnit unit;
    // With no file written yet the load fails, and planLoaded has to agree with the returned value
    // both here and after the successful load.
    EXPECT_FALSE(unit.LoadFlightPlan());
    EXPECT_FALSE(unit.planLoaded);
    Write(Orly);
    EXPECT_TRUE(unit.LoadFlightPlan());
    EXPECT_TRUE(unit.planLoaded);
    EXPECT_EQ(unit.flightPlan.waypoints.Count(), 1);
}

} // namespace
