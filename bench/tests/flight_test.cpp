// Real flights through the bench host and the instrument library, checked as a pilot would check
// them: the leg read-outs and arrival sounds, the nearest airport, the VOR read-out's bearing, the
// navaid boxes on the map, and the same picture for both forms of longitude. Each test flies once in
// a process of its own (the instrument keeps process-wide state from load to unload).
#include "run/run.h"
#include "scenario/scenario.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The navdata is loaded on the first call and then kept for the life of the process. The flights
// are run on this world and the tests take their expected values from it too, so both sides work
// from one set of records.
const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

// What a test keeps of a run. The frame is filled by the callback in Fly, so it stays empty when
// the run never reaches the scenario's last frame.
struct Flight {
    RunResult result;
    std::vector<uint32_t> lastFrame; // width x height, row after row
    // The row length is fixed at 220 and nothing is checked, so the surface must be that wide and
    // the point inside it: At(100, 6) reads element 6 * 220 + 100 = 1420.
    uint32_t At(int32_t x, int32_t y) const { return lastFrame[size_t(y) * 220 + size_t(x)]; }
};

// Runs one scenario from its JSON text and returns the result with the last picture. The checks
// every flight must meet are made here as EXPECTs, so a failure is recorded and the calling test
// still gets its flight.
Flight Fly(const std::string& json, const std::string& assetDirectory = VEMI_SOURCE_DIR "/assets") {
    const Scenario scenario = ParseScenario(json, "test scenario");
    RunOptions options;
    options.libraryPath = VEMI415_LIBRARY;
    options.assetDirectory = assetDirectory;
    // The process id keeps tests that run at the same time in processes of their own out of each
    // other's run folder.
    options.runDirectory =
        (fs::temp_directory_path() / ("vemi-bench-test-" + std::to_string(::getpid()))).string();
    options.coastFile = VEMI_SOURCE_DIR "/bench/data/coast_west_norway.dat";
    options.riverFile = VEMI_SOURCE_DIR "/bench/data/rivers_west_norway.dat";
    options.stride = 224; // a stride wider than the surface, as a host may have
    options.quiet = true;
    Flight flight;
    // A recorded flight is replayed, as vemi-bench does.
    const std::unique_ptr<SimulatorFollower> replay =
        scenario.recorded ? std::make_unique<SimulatorFollower>(*scenario.recorded, "the recording")
                          : nullptr;
    // The follower is lent as a plain pointer, null when the scenario holds no recording; both it
    // and the scenario it was built from outlive the call.
    flight.result = RunScenario(
        scenario, RealWorld(), options,
        [&](long frame, const Surface& surface) {
            // Frames count from 0, so a scenario of 40 frames is copied at frame 39. The pixels
            // are copied inside the callback, width by width, so the stride's padding does not
            // reach lastFrame.
            if (frame + 1 != scenario.frames) return;
            flight.lastFrame.clear();
            for (int32_t y = 0; y < surface.height; ++y)
                for (int32_t x = 0; x < surface.width; ++x)
                    flight.lastFrame.push_back(surface.At(x, y));
        },
        replay.get());
    fs::remove_all(options.runDirectory);
    EXPECT_EQ(flight.result.unexpectedSlotCalls, 0);
    EXPECT_EQ(flight.result.listsNotReleased, 0u);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(flight.result.faults.empty()) << flight.result.faults.front();
    return flight;
}

// Finds a read-out by the exact place it was drawn at, the first match if there are several, or
// null. The pointer leads into the result, so the Flight must outlive it.
const TextDrawn* TextAt(const RunResult& result, int32_t x, int32_t y) {
    for (const TextDrawn& text : result.lastFrameTexts)
        if (text.x == x && text.y == y) return &text;
    return nullptr;
}

// Writes a place as the JSON object a scenario takes, such as {"lat": 60.390000, "lon": 5.320000}.
// Six decimals keep it within about a tenth of a metre.
std::string Degrees(LatLon place) {
    char text[96];
    std::snprintf(text, sizeof text, "{\"lat\": %.6f, \"lon\": %.6f}", place.latitudeDeg, place.longitudeDeg);
    return text;
}

