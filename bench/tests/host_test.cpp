// The service table as the instrument sees it: the trap slots, the lists' lifetime, and the units of
// the answers (arc-seconds in either longitude form, radians and feet, the raw heading).
#include "services/bench_host.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

namespace {

const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

template <typename Fn> Fn Slot(const BenchHost& host, int32_t slot) {
    return reinterpret_cast<Fn>(host.ServiceTable()[slot]);
}

HostOptions Options(bool signedLongitudes) {
    HostOptions options;
    options.assetDirectory = VEMI_SOURCE_DIR "/assets";
    options.signedLongitudes = signedLongitudes;
    options.quiet = true;
    return options;
}

TEST(BenchHost, SlotsOutsideTheServicesAreTrapsThatReportTheirNumber) {
    const Aircraft aircraft = Aircraft::Placed({{60.39, 5.32}, 0, 0, 3000});
    BenchHost host(RealWorld(), aircraft, Options(false));
    for (const int32_t slot : {1, 100, 546}) {
        using Anything = void (*)();
        Slot<Anything>(host, slot)();
    }
    EXPECT_EQ(host.UnexpectedSlotCalls(), 3);
    EXPECT_EQ(host.Faults(),
              (std::vector<std::string>{"unexpected service slot 1", "unexpected service slot 100",
                                        "unexpected service slot 546"}));
    // The 30 services are all different functions, none of them a trap.
    std::set<void*> services;
    for (const int32_t slot : {0,  5,   6,  9,   13,  527, 14,  23,  28,  24,  46,  57,  59,  75,  98,
                               79, 102, 87, 115, 118, 280, 208, 281, 282, 517, 207, 216, 249, 250, 277})
        services.insert(host.ServiceTable()[slot]);
    EXPECT_EQ(services.size(), 30u);
    EXPECT_EQ(host.UnexpectedSlotCalls(), 3);
}

TEST(BenchHost, ListsLiveUntilHandedBackAndStrangersAreFaults) {
    const Aircraft aircraft = Aircraft::Placed({{60.39, 5.32}, 0, 0, 3000});
    BenchHost host(RealWorld(), aircraft, Options(false));
    AirportEntry* airports = nullptr;
    NavaidEntry* navaids = nullptr;
    Slot<GetAirportListFn>(host, GetAirportListSlot)(&airports);
    Slot<GetNavaidListFn>(host, GetNavaidListSlot)(&navaids);
    ASSERT_NE(airports, nullptr);
    ASSERT_NE(navaids, nullptr);
    EXPECT_STREQ(airports->ident, "ENBR"); // nearest first
    size_t count = 0;
    for (const AirportEntry* entry = airports; entry != nullptr; entry = entry->next)
        ++count;
    EXPECT_EQ(count, RealWorld().AirportsWithin({60.39, 5.32}, World::ListRadiusNm).size());
    EXPECT_EQ(host.ListsOutstanding(), 2u);
    Slot<FreeAirportListFn>(host, FreeAirportListSlot)(airports);
    EXPECT_EQ(host.ListsOutstanding(), 1u);
    Slot<FreeAirportListFn>(host, FreeAirportListSlot)(airports);  // twice
    Slot<FreeNavaidListFn>(host, FreeNavaidListSlot)(navaids + 1); // not a head
    EXPECT_EQ(host.ListsOutstanding(), 1u);
    EXPECT_EQ(host.Faults().size(), 2u);
}

TEST(BenchHost, AnswersInTheInstrumentsUnitsWithEitherLongitudeForm) {
    // West of Greenwich, where the forms differ.
    const Aircraft aircraft = Aircraft::Placed({{51.5, -0.5}, 270.0, 0, 3000});
    for (const bool signedLongitudes : {false, true}) {
        BenchHost host(RealWorld(), aircraft, Options(signedLongitudes));
        StateQuery query{};
        GeoPosition position{};
        Slot<GetAircraftPositionFn>(host, GetAircraftPositionSlot)(&query, &position);
        EXPECT_DOUBLE_EQ(position.latitude, 51.5 * 3600);
        EXPECT_NEAR(position.longitude, signedLongitudes ? -1800.0 : 1296000.0 - 1800.0, 1e-6);
        int32_t raw = 0;
        Slot<GetRawHeadingFn>(host, GetRawHeadingSlot)(&query, &raw);
        EXPECT_DOUBLE_EQ(Slot<HeadingToDegreesFn>(host, HeadingToDegreesSlot)(raw), 270.0);
        // One degree of latitude north from here, on the ellipsoid: bearing 0, about 111.25 km.
        const GeoPosition north{52.5 * 3600, position.longitude, 0};
        PolarVector vector{};
        EXPECT_EQ(Slot<GetBearingDistanceFn>(host, GetBearingDistanceSlot)(&vector, &position, &north),
                  &vector);
        EXPECT_NEAR(vector.bearing, 0.0, 1e-9);
        EXPECT_NEAR(vector.distance, Inverse({51.5, -0.5}, {52.5, -0.5}).distanceM / 0.3048, 1e-6);
        // Due east across the meridian, the other form of the target's longitude gives the same answer.
        const GeoPosition eastSigned{51.5 * 3600, 0.5 * 3600, 0},
            eastWrapped{51.5 * 3600, 0.5 * 3600 + 1296000, 0};
        PolarVector a{}, b{};
        Slot<GetBearingDistanceFn>(host, GetBearingDistanceSlot)(&a, &position, &eastSigned);
        Slot<GetBearingDistanceFn>(host, GetBearingDistanceSlot)(&b, &position, &eastWrapped);
        EXPECT_NEAR(a.bearing, std::numbers::pi / 2, 0.01);
        EXPECT_DOUBLE_EQ(a.bearing, b.bearing);
        EXPECT_DOUBLE_EQ(a.distance, b.distance);
        AirportEntry nearest{};
        int32_t extra = 7;
        EXPECT_EQ(Slot<FindNearestAirportFn>(host, FindNearestAirportSlot)(&position, &nearest, &extra), 1);
        EXPECT_STREQ(nearest.ident,
                     RealWorld().Record(*RealWorld().NearestAirport({51.5, -0.5})).ident.c_str());
        EXPECT_EQ(nearest.next, nullptr);
        float variation = 0;
        Slot<GetMagneticVariationFn>(host, GetMagneticVariationSlot)(&query, &variation);
        EXPECT_LT(variation, 0.0f); // west in south-east England
    }
}

} // namespace
