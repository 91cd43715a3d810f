// The whole instrument on screen, as a host sees it: each map layer and read-out through the exports,
// with small map and flight-plan files in a run directory of the test's own.
#include "render_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Coastlines and rivers

TEST_F(Render, CoastlineThroughTheCentreIsDrawnInAmber) {
    WriteCoastlines(MapFileText(1, 30, {{{19.5, 10}, {20.5, 10}}}));
    Start();
    Click(CoastlinesKey);
    EXPECT_THAT(Draw(), Contains("DrawText FTTINY7.RAW 40 22 ffff00 C"));
    // 74 / 5.005 pixels per degree: half a degree is 7 pixels either side of x 109.
    EXPECT_EQ(PixelsOf(Amber), Row(74, 102, 116));
}

TEST_F(Render, SelectionRunsOneSlicePerFrame) {
    WriteCoastlines(MapFileText(
        3, 30, {{{19.5, 10}, {20.5, 10}}, {{19.5, 10.5}, {20.5, 10.5}}, {{19.5, 11}, {20.5, 11}}}));
    Start();
    Click(CoastlinesKey);
    std::vector<size_t> rows;
    for (int frame = 0; frame < 4; ++frame) {
        Draw();
        rows.push_back(PixelsOf(Amber).size() / 15);
    }
    EXPECT_EQ(rows, (std::vector<size_t>{1, 2, 3, 3}));
}

// Flying north across many selection runs, with zoom steps in and out: no frame shows less than 90 %
// of the coastline of the frame before it, except when the window itself changes (a zoom step), and
// no frame shows coastline outside the window of its range, not even while the run after a zoom step
// in is still being selected.
TEST_F(Render, CoastlineHoldsAcrossSelectionRunsAndZoomSteps) {
    // Wavy lines 0.125 degrees apart over 3 x 3 degrees around the aircraft, dealt over 4 slices.
    std::vector<MapPolyline> lines;
    for (int i = 0; i < 24; ++i) {
        MapPolyline line;
        for (int j = 0; j <= 120; ++j)
            line.emplace_back(18.5 + j * 0.025, 8.5 + i * 0.125 + 0.05 * std::sin(j * 0.7 + i));
        lines.push_back(line);
    }
    WriteCoastlines(MapFileText(4, 30, lines));
    Start();
    Click(CoastlinesKey);
    Draw(8);
    size_t previous = PixelsOf(Amber).size();
    ASSERT_GT(previous, 500u);
    // Ranges 5, then 2.5, 1.25, 0.625, back out to 1.25 and in to 0.625.
    const std::map<int, ZonePoint> zoomAt = {
        {40, ZoomInKey}, {80, ZoomInKey}, {120, ZoomInKey}, {160, ZoomOutKey}, {200, ZoomInKey}};
    for (int frame = 1; frame <= 240; ++frame) {
        host.answers.position.latitude += 7; // a run starts every fifth frame
        const auto zoom = zoomAt.find(frame);
        if (zoom != zoomAt.end()) Click(zoom->second);
        Draw();
        const std::set<Pixel> amber = PixelsOf(Amber);
        if (zoom == zoomAt.end()) {
            EXPECT_GE(amber.size() * 10, previous * 9) << "frame " << frame;
        }
        // The window is +-59 x +-44 pixels around (109, 74) at every range; the lines of the last run
        // lie up to 35 arc-seconds behind it, a pixel at these ranges.
        for (const Pixel& pixel : amber) {
            ASSERT_LE(std::abs(pixel.first - 109), 62) << "frame " << frame;
            ASSERT_LE(std::abs(pixel.second - 74), 47) << "frame " << frame;
        }
        previous = amber.size();
    }
}

TEST_F(Render, SegmentTouchingTheZeroPointIsNeverDrawn) {
    WriteCoastlines(MapFileText(1, 30, {{{-0.5, 0.0}, {0.0, 0.0}, {0.5, 0.0}}}));
    host.answers.position = {0.1 * Arcsec, 0.1 * Arcsec, 0};
    gauge.emplace(host, VEMI415_LIBRARY);
    gauge->StartPowered();
    Click(CoastlinesKey);
    Draw(2);
    EXPECT_THAT(PixelsOf(Amber), IsEmpty());
}