// 7000 frames at 10 a second are 700 seconds, about 58 nautical miles at 300 knots. The point
// given only by coordinates is reported as WPT2, its index in the plan counted from 0.
TEST(Flight, LegReadOutsStepWithOneArrivalSoundPerWaypoint) {
    const Flight flight = Fly(R"({"start": {"airport": "ENBR"}, "speed_kt": 300, "fps": 10, "frames": 7000,
        "plan": ["ENBR", "ASK", {"lat": 60.2, "lon": 5.0}, "BTA", "ENSO"],
        "clicks": [{"frame": 0, "zone": "flight-plan"}]})");
    const RunResult& r = flight.result;
    ASSERT_EQ(r.waypointsPassed,
              (std::vector<std::string>{"ASK", "WPT2", "BTA", "ENSO"})); // ENBR is the start
    // Five points make four legs, so four read-outs; the prefix test below wants them numbered
    // from 1, "FPL1 D " first.
    ASSERT_EQ(r.legReadouts.size(), 4u);
    for (size_t i = 0; i < r.legReadouts.size(); ++i)
        EXPECT_EQ(r.legReadouts[i].rfind("FPL" + std::to_string(i + 1) + " D ", 0), 0u) << r.legReadouts[i];
    ASSERT_EQ(r.sounds.size(), 4u);
    for (const SoundPlayed& sound : r.sounds)
        EXPECT_EQ(sound.name, "GPSPING.WAV");
    // Each sound comes with the step to the next read-out: FPL2 appears after the first one, and so on.
    long previous = -1;
    for (const SoundPlayed& sound : r.sounds) {
        // Strictly later, so two sounds in one frame fail; starting from -1 lets the first come at
        // frame 0.
        EXPECT_GT(sound.frame, previous);
        previous = sound.frame;
    }
    EXPECT_EQ(TextAt(r, 74, 125), nullptr); // past the last waypoint the read-out is gone
}

struct Place {
    const char* name;
    LatLon position;
    bool signedLongitudes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Place;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Place& place, std::ostream* out) {
    *out << place.name;
}

class NearestAirport : public testing::TestWithParam<Place> {};

TEST_P(NearestAirport, ReadOutShowsTheWorldsNearestAirport) {
    const Place& place = GetParam();
    const Flight flight =
        Fly(std::string(R"({"placed": true, "fps": 20, "frames": 120, "signed_longitudes": )") +
            (place.signedLongitudes ? "true" : "false") + ", \"start\": " + Degrees(place.position) +
            R"(, "clicks": [{"frame": 0, "zone": "nearest-airport"}]})");
    const TextDrawn* line = TextAt(flight.result, 64, 91);
    ASSERT_NE(line, nullptr);
    const std::optional<size_t> nearest = RealWorld().NearestAirport(place.position);
    ASSERT_TRUE(nearest);
    // The identifier is the text up to the first space. The expected one comes from the world's
    // own search at the start position.
    EXPECT_EQ(line->text.substr(0, line->text.find(' ')), RealWorld().Record(*nearest).ident) << line->text;
    EXPECT_EQ(line->font, "FTASCI10.RAW");
}

// London is flown in both forms: -0.12 degrees is -432 arc-seconds or 1295568. At -179.9 degrees
// an airport at 179.9 is 0.2 degrees away, though plain subtraction gives 359.8.
INSTANTIATE_TEST_SUITE_P(Places, NearestAirport,
                         testing::Values(Place{"Bergen", {60.39, 5.32}, false},
                                         Place{"London", {51.5, -0.12}, false},
                                         Place{"LondonSigned", {51.5, -0.12}, true},
                                         Place{"Kansas", {38.5, -98.0}, false},
                                         Place{"FijiWestOfTheAntimeridian", {-17.75, -179.9}, false},
                                         Place{"MidPacific", {0.0, -160.0}, true}));

