// Reads a map file with the instrument's own loader and checks what vemi-data promises about it:
// every line has 2..MAX_POINTS points inside its box and the box is tight around them, longitudes stay
// within 184 degrees of the prime meridian, and the line count is a multiple of the slice count (the
// records without points, which the loader counts but does not keep, are the padding). Prints the
// header values and counts.
//
//   vemi-data-check-map FILE [MAX_POINTS]
#include "mapdata/polyline_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [MAX_POINTS]\n", argv[0]);
        return 2;
    }
    const uint32_t maxPoints = argc == 3 ? uint32_t(std::atol(argv[2])) : 200;
    PolylineSet set;
    if (!set.Load(argv[1])) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    uint64_t points = 0, lines = 0, crossing = 0;
    const uint64_t padding = set.lineCount - set.lines.size();
    for (size_t i = 0; i < set.lines.size(); ++i) {
        const MapLine& line = set.lines[i];
        const std::span<const Point2D> linePoints = set.LinePoints(i);
        const auto fail = [&](const char* what) {
            std::fprintf(stderr, "%s: record %u (id %d): %s\n", argv[1], line.index, line.id, what);
            std::exit(1);
        };
        if (line.pointCount < 2 || line.pointCount > maxPoints) fail("point count out of 2..MAX_POINTS");
        if (linePoints.size() != line.pointCount) fail("fewer points than announced");
        double lonLo = 1e9, lonHi = -1e9, latLo = 1e9, latHi = -1e9;
        for (const Point2D& point : linePoints) {
            lonLo = std::min(lonLo, point.x), lonHi = std::max(lonHi, point.x);
            latLo = std::min(latLo, point.y), latHi = std::max(latHi, point.y);
        }
        if (lonLo != line.lonLo || lonHi != line.lonHi || latLo != line.latLo || latHi != line.latHi)
            fail("box is not the points' bounding box");
        if (lonLo < -184 || lonHi > 184 || latLo < -90 || latHi > 90) fail("position off the map");
        if (lonLo < -180 || lonHi > 180) ++crossing;
        ++lines;
        points += line.pointCount;
    }
    if (set.lineCount % set.sliceCount != 0) {
        std::fprintf(stderr, "%s: %u lines do not fill %u slices\n", argv[1], set.lineCount, set.sliceCount);
        return 1;
    }
    std::printf(
        "%s: %u records in %u slices, reselect step %d; %llu lines (%llu past 180), %llu points, %llu "
        "padding\n",
        argv[1], set.lineCount, set.sliceCount, set.reselectStep, static_cast<unsigned long long>(lines),
        static_cast<unsigned long long>(crossing), static_cast<unsigned long long>(points),
        static_cast<unsigned long long>(padding));
    return 0;
}
