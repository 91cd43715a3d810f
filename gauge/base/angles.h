// Coordinate conventions, unit conversions and the folding of angle differences.
//
// Positions are arc-seconds, north and east positive. Host longitudes come either signed or in
// 0..1296000 with 648000 and above lying west; they are only ever compared through WrapDifference,
// so both forms work. Bearings are degrees and distances nautical miles of 6070 feet once converted.
#pragma once

constexpr double ArcsecondsPerDegree = 3600.0;
constexpr double FullTurnArcseconds = 1296000.0;
constexpr double HalfTurnArcseconds = 648000.0;
constexpr double RadiansPerDegree = 0.017453292519943295;
constexpr double FeetPerNauticalMile = 6070.0;
constexpr double CompassPeriod = 360.0;

// Arc-seconds to degrees.
inline double ArcsecondsToDegrees(double arcseconds) {
    return arcseconds / ArcsecondsPerDegree;
}

// A longitude in either host form to signed degrees: 648000 becomes -180, just under 1296000 just
// under 0.
inline double LongitudeToSignedDegrees(double arcseconds) {
    if (arcseconds >= HalfTurnArcseconds) arcseconds -= FullTurnArcseconds;
    return arcseconds / ArcsecondsPerDegree;
}

// Host radians to degrees: a division by the radians-per-degree constant, as every consumer does it.
inline double RadiansToDegrees(double radians) {
    return radians / RadiansPerDegree;
}

// Host feet to nautical miles of 6070 feet.
inline double FeetToNauticalMiles(double feet) {
    return feet / FeetPerNauticalMile;
}

// Folds angle differences into one period.
class AngleRange {
public:
    explicit AngleRange(double period);
    virtual ~AngleRange() = default;

    // a - b folded once into [-halfPeriod, +halfPeriod]; the exact half periods are kept. A difference
    // beyond one and a half periods is not brought into range. Longitudes: a is the aircraft's.
    double WrapDifference(const double& a, const double& b) const;
    // a - b, rounded to single precision, reduced into [0, period]: period itself comes back for an
    // exact negative multiple and for a tiny negative difference absorbed by the addition.
    double FoldDifference(const double& a, const float& b) const;
    double FoldDifference(const float& a, const float& b) const;

    double period;
    double halfPeriod;

private:
    double Fold(float difference) const;
};

// The three instances: screen projection, nearest-marker offsets (both 1296000 arc-seconds) and
// magnetic bearings (360 degrees).
extern AngleRange MapLongitudeRange;
extern AngleRange MarkerLongitudeRange;
extern AngleRange CompassRange;
