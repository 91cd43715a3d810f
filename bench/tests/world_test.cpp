// The world over the committed navdata extract: the spatial index against a full scan, radios,
// magnetic variation against the navdata's own values, the readers' error messages, the aircraft.
#include "navdata.h"
#include "world/aircraft.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

std::string WriteTemporary(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::vector<LatLon> SamplePlaces(size_t count) {
    std::mt19937 random(415);
    std::uniform_real_distribution<double> latitude(-80, 80), longitude(-180, 180);
    std::vector<LatLon> places = {{60.39, 5.32},   {51.5, -0.12}, {40.7, -74.0},
                                  {-33.9, 151.2},  {0.0, -160.0}, {-17.8, 178.2},
                                  {-17.8, -179.9}, {89.0, 0.0},   {-89.0, 40.0}};
    while (places.size() < count)
        places.push_back({latitude(random), longitude(random)});
    return places;
}

TEST(World, HoldsEveryAirportOfTheNavdata) {
    EXPECT_EQ(RealWorld().AirportCount(), 34074u);
}

TEST(World, NearestAirportIsTheOneAFullScanFinds) {
    const World& world = RealWorld();
    for (const LatLon place : SamplePlaces(300)) {
        double best = 1e9;
        for (const NavRecord& record : world.Records())
            if (record.kind == NavKind::Airport)
                best = std::min(best, SphericalDistanceNm(place, {record.latitudeDeg, record.longitudeDeg}));
        const std::optional<size_t> nearest = world.NearestAirport(place);
        ASSERT_TRUE(nearest);
        const NavRecord& found = world.Record(*nearest);
        EXPECT_DOUBLE_EQ(SphericalDistanceNm(place, {found.latitudeDeg, found.longitudeDeg}), best)
            << place.latitudeDeg << " " << place.longitudeDeg;
    }
}

TEST(World, ListsHoldEverythingWithinTheRadiusNearestFirst) {
    const World& world = RealWorld();
    for (const LatLon place : SamplePlaces(40)) {
        size_t airports = 0, navaids = 0;
        for (const NavRecord& record : world.Records()) {
            const bool within =
                SphericalDistanceNm(place, {record.latitudeDeg, record.longitudeDeg}) <= World::ListRadiusNm;
            (record.kind == NavKind::Airport ? airports : navaids) += within ? 1 : 0;
        }
        for (const auto& list : {world.AirportsWithin(place, World::ListRadiusNm),
                                 world.NavaidsWithin(place, World::ListRadiusNm)}) {
            double previous = 0;
            for (const size_t index : list) {
                const double distance = SphericalDistanceNm(
                    place, {world.Record(index).latitudeDeg, world.Record(index).longitudeDeg});
                EXPECT_LE(previous, distance);
                previous = distance;
            }
        }
        EXPECT_EQ(world.AirportsWithin(place, World::ListRadiusNm).size(), airports);
        EXPECT_EQ(world.NavaidsWithin(place, World::ListRadiusNm).size(), navaids);
    }
}

// Stations' own slaved variation, as nav.dat gives it: east positive, so Seattle east and Boston west.
struct VariationCase {
    const char* station;
    LatLon position;
    double variation;
};
void PrintTo(const VariationCase& c, std::ostream* out) {
    *out << c.station;
}
class MagneticVariation : public testing::TestWithParam<VariationCase> {};

TEST_P(MagneticVariation, IsTheNavdataValueAtTheStationWithItsSign) {
    const VariationCase& c = GetParam();
    const World& world = RealWorld();
    const std::optional<size_t> station = world.FindIdent(c.station, c.position);
    ASSERT_TRUE(station);
    EXPECT_EQ(world.Record(*station).variationDeg, c.variation);
    EXPECT_DOUBLE_EQ(world.MagneticVariation(c.position), c.variation);
    // A few miles off, the neighbours' values barely move it and never flip its sign.
    const LatLon near{c.position.latitudeDeg + 0.05, c.position.longitudeDeg + 0.05};
    EXPECT_NEAR(world.MagneticVariation(near), c.variation, 2.0);
}

INSTANTIATE_TEST_SUITE_P(KnownPlaces, MagneticVariation,
                         testing::Values(VariationCase{"SEA", {47.435361, -122.309611}, 19.0},
                                         VariationCase{"BOS", {42.357444, -70.989556}, -16.0},
                                         VariationCase{"FLS", {60.311261, 5.212194}, -3.0},
                                         VariationCase{"KEF", {63.986806, -22.6145}, -16.0}));

TEST(World, BetweenStationsTheVariationLiesWithinTheirValues) {
    // Between Seattle (19 E) and the stations around it all values are east.
    EXPECT_GT(RealWorld().MagneticVariation({47.6, -122.3}), 15.0);
    EXPECT_LT(RealWorld().MagneticVariation({42.36, -71.06}), -12.0); // downtown Boston
}

TEST(World, RadioReceivesTheTunedStationWithinItsRangeOnly) {
    const World& world = RealWorld();
    const std::optional<size_t> fls = world.ReceivedStation(NavKind::Vor, 115.55, {60.39, 5.32});
    ASSERT_TRUE(fls);
    EXPECT_EQ(world.Record(*fls).ident, "FLS");
    EXPECT_FALSE(world.ReceivedStation(NavKind::Vor, 115.56, {60.39, 5.32})); // nothing there
    const std::optional<size_t> askoy = world.ReceivedStation(NavKind::Ndb, 360.0, {60.39, 5.32});
    ASSERT_TRUE(askoy);
    EXPECT_EQ(world.Record(*askoy).ident, "ASK");
    // Far out in the Norwegian Sea no station on 115.55 reaches.
    EXPECT_FALSE(world.ReceivedStation(NavKind::Vor, 115.55, {66.0, -2.0}));
    // Wherever one is received, it is the nearest of those in range on that frequency.
    for (const LatLon place : SamplePlaces(200)) {
        const std::optional<size_t> station = world.ReceivedStation(NavKind::Ndb, 350.0, place);
        double best = 1e9;
        for (const NavRecord& r : world.Records()) {
            const double d = SphericalDistanceNm(place, {r.latitudeDeg, r.longitudeDeg});
            if (r.kind == NavKind::Ndb && std::lround(r.frequency * 2) == 700 && d <= r.rangeNm)
                best = std::min(best, d);
        }
        ASSERT_EQ(station.has_value(), best < 1e9);
        if (station) {
            const NavRecord& found = world.Record(*station);
            EXPECT_DOUBLE_EQ(SphericalDistanceNm(place, {found.latitudeDeg, found.longitudeDeg}), best);
        }
    }
}

TEST(Navdata, ExtractRoundTripsCompressedAndPlain) {
    const std::vector<NavRecord> records = {
        {NavKind::Airport, "ENBR", "Bergen Lufthavn Flesland", 60.293388, 5.21814, 165, 0, 0, 0},
        {NavKind::Vor, "FLS", "FLESLAND VOR-DME", 60.311261, 5.212194, 213, 115.55, 130, -3},
        {NavKind::Ndb, "ASK", "ASKOY NDB", 60.421997, 5.180253, 187, 360, 50, 0},
    };
    for (const char* name : {"extract.txt.gz", "extract.txt"}) {
        const std::string path = WriteTemporary(name, "");
        WriteNavExtract(path, {"a comment"}, records);
        const std::vector<NavRecord> read = ReadNavExtract(path);
        ASSERT_EQ(read.size(), records.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].kind, records[i].kind);
            EXPECT_EQ(read[i].ident, records[i].ident);
            EXPECT_EQ(read[i].name, records[i].name);
            EXPECT_NEAR(read[i].latitudeDeg, records[i].latitudeDeg, 1e-6);
            EXPECT_NEAR(read[i].longitudeDeg, records[i].longitudeDeg, 1e-6);
            EXPECT_EQ(read[i].frequency, records[i].frequency);
            EXPECT_EQ(read[i].variationDeg, records[i].variationDeg);
        }
        std::filesystem::remove(path);
    }
}