struct VorCase {
    const char* name;
    LatLon position;
    double navMhz;
};
void PrintTo(const VorCase& c, std::ostream* out) {
    *out << c.name;
}

class VorReadOut : public testing::TestWithParam<VorCase> {};

TEST_P(VorReadOut, BearingIsTheGeodesicOneWithinADegree) {
    const VorCase& c = GetParam();
    char json[512];
    std::snprintf(json, sizeof json,
                  R"({"placed": true, "fps": 20, "frames": 30, "start": %s, "nav_mhz": %.2f,
                     "clicks": [{"frame": 0, "zone": "radio-pointers"}]})",
                  Degrees(c.position).c_str(), c.navMhz);
    const Flight flight = Fly(json);
    const TextDrawn* readOut = TextAt(flight.result, 37, 11);
    ASSERT_NE(readOut, nullptr);
    double frequency = 0, bearing = 0, distance = 0;
    // All three numbers must be read, with the letters B and D between them; otherwise the
    // comparisons below would use the zeros set above.
    ASSERT_EQ(std::sscanf(readOut->text.c_str(), "%lf B %lf D %lf", &frequency, &bearing, &distance), 3)
        << readOut->text;
    const std::optional<size_t> station = RealWorld().ReceivedStation(NavKind::Vor, c.navMhz, c.position);
    ASSERT_TRUE(station);
    const NavRecord& vor = RealWorld().Record(*station);
    // The aircraft comes first, so the bearing is the one from the aircraft to the station.
    const BearingDistance geodesic = Inverse(c.position, {vor.latitudeDeg, vor.longitudeDeg});
    // Variation counts east as positive: a true bearing of 10 with 15 east gives -5, which is
    // normalised to 355.
    const double magnetic = Normalised360(geodesic.bearingDeg - RealWorld().MagneticVariation(c.position));
    EXPECT_NEAR(frequency, c.navMhz, 0.005);
    // The difference is taken round the circle, so 359.6 against 0.3 is 0.7 of a degree and not
    // 359.3.
    EXPECT_LE(std::abs(AngleDifference(bearing - magnetic)), 1.0) << readOut->text << " vs " << magnetic;
    // The instrument counts 6070 feet to the mile.
    EXPECT_NEAR(distance, geodesic.distanceM / 0.3048 / 6070.0, 0.51) << readOut->text;
}

// Stations with east and with west variation are both needed: with 15 degrees of variation, a
// wrong sign would put the bearing 30 degrees off.
INSTANTIATE_TEST_SUITE_P(Stations, VorReadOut,
                         testing::Values(VorCase{"FleslandFromTheNorth", {60.8, 5.1}, 115.55},
                                         VorCase{"SeattleEastVariation", {47.9, -122.0}, 116.80},
                                         VorCase{"BostonWestVariation", {42.1, -71.4}, 112.70},
                                         VorCase{"KeflavikFarWest", {64.5, -21.0}, 112.00}));

