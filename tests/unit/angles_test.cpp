#include "base/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

struct WrapCase {
    double a, b, expected;
};

TEST(WrapDifference, FoldsLongitudesOnce) {
    const AngleRange range(1296000);
    const WrapCase cases[] = {
        {0, 1295999, 1},                             // across the zero meridian, host form
        {1295999, 0, -1},       {648000, 0, 648000}, // exact half turns are kept
        {0, 648000, -648000},   {100, -100, 200},    // signed longitudes need no fold
        {1295000, 1000, -2000},                      // the target east of the zero meridian
        {0, 2000000, -704000},                       // beyond one and a half turns: one fold only
    };
    for (const WrapCase& c : cases)
        EXPECT_EQ(range.WrapDifference(c.a, c.b), c.expected) << c.a << " - " << c.b;
}

TEST(FoldDifference, ReducesIntoZeroToPeriodInclusive) {
    const WrapCase cases[] = {
        {10, 20, 350}, {725, 0, 5}, {359.5, 0, 359.5}, {0, 360, 360},      {0, 720, 360},
        {-10, 0, 350}, {360, 0, 0}, {0, 0, 0},         {90, -15.5, 105.5},
    };
    for (const WrapCase& c : cases) {
        EXPECT_EQ(CompassRange.FoldDifference(c.a, float(c.b)), c.expected) << c.a << " - " << c.b;
        EXPECT_EQ(CompassRange.FoldDifference(float(c.a), float(c.b)), c.expected) << c.a << " - " << c.b;
    }
}

TEST(FoldDifference, RoundsTheDifferenceToSinglePrecision) {
    // A negative difference too small to survive the addition of the period gives the period.
    EXPECT_EQ(CompassRange.FoldDifference(0.0, 1e-20f), 360.0);
    EXPECT_LT(CompassRange.FoldDifference(0.0, 1e-9f), 360.0);
    // 100.1 - 0 keeps only float precision.
    EXPECT_EQ(CompassRange.FoldDifference(100.1, 0.0f), double(100.1f));
}

TEST(AngleRange, InstancesHaveTheirPeriods) {
    EXPECT_EQ(MapLongitudeRange.period, 1296000.0);
    EXPECT_EQ(MarkerLongitudeRange.halfPeriod, 648000.0);
    EXPECT_EQ(CompassRange.period, 360.0);
    EXPECT_EQ(CompassRange.halfPeriod, 180.0);
}

TEST(Conversions, UseTheExactConstants) {
    EXPECT_EQ(LongitudeToSignedDegrees(648000), -180.0);
    EXPECT_LT(LongitudeToSignedDegrees(647999), 180.0);
    EXPECT_GT(LongitudeToSignedDegrees(647999), 179.999);
    EXPECT_LT(LongitudeToSignedDegrees(1295999), 0.0);
    EXPECT_GT(LongitudeToSignedDegrees(1295999), -0.001);
    EXPECT_EQ(LongitudeToSignedDegrees(-3600), -1.0);
    EXPECT_EQ(ArcsecondsToDegrees(-7200), -2.0);
    EXPECT_EQ(FeetToNauticalMiles(6070), 1.0);
    EXPECT_EQ(RadiansToDegrees(std::numbers::pi / 2), 90.0);
    EXPECT_EQ(RadiansToDegrees(std::numbers::pi), 180.0);
}

} // namespace