TEST(Navdata, BrokenExtractNamesFileAndLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"A ENBR 60.2 5.2 165 0 0 0.0 Bergen\nX FOO 1 2 3 4 5 6 x\n", ":2: unknown kind"},
        {"V FLS 60.3\n", ":1: bad longitude"},
        {"V FLS 60.3 5.2 213 abc 130 -3 FLESLAND\n", ":1: bad frequency"},
        {"# comment\nA ENBR 95.0 5.2 165 0 0 0 Bergen\n", ":2: latitude out of"},
        {"N TOOLONGID 60 5 0 360 50 0 x\n", ":1: ident too long"},
        {"N ASK 60 5 0 0 50 0 x\n", ":1: a navaid needs a positive frequency"},
        {"V FLS 60 5 0 115.55 130 nan x\n", ":1: bad variation"},
    };
    for (const auto& [text, message] : cases) {
        const std::string path = WriteTemporary("broken", text);
        try {
            ReadNavExtract(path);
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path + message), std::string::npos) << error.what();
        }
        std::filesystem::remove(path);
    }
    EXPECT_THROW(ReadNavExtract("/nonexistent/navdata.txt.gz"), std::runtime_error);
}

TEST(Aircraft, HoldsAHeadingAlongAGreatCircle) {
    Aircraft aircraft = Aircraft::Heading({{60.0, 5.0}, 0.0, 120.0, 3000});
    for (int i = 0; i < 3600; ++i)
        aircraft.Advance(1.0);
    // 120 NM north is very nearly two degrees of latitude.
    EXPECT_NEAR(aircraft.State().position.latitudeDeg, 62.0, 0.01);
    EXPECT_NEAR(aircraft.State().position.longitudeDeg, 5.0, 1e-9);
}

TEST(Aircraft, FliesItsPlanTurningAtTheStandardRateAcrossTheAntimeridian) {
    const std::vector<Waypoint> plan = {
        {"A", {-17.0, 179.8}}, {"B", {-17.3, -179.8}}, {"C", {-17.0, -179.5}}, {"D", {-16.8, 179.9}}};
    Aircraft aircraft = Aircraft::FlyingPlan({{-17.0, 179.8}, 270.0, 200.0, 3000}, plan);
    double previous = aircraft.State().headingDeg;
    for (int i = 0; i < 4 * 3600 && aircraft.ActiveWaypoint() < plan.size(); ++i) {
        aircraft.Advance(0.5);
        EXPECT_LE(std::abs(AngleDifference(aircraft.State().headingDeg - previous)), 1.5 + 1e-3);
        previous = aircraft.State().headingDeg;
    }
    EXPECT_EQ(aircraft.Passed(), (std::vector<size_t>{0, 1, 2, 3}));
}

} // namespace