TEST(Flight, NavaidBoxesStandWhereTheNavdataPutsThem) {
    const LatLon aircraft{60.9, 5.4};
    const Flight flight =
        Fly("{\"placed\": true, \"fps\": 20, \"frames\": 140, \"start\": " + Degrees(aircraft) +
            R"(, "clicks": [{"frame": 0, "zone": "zoom-in"}, {"frame": 1, "zone": "zoom-in"},
                                  {"frame": 2, "zone": "vors"}, {"frame": 3, "zone": "ndbs"}]})");
    // The instrument's projection: a plain latitude/longitude grid at 74 pixels per range (1.25 degrees).
    const double pixelsPerDegree = 74.0 / (1.25 + double(0.005f));
    // A navaid's mark: the one-pixel outline of a 3 by 3 square, held by its top left corner.
    struct Box {
        int32_t left, top;
        uint32_t colour;
    };
    std::vector<Box> expected;
    const std::vector<size_t> navaids = RealWorld().NavaidsWithin(aircraft, World::ListRadiusNm);
    // Only the first 128 navaids, in the order the world lists them, are expected on the map.
    for (size_t i = 0; i < std::min<size_t>(navaids.size(), 128); ++i) {
        const NavRecord& r = RealWorld().Record(navaids[i]);
        const double east = AngleDifference(r.longitudeDeg - aircraft.longitudeDeg);
        const double south = aircraft.latitudeDeg - r.latitudeDeg;
        // The aircraft stands at pixel 109, 74, and the corner is one pixel up and left of the
        // navaid. One 0.5 degrees east and 0.25 north falls at 138, 59 after truncation, so its
        // box starts at 137, 58.
        const int32_t left = int32_t(pixelsPerDegree * east + 109) - 1,
                      top = int32_t(pixelsPerDegree * south + 74) - 1;
        // Only boxes wholly inside columns 21 to 179 and rows 21 to 127 are expected. The search
        // for stray boxes below covers the same corners, so the two sets of limits must change
        // together.
        if (left > 20 && left + 2 < 180 && top > 20 && top + 2 < 128)
            expected.push_back({left, top, r.kind == NavKind::Vor ? 0xFFFF00u : 0x00FA00u});
    }
    ASSERT_GE(expected.size(), 8u);
    // Compares the eight border pixels and leaves the centre out.
    auto outlined = [&](int32_t left, int32_t top, uint32_t colour) {
        for (int32_t dy = 0; dy < 3; ++dy)
            for (int32_t dx = 0; dx < 3; ++dx)
                if ((dx != 1 || dy != 1) && flight.At(left + dx, top + dy) != colour) return false;
        return true;
    };
    // Every box clear of its neighbours and of the aircraft symbol is drawn in full in its colour ...
    size_t checked = 0;
    for (const Box& box : expected) {
        // Corners less than 4 pixels apart both ways mean boxes that overlap or touch, where one
        // may paint over the other. Boxes are told apart by address, so two navaids on the same
        // pixel count as crowded.
        const bool crowded = std::any_of(expected.begin(), expected.end(), [&](const Box& other) {
            return &other != &box && std::abs(other.left - box.left) < 4 && std::abs(other.top - box.top) < 4;
        });
        // True when any part of the box falls in the 21 by 21 square around the aircraft's pixel.
        const bool underSymbol = box.left + 2 >= 99 && box.left <= 119 && box.top + 2 >= 64 && box.top <= 84;
        if (crowded || underSymbol) continue;
        EXPECT_TRUE(outlined(box.left, box.top, box.colour)) << "box at " << box.left << ", " << box.top;
        ++checked;
    }
    // Keeps the test from passing because nearly every box was skipped.
    EXPECT_GE(checked, 6u);
    // ... and no box stands anywhere else.
    for (int32_t top = 21; top < 126; ++top)
        for (int32_t left = 21; left < 178; ++left)
            for (const uint32_t colour : {0xFFFF00u, 0x00FA00u})
                if (outlined(left, top, colour) && flight.At(left + 1, top + 1) == 0) {
                    // The list still holds the crowded and covered boxes, so these are not
                    // reported as strays when they do show.
                    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                            [&](const Box& box) {
                                                return box.left == left && box.top == top &&
                                                       box.colour == colour;
                                            }))
                        << "unexpected box at " << left << ", " << top;
                }
}

