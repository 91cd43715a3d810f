// Answers a host should never give, and the instrument staying whole through them: it draws on once
// the host answers sensibly again, and never writes through a null pointer the host handed it.
#include "render_fixture.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// How often each refreshed query was made over some frames.
struct Refreshes {
    size_t airportLists = 0, navaidLists = 0, nearestAirports = 0, framesDrawn = 0;
};

class HostAnswersTest : public Render {
protected:
    // Every layer, page and read-out on, at a zoomed-in range.
    void SwitchEverythingOn() {
        for (const ZonePoint& zone : {CoastlinesKey, ZoomInKey, AirportsKey, VorsKey, NdbsKey,
                                      RadioPointersKey, FlightPlanKey, NearestAirportKey})
            Click(zone);
    }
    Refreshes DrawCounting(int frames) {
        Refreshes counted;
        const int32_t drawnBefore = host.framesDrawn;
        for (int i = 0; i < frames; ++i) {
            Draw();
            counted.airportLists += host.CallsTo("GetAirportList").size();
            counted.navaidLists += host.CallsTo("GetNavaidList").size();
            counted.nearestAirports += host.CallsTo("FindNearestAirport").size();
        }
        counted.framesDrawn = size_t(host.framesDrawn - drawnBefore);
        return counted;
    }
};

TEST_F(HostAnswersTest, RecoversFromHostileAnswers) {
    WriteCoastlines(MapFileText(1, 30, {{{19.5, 10}, {20.5, 10}}}));
    WritePlan(SituationFileText({{"START", Home}, {"END", {Home.latitude, Home.longitude + 3600, 0}}}));
    host.answers.airports = {MakeAirport("LFPG", "", Home.latitude, Home.longitude + 1800)};
    host.answers.navaids = {MakeNavaid("VOR", 1, Home.latitude, Home.longitude + 1800, 113.9f)};
    host.answers.vorStation = host.answers.navaids[0];
    host.answers.nearestAirport = host.answers.airports[0];
    const HostAnswers sensible = host.answers;
    const struct {
        const char* what;
        std::function<void(HostAnswers&)> spoil;
    } cases[] = {
        {"NaN frame time", [](HostAnswers& a) { a.elapsedTime = NaN; }},
        {"infinite frame time", [](HostAnswers& a) { a.elapsedTime = Infinity; }},
        {"negative infinite frame time", [](HostAnswers& a) { a.elapsedTime = -Infinity; }},
        {"negative frame time", [](HostAnswers& a) { a.elapsedTime = -7; }},
        {"NaN position",
         [](HostAnswers& a) {
             a.position = {NaN, NaN, NaN};
         }},
        {"infinite position",
         [](HostAnswers& a) {
             a.position = {Infinity, -Infinity, Infinity};
         }},
        {"far beyond the world",
         [](HostAnswers& a) {
             a.position = {1e300, -1e300, 0};
         }},
        {"NaN status value and variation",
         [](HostAnswers& a) {
             a.statusValue = float(NaN);
             a.magneticVariation = float(NaN);
         }},
        {"NaN bearings and distances",
         [](HostAnswers& a) {
             a.bearingDistance = [](const GeoPosition&, const GeoPosition&) {
                 return PolarVector{NaN, NaN, NaN};
             };
         }},
        {"NaN station positions",
         [](HostAnswers& a) {
             a.vorStation->position = {NaN, NaN, NaN};
             a.navaids[0].position = {NaN, Infinity, 0};
             a.airports[0].position = {-Infinity, NaN, 0};
         }},
    };
    host.answers.elapsedTime = 1.0;
    Start();
    SwitchEverythingOn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(host.answers);
        EXPECT_EQ(DrawCounting(12).framesDrawn, 12u);
        host.answers = sensible;
        // Each refreshed query is due within six frames of one time unit.
        const Refreshes after = DrawCounting(12);
        EXPECT_EQ(after.framesDrawn, 12u);
        EXPECT_GE(after.airportLists, 1u);
        EXPECT_GE(after.navaidLists, 1u);
        EXPECT_GE(after.nearestAirports, 1u);
        EXPECT_THAT(Texts(), Contains("DrawText FTTINY7.RAW 39 125 ffff00 R 075 NM"));
    }
}

// A host out of memory (or without an instance record) gets an instance that is never drawn.
TEST_F(HostAnswersTest, NoInstanceBlockLeavesTheInstanceUndrawn) {
    for (const bool instanceAvailable : {true, false}) {
        SCOPED_TRACE(instanceAvailable ? "AllocMemory answers null" : "GetInstanceRecord answers null");
        host.answers.memoryAvailable = false;
        host.answers.instanceAvailable = instanceAvailable;
        gauge.emplace(host, VEMI415_LIBRARY);
        gauge->InitPrivate(7);
        gauge->Init();
        gauge->Create();
        EXPECT_EQ(gauge->Block(), nullptr);
        EXPECT_EQ(gauge->Message(), 0);
        gauge->Reset();
        EXPECT_THAT(Draw(3), IsEmpty());
        EXPECT_EQ(host.framesDrawn, 0);
        gauge->Destroy();
        EXPECT_THAT(host.CallsTo("FreeMemory"), IsEmpty());
        gauge->Kill();
        gauge.reset();
    }
}

// At 60 frames a second the navaid list and the nearest airport each pass 5.0 on their own.
TEST_F(HostAnswersTest, NavaidsAndTheNearestAirportRefreshApartAtSixtyFramesASecond) {
    host.answers.navaids = {MakeNavaid("VOR", 1, Home.latitude, Home.longitude + 1800, 113.9f)};
    host.answers.nearestAirport = MakeAirport("LFPG", "", Home.latitude, Home.longitude);
    host.answers.elapsedTime = 1.0 / 60;
    Start();
    Click(ZoomInKey);
    Click(VorsKey);
    Click(NearestAirportKey);
    const Refreshes counted = DrawCounting(20 * 60);
    // 20 time units: a refresh each time the sum passes 5.0, about every 300 frames.
    EXPECT_GE(counted.navaidLists, 3u);
    EXPECT_GE(counted.nearestAirports, 3u);
}

} // namespace
