// The raw heading our hosts hand the instrument (GetRawHeading) and turn back into degrees
// (HeadingToDegrees): 65536 to the turn, rounded to the nearest step (about 0.0055 degrees). The
// value is not folded: a host hands out the heading it holds (0..360 for the bench's aircraft; a test
// may give any), and the instrument only ever hands the value back, so the form is the host's choice.
// Every host of ours uses this one.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int32_t RawHeadingPerTurn = 65536;

inline int32_t RawHeading(double degrees) {
    return int32_t(std::lround(degrees * RawHeadingPerTurn / 360.0));
}

inline double RawHeadingDegrees(int32_t raw) {
    return raw * 360.0 / RawHeadingPerTurn;
}