TEST_F(Render, MovementOfExactlyTheStepKeepsTheSelection) {
    WriteCoastlines(MapFileText(1, 100, {{{19.5, 10}, {20.5, 10}}}));
    Start();
    Click(CoastlinesKey);
    Draw(); // selects (the clipper traces to standard output)

    const auto tracedLines = [&](double northArcsec) {
        host.answers.position = {Home.latitude + northArcsec, Home.longitude, 0};
        testing::internal::CaptureStdout();
        Draw();
        return testing::internal::GetCapturedStdout().size();
    };
    EXPECT_EQ(tracedLines(0), 0u);
    EXPECT_EQ(tracedLines(100), 0u) << "exactly the step: no new selection";
    EXPECT_GT(tracedLines(101), 0u) << "one arc-second more: a new selection";
}

TEST_F(Render, LineEndsAreHeldToTheScreenAtTheTwoSmallestRanges) {
    // A large step lets the aircraft move away from the window of the last selection.
    WriteCoastlines(MapFileText(1, 36000, {{{19.0, 10}, {21.0, 10}}}));
    Start();
    Click(CoastlinesKey);
    Click(ZoomInKey, 4); // 0.3125 degrees: the selection window is +-0.25 degrees wide
    Draw();
    host.answers.position = {Home.latitude, Home.longitude - 0.5 * Arcsec, 0};
    Draw();
    // The east end, 0.75 degrees east, would lie 174 pixels right of the centre: held at x 218.
    const std::set<Pixel> amber = PixelsOf(Amber);
    ASSERT_FALSE(amber.empty());
    EXPECT_EQ(amber.rbegin()->first, 218);
}

TEST_F(Render, RiversNeedTheirFileAndAZoomedMap) {
    WriteCoastlines(MapFileText(1, 30, {{{19.5, 10}, {20.5, 10}}}));
    WriteRivers(MapFileText(1, 30, {{{20, 9.9}, {20, 10.1}}}));
    Start();
    Click(ZoomInKey);
    Click(CoastlinesKey, 2); // coastlines, then rivers
    EXPECT_THAT(Draw(), Contains("DrawText FTTINY7.RAW 45 22 ffff00 R"));
    EXPECT_FALSE(PixelsOf(0x006699).empty());
}

TEST_F(Render, NoRiverFileNoRiverStep) {
    WriteCoastlines(MapFileText(1, 30, {{{19.5, 10}, {20.5, 10}}}));
    Start();
    Click(ZoomInKey);
    Click(CoastlinesKey, 2);
    EXPECT_THAT(Draw(), Not(Contains("DrawText FTTINY7.RAW 45 22 ffff00 R")));
}

// Airports and navaids

TEST_F(Render, AirportMarkersAppearAfterTheirFirstRefresh) {
    host.answers.airports = {MakeAirport("EGLL", "", Home.latitude, Home.longitude + 0.5 * Arcsec),
                             MakeAirport("FAR", "", Home.latitude, Home.longitude + 3 * Arcsec)};
    Start();
    Click(ZoomInKey);      // 2.5 degrees: 74 / 2.505 pixels per degree
    Click(AirportsKey, 2); // airports with labels
    for (int frame = 1; frame <= 5; ++frame) {
        EXPECT_THAT(Draw(), Not(Contains("GetAirportList"))) << frame;
    }
    EXPECT_THAT(Draw(), IsSupersetOf({"DrawText FTTINY7.RAW 170 78 ffff00 A", "GetAirportList",
                                      "FreeAirportList", "DrawText FTMICRO5.RAW 117 65 7f7f7f EGLL",
                                      // off the map: no box, but the label all the same
                                      "DrawText FTMICRO5.RAW 191 65 7f7f7f FAR"}));
    const std::set<Pixel> grey = PixelsOf(Grey);
    for (Pixel p : {Pixel{122, 73}, Pixel{124, 75}, Pixel{123, 73}})
        EXPECT_TRUE(grey.count(p));
    EXPECT_FALSE(grey.count({123, 74})) << "a box is an outline";
    // Range rings of 37 and 18 pixels.
    for (Pixel p : {Pixel{109, 37}, Pixel{146, 74}, Pixel{109, 56}, Pixel{91, 74}})
        EXPECT_TRUE(grey.count(p));
}

