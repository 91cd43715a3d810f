/*
 * Reduces angle differences in two ways: a single correction by one period, centred on zero, or a
 * full remainder taken after rounding to single precision.
 */
#include "base/angles.h"

#include <cmath>

AngleRange::AngleRange(double period) : period(period), halfPeriod(period / 2.0) {}

double AngleRange::WrapDifference(const double& a, const double& b) const {
    double d = a - b;
    if (d < -halfPeriod)
        d += period;
    else if (d > halfPeriod)
        d -= period;
    return d;
}

double AngleRange::FoldDifference(const double& a, const float& b) const {
    return Fold(float(a - double(b)));
}

double AngleRange::FoldDifference(const float& a, const float& b) const {
    return Fold(float(double(a) - double(b)));
}

double AngleRange::Fold(float difference) const {
    const double d = difference;
    if (d >= 0 && d < period) return d;
    const double singlePeriod = float(period);
    // fmod keeps the sign of d, so the added period lifts the result: with 360, -370 leaves -10
    // and gives 350.
    if (d < 0) return std::fmod(d, singlePeriod) + period;
    return std::fmod(d, singlePeriod);
}