TEST(Flight, BothLongitudeFormsDrawTheSameFrames) {
    // West of Greenwich, where the two forms differ: 0..1296000 against negative arc-seconds.
    const std::string scenario = R"("start": {"lat": 51.4, "lon": -0.6}, "heading_deg": 70, "speed_kt": 200,
        "plan": [{"lat": 51.4, "lon": -0.6}, "LON", "BIG", {"lat": 51.3, "lon": 0.4}], "nav_mhz": 113.60, "adf_khz": 338.0,
        "fps": 20, "frames": 400, "clicks": [{"frame": 0, "zone": "coastlines"}, {"frame": 1, "zone": "zoom-in"},
        {"frame": 2, "zone": "airports"}, {"frame": 3, "zone": "airports"}, {"frame": 4, "zone": "vors"},
        {"frame": 5, "zone": "ndbs"}, {"frame": 6, "zone": "flight-plan"}, {"frame": 7, "zone": "flight-plan"},
        {"frame": 8, "zone": "radio-pointers"}, {"frame": 9, "zone": "nearest-airport"}]})";
    const Flight positive = Fly("{\"signed_longitudes\": false, " + scenario);
    const Flight negative = Fly("{\"signed_longitudes\": true, " + scenario);
    ASSERT_EQ(positive.lastFrame.size(), negative.lastFrame.size());
    // Compared as one truth value, so a failure does not print the pixels.
    EXPECT_TRUE(positive.lastFrame == negative.lastFrame);
    ASSERT_EQ(positive.result.lastFrameTexts.size(), negative.result.lastFrameTexts.size());
    for (size_t i = 0; i < positive.result.lastFrameTexts.size(); ++i)
        EXPECT_EQ(positive.result.lastFrameTexts[i].text, negative.result.lastFrameTexts[i].text);
    // Shows that the flight plan was really being flown, so the two runs do not agree merely by
    // leaving it out.
    EXPECT_GE(positive.result.legReadouts.size(), 1u);
}

TEST(Flight, MissingFontsAndBitmapsLeaveTheirDrawingOutAndTheFrameGoesOn) {
    // A folder with nothing in it stands in for the assets; it is this process's own and is
    // removed after the flight.
    const fs::path empty = fs::temp_directory_path() / ("vemi-bench-no-assets-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    const Flight flight =
        Fly(R"({"start": {"airport": "ENBR"}, "fps": 20, "frames": 40, "plan": ["ENBR", "VOO"],
        "clicks": [{"frame": 0, "zone": "coastlines"}, {"frame": 1, "zone": "flight-plan"}]})",
            empty.string());
    fs::remove_all(empty);
    EXPECT_EQ(flight.result.framesDrawn, 40);
    // The list holds the texts the instrument asked for, so the read-out is there even though no
    // font could draw it.
    ASSERT_NE(TextAt(flight.result, 74, 125), nullptr); // the instrument still asked for its read-out
    // Without the bezel the frame keeps what the instrument painted itself: the top band, black elsewhere.
    EXPECT_EQ(flight.At(100, 6), 0x002864u);
    EXPECT_EQ(flight.At(2, 2), 0u);
}

// Ten seconds followed from a real FlightGear over Oahu on its route PHNL HNL MYPT CKH PHOG, recorded by
// `vemi-bench fly --follow --record`; the live run ended at 21.325247 -157.8430117 with that route as
// its plan. Replayed without FlightGear, the run ends there, with the same plan and clicks.
TEST(Flight, ARecordedFlightReplaysWhereTheLiveRunWas) {
    std::ifstream file(VEMI_SOURCE_DIR "/bench/tests/cases/recorded-oahu.json");
    // The braces build the string from the whole file. The recording travels inside the scenario,
    // which is what makes Fly create the follower that replays it.
    const Flight flight = Fly({std::istreambuf_iterator<char>(file), {}});
    // A hundredth of a degree of latitude is about 1.1 km.
    EXPECT_NEAR(flight.result.position.latitudeDeg, 21.325247, 0.01);
    EXPECT_NEAR(flight.result.position.longitudeDeg, -157.8430117, 0.01);
    std::string plan;
    for (const Waypoint& waypoint : flight.result.plan)
        plan += waypoint.name + " ";
    // Each name is followed by a space, the last one too.
    EXPECT_EQ(plan, "PHNL HNL MYPT CKH PHOG ");
    EXPECT_EQ(flight.result.planSource, "from FlightGear's route");
    EXPECT_EQ(flight.result.clicks.size(), 13u);
    // The tolerance above hides how close the replay came, so the larger of the two differences is
    // printed for the reader of the log.
    std::fprintf(stderr, "replay ends %.7f degrees from the live run's end\n",
                 std::max(std::abs(flight.result.position.latitudeDeg - 21.325247),
                          std::abs(flight.result.position.longitudeDeg - -157.8430117)));
}

} // namespace