TEST_F(Render, AccumulatorAtExactlyFiveDoesNotRefresh) {
    host.answers.elapsedTime = 2.5;
    Start();
    Click(ZoomInKey);
    Click(AirportsKey);
    EXPECT_THAT(Draw(), Not(Contains("GetAirportList")));
    EXPECT_THAT(Draw(), Not(Contains("GetAirportList"))) << "5.0 is not above 5";
    EXPECT_THAT(Draw(), Contains("GetAirportList"));
}

TEST_F(Render, NavaidSymbolsAndLabels) {
    host.answers.navaids = {MakeNavaid("VOR", 1, Home.latitude, Home.longitude + 0.5 * Arcsec, 113.9f),
                            MakeNavaid("NDB", 8, Home.latitude + 0.5 * Arcsec, Home.longitude, 350.0f)};
    host.answers.elapsedTime = 6;
    Start();
    Click(ZoomInKey);
    Click(VorsKey, 3); // VOR symbols with frequencies
    Click(NdbsKey, 2); // NDB symbols with idents
    const std::vector<std::string> calls = Draw();
    EXPECT_THAT(calls, IsSupersetOf({"DrawText FTTINY7.RAW 170 112 ffff00 N",
                                     "DrawText FTMICRO5.RAW 114 85 ffff00 113.90",
                                     "DrawText FTMICRO5.RAW 103 70 00fa00 NDB"}));
    EXPECT_TRUE(PixelsOf(Yellow).count({122, 73}));
    EXPECT_TRUE(PixelsOf(0x00FA00).count({108, 58}));

    Click(NdbsKey); // NDB frequencies
    EXPECT_THAT(Draw(), Contains("DrawText FTMICRO5.RAW 103 70 00fa00 350"));
}

TEST_F(Render, NdbNotDrawnWhileNdbsAreOffEvenWithVorsOn) {
    host.answers.navaids = {MakeNavaid("NDB", 8, Home.latitude + 0.5 * Arcsec, Home.longitude, 350.0f)};
    host.answers.elapsedTime = 6;
    Start();
    Click(ZoomInKey);
    Click(VorsKey, 2);
    Draw();
    EXPECT_THAT(PixelsOf(0x00FA00), IsEmpty());
    EXPECT_THAT(Texts(), Not(Contains(testing::HasSubstr("NDB"))));
}

// Nearest airport

TEST_F(Render, NearestAirportLine) {
    host.answers.nearestAirport = MakeAirport("LFPG", "", Home.latitude, Home.longitude);
    host.answers.magneticVariation = 10;
    host.answers.bearingDistance = [](const GeoPosition&, const GeoPosition&) {
        return PolarVector{0, 95 * Degree, 12.4 * FeetPerNm};
    };
    host.answers.elapsedTime = 3;
    Start();
    Click(NearestAirportKey);
    EXPECT_THAT(Draw(), IsSupersetOf({"DrawText FTTINY7.RAW 40 97 ffff00 A",
                                      "DrawText FTASCI10.RAW 64 91 ffff00  D 000 B 350"}))
        << "before the first query: no ident, a zero vector";
    EXPECT_THAT(Draw(), Contains("DrawText FTASCI10.RAW 64 91 ffff00 LFPG D 012 B 085"));
    EXPECT_EQ(host.CallsTo("FindNearestAirport").size(), 1u);
    EXPECT_EQ(gauge->surface.At(30, 92), DarkGreen);
}

// Flight plan

class FlightPlanRender : public Render {
protected:
    // Three waypoints due east along the parallel, half a degree apart.
    void StartWithPlan() {
        WritePlan(SituationFileText({{"START", Home},
                                     {"MID", {Home.latitude, Home.longitude + 0.5 * Arcsec, 0}},
                                     {"END", {Home.latitude, Home.longitude + 1.0 * Arcsec, 0}}}));
        host.answers.bearingDistance = [this](const GeoPosition&, const GeoPosition&) {
            return PolarVector{0, course * Degree, distance * FeetPerNm};
        };
        Start();
        Click(FlightPlanKey);
    }
    double course = 90;
    double distance = 30;
};

TEST_F(Render, NoPlanFileShowsNoFpl) {
    Start();
    Click(FlightPlanKey);
    EXPECT_THAT(Draw(), IsSupersetOf({"DrawText FTTINY7.RAW 40 72 ffff00 P",
                                      "DrawText FTASCI10.RAW 94 74 ffff00 NO FPL"}));
}

