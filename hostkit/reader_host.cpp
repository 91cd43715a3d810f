#include "reader_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void ReaderHost::UnexpectedSlot(int32_t slot) {
    std::fprintf(stderr, "the instrument's reader called service slot %d\n", int(slot));
    std::abort();
}

PolarVector* ReaderHost::GetBearingDistance(PolarVector* vectorOut, const GeoPosition* from,
                                            const GeoPosition* to) {
    const double dLat = to->latitude - from->latitude, dLon = to->longitude - from->longitude;
    *vectorOut = {0, std::atan2(dLon, dLat), std::hypot(dLat, dLon) * 6070 / 60};
    return vectorOut;
}
