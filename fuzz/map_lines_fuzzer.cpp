// Any bytes as the coastline lines vemi-data reads (a GMT multisegment table, after two bytes that
// choose the piece length and the slice count): the map file it writes, loaded by the instrument's own
// load, must give back every piece, with its points and box, and the slice count.
#include "fuzz_host.h"
#include "map_lines.h"
#include "mapdata/polyline_set.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterFuzzRun("vemi415-map-lines-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t maxPoints = 2 + data[0] % 32;
    const uint32_t sliceCount = 1 + data[1] % 8;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::vector<Polyline> lines;
    try {
        lines = ReadGmtSegments(in, "fuzz");
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::vector<Polyline> pieces = CutIntoPieces(lines, {maxPoints, WidestWindowHalfWidth});
    const std::string text = FormatMapFile(pieces, sliceCount, 30);
    WriteInput("map.dat", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    PolylineSet set;
    if (!set.Load("map.dat")) std::abort();
    if (set.sliceCount != sliceCount || set.lineCount % sliceCount != 0 || set.lines.size() != pieces.size())
        std::abort();
    std::vector<bool> seen(pieces.size());
    for (size_t i = 0; i < set.lines.size(); ++i) {
        const MapLine& line = set.lines[i];
        if (line.id < 0 || size_t(line.id) >= pieces.size() || seen[size_t(line.id)]) std::abort();
        seen[size_t(line.id)] = true;
        const Polyline& piece = pieces[size_t(line.id)];
        const std::span<const Point2D> points = set.LinePoints(i);
        if (points.size() != piece.size()) std::abort();
        double lonLo = piece[0].lon, lonHi = lonLo, latLo = piece[0].lat, latHi = latLo;
        for (size_t p = 0; p < piece.size(); ++p) {
            if (points[p].x != piece[p].lon || points[p].y != piece[p].lat) std::abort();
            lonLo = std::min(lonLo, piece[p].lon), lonHi = std::max(lonHi, piece[p].lon);
            latLo = std::min(latLo, piece[p].lat), latHi = std::max(latHi, piece[p].lat);
        }
        if (line.lonLo != lonLo || line.lonHi != lonHi || line.latLo != latLo || line.latHi != latHi)
            std::abort();
    }
    return 0;
}