TEST_F(FlightPlanRender, LegReadOutAndLegsAfterTheirRebuild) {
    StartWithPlan();
    EXPECT_THAT(Draw(), Contains("DrawText FTTINY7.RAW 74 125 ffff00 FPL1 D 030 B 090"));
    EXPECT_THAT(PixelsOf(Grey), IsEmpty()) << "no legs before the first rebuild";
    host.answers.elapsedTime = 6;
    Draw(); // rebuild frame: no legs drawn
    EXPECT_THAT(PixelsOf(Grey), IsEmpty());
    host.answers.elapsedTime = 1;
    Draw();
    // 74 / 5.005 pixels per degree: the legs run east along row 74 to x 116 and 123, with markers.
    const std::set<Pixel> grey = PixelsOf(Grey);
    EXPECT_TRUE(grey.count({112, 74}) && grey.count({119, 74}));
    const std::set<Pixel> red = PixelsOf(DarkRed);
    for (Pixel p : {Pixel{107, 72}, Pixel{110, 75}, Pixel{114, 72}, Pixel{124, 75}})
        EXPECT_TRUE(red.count(p));
}

TEST_F(FlightPlanRender, SequencingAtTheClosestPointWithinFiveMiles) {
    StartWithPlan();
    Draw(); // reads the plan: every leg 30 NM
    // The waypoint whose read-out a frame shows, at the distance the host reports in it.
    const auto shownAt = [&](double nm) {
        distance = nm;
        for (const std::string& text : Draw())
            if (text.find(" 74 125 ") != std::string::npos) return text.substr(text.rfind("FPL"), 4);
        return std::string("none");
    };
    EXPECT_EQ(shownAt(4.0), "FPL1");
    EXPECT_EQ(shownAt(5.0), "FPL1");
    EXPECT_EQ(shownAt(4.8), "FPL1") << "growing to exactly 5 NM did not sequence";
    EXPECT_EQ(shownAt(4.8), "FPL1");
    EXPECT_THAT(host.CallsTo("PlaySoundFile"), IsEmpty()) << "an equal distance does not sequence";
    EXPECT_EQ(shownAt(4.9), "FPL1") << "the frame that sequences still shows the waypoint passed";
    EXPECT_THAT(host.CallsTo("PlaySoundFile"), ElementsAre("PlaySoundFile GPSPING.WAV"));
    // Regression: the next waypoint is judged on its own distances, so its first evaluation never
    // passes it, however the distance compares with the last one to the waypoint passed.
    EXPECT_EQ(shownAt(4.95), "FPL2");
    EXPECT_EQ(shownAt(4.96), "FPL2");
    EXPECT_EQ(shownAt(4.97), "none") << "past the last waypoint the read-out is gone";
}

TEST_F(FlightPlanRender, SecondPingOnlyOnceTheFirstHasEnded) {
    StartWithPlan();
    host.answers.soundActive = 1;
    for (double nm : {30.0, 4.0, 4.5, 4.0, 4.5}) {
        distance = nm;
        Draw();
    }
    EXPECT_THAT(host.CallsTo("IsSoundActive"), ElementsAre("IsSoundActive 1"));
    EXPECT_THAT(host.CallsTo("PlaySoundFile"), IsEmpty()) << "the first ping was still playing";
}

TEST_F(FlightPlanRender, PlanReadAgainIsFlownFromItsStart) {
    StartWithPlan();
    for (double nm : {30.0, 4.0, 4.5}) {
        distance = nm;
        Draw();
    }
    distance = 20;
    EXPECT_THAT(Draw(), Contains("DrawText FTTINY7.RAW 74 125 ffff00 FPL2 D 030 B 090"));
    gauge->Reset(); // marks the plan for reading again: legs now measure 20 NM
    EXPECT_THAT(Draw(), Contains("DrawText FTTINY7.RAW 74 125 ffff00 FPL1 D 020 B 090"));
}

TEST_F(FlightPlanRender, DisDtkPageAndItsNeedleLimits) {
    StartWithPlan();
    Click(FlightPlanKey); // DIS/DTK page
    struct Case {
        double course;
        const char* needle;
    };
    for (const Case& c :
         {Case{90, "DrawBitmap fleche.pbm 104 20 0"}, Case{100, "DrawBitmap fleche.pbm 124 20 0"},
          Case{130, "DrawBitmap fleche.pbm 134 20 0"}, Case{40, "DrawBitmap fleche.pbm 74 20 0"}}) {
        course = c.course;
        const std::vector<std::string> calls = Draw();
        EXPECT_THAT(
            calls,
            IsSupersetOf({"DrawText FTTINY7.RAW 170 12 ff00ff DIS", "DrawText FTTINY7.RAW 35 12 ff00ff DTK",
                          "DrawText FTTINY7.RAW 161 22 ff00ff   30.0",
                          "DrawText FTTINY7.RAW 35 22 ff00ff 090", "DrawBitmap mire.pbm 79 20 0", c.needle}));
    }
}

// Radio pointers

TEST_F(Render, VorPointerWithCourseLineReadOutAndPage) {
    host.answers.vorStation = MakeNavaid("ABC", 1, Home.latitude, Home.longitude + 4 * Arcsec, 112.5f);
    host.answers.magneticVariation = 2;
    host.answers.bearingDistance = [](const GeoPosition&, const GeoPosition&) {
        return PolarVector{0, 90 * Degree, 118 * FeetPerNm};
    };
    Start();
    Click(RadioPointersKey);
    Click(ZoomInKey);
    Click(VorsKey, 4); // through to the VOR DIS/DTK page
    const std::vector<std::string> calls = Draw();
    EXPECT_THAT(
        calls,
        IsSupersetOf({"DrawText FTTINY7.RAW 170 55 ffff00 D",
                      "DrawText FTTINY7.RAW 37 11 ffff00 112.50 B 088 D 118",
                      "DrawText FTTINY7.RAW 170 100 ffff00 DIS", "DrawText FTTINY7.RAW 161 110 ffff00  118.0",
                      "DrawText FTTINY7.RAW 35 110 ffff00 088", "DrawBitmap mire_vor.pbm 79 108 0",
                      "DrawBitmap fleche_vor.pbm 104 108 0"}));
    // The course runs from the station, four degrees east, back to the aircraft: row 74, cut at x 208.
    const std::set<Pixel> yellow = PixelsOf(Yellow);
    EXPECT_TRUE(yellow.count({109, 74}) && yellow.count({208, 74}));
    EXPECT_FALSE(yellow.count({209, 74}));
}

TEST_F(Render, BothRadioPagesTheNdbPageDrawnLast) {
    host.answers.vorStation = MakeNavaid("ABC", 1, Home.latitude, Home.longitude + 0.2 * Arcsec, 112.5f);
    host.answers.ndbStation = MakeNavaid("NB", 8, Home.latitude + 0.2 * Arcsec, Home.longitude, 375.0f);
    Start();
    Click(RadioPointersKey);
    Click(ZoomInKey);
    Click(VorsKey, 4);
    Click(NdbsKey, 4);
    const std::vector<std::string> pages = [&] {
        std::vector<std::string> found;
        for (const std::string& call : Draw())
            if (call.find(" 170 100 ") != std::string::npos) found.push_back(call);
        return found;
    }();
    EXPECT_THAT(pages, ElementsAre("DrawText FTTINY7.RAW 170 100 ffff00 DIS",
                                   "DrawText FTTINY7.RAW 170 100 00fa00 DIS"));
    EXPECT_THAT(Texts(), Contains(testing::StartsWith("DrawText FTTINY7.RAW 112 11 ffff00 375.00 B ")));
}

TEST_F(Render, CourseOriginMovesWhenThePageIsSwitchedOnAgain) {
    host.answers.vorStation = MakeNavaid("ABC", 1, Home.latitude, Home.longitude + 0.5 * Arcsec, 112.5f);
    Start();
    Click(RadioPointersKey);
    Draw();
    host.answers.position = {Home.latitude + 0.5 * Arcsec, Home.longitude, 0};
    Draw();
    // The course still starts where the page was switched on: half a degree south of the aircraft.
    EXPECT_TRUE(PixelsOf(Yellow).count({109, 81}));
    Click(RadioPointersKey, 2);
    Draw();
    EXPECT_FALSE(PixelsOf(Yellow).count({109, 81}));
    EXPECT_TRUE(PixelsOf(Yellow).count({109, 74}));
}

} // namespace
