#include "map_lines.h"

#include "text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

double RoundToMicroDegrees(double degrees) {
    return std::round(degrees * 1e6) / 1e6;
}

void AppendNumber(std::string& text, double value) {
    char buffer[32];
    // Shortest fixed notation that reads back to the same double: "5.484021", "61", "-0.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    text.append(buffer, result.ptr);
}

Polyline Shifted(const Polyline& line, double degrees) {
    Polyline copy = line;
    for (GeoPoint& point : copy)
        point.lon += degrees;
    return copy;
}

} // namespace

std::vector<Polyline> ReadGmtSegments(std::istream& in, const std::string& sourceName) {
    std::vector<Polyline> lines;
    bool open = false;
    std::string text;
    for (uint64_t lineNumber = 1; std::getline(in, text); ++lineNumber) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] == '#') continue;
        if (text[first] == '>') {
            open = false;
            continue;
        }
        std::string_view rest = text;
        const std::optional<double> lon = ParseFinite(NextField(rest));
        const std::optional<double> lat = ParseFinite(NextField(rest));
        if (!lon || !lat)
            throw std::runtime_error(sourceName + ":" + std::to_string(lineNumber) +
                                     ": expected longitude and latitude, found \"" + text.substr(0, 60) +
                                     "\"");
        const GeoPoint point{*lon, *lat};
        if (point.lon < -180 || point.lon > 180 || point.lat < -90 || point.lat > 90)
            throw std::runtime_error(sourceName + ":" + std::to_string(lineNumber) +
                                     ": position off the globe (longitude -180..180, latitude -90..90): \"" +
                                     text.substr(0, 60) + "\"");
        if (!open) lines.emplace_back();
        open = true;
        lines.back().push_back(point);
    }
    if (in.bad()) throw std::runtime_error(sourceName + ": read error");
    return lines;
}

std::vector<Polyline> CutIntoPieces(const std::vector<Polyline>& lines, const PieceOptions& options) {
    if (options.maxPoints < 2) throw std::invalid_argument("pieces need at least 2 points");
    const auto byLongitude = [](const GeoPoint& a, const GeoPoint& b) { return a.lon < b.lon; };
    std::vector<Polyline> pieces;
    for (const Polyline& line : lines) {
        Polyline rounded;
        rounded.reserve(line.size());
        for (const GeoPoint& point : line) {
            GeoPoint r{RoundToMicroDegrees(point.lon), RoundToMicroDegrees(point.lat)};
            // A line that crosses the antimeridian (GMT closes a bin at +180 when it is cut from a region
            // that ends at -180) is kept continuous: its longitudes may then run past 180.
            if (!rounded.empty() && r.lon - rounded.back().lon > 180) r.lon -= 360;
            if (!rounded.empty() && r.lon - rounded.back().lon < -180) r.lon += 360;
            if (rounded.empty() || rounded.back().lon != r.lon || rounded.back().lat != r.lat)
                rounded.push_back(r);
        }
        if (rounded.size() < 2) continue;
        // Pieces overlap by one point: piece k holds points k*(n-1) .. k*(n-1) + n-1.
        const size_t step = options.maxPoints - 1;
        for (size_t start = 0; start + 1 < rounded.size(); start += step) {
            const size_t end = std::min(rounded.size(), start + options.maxPoints);
            Polyline piece(rounded.begin() + ptrdiff_t(start), rounded.begin() + ptrdiff_t(end));
            // Each piece has its west end within -180..180.
            const double westEnd = std::min_element(piece.begin(), piece.end(), byLongitude)->lon;
            if (westEnd >= 180) piece = Shifted(piece, -360);
            if (westEnd < -180) piece = Shifted(piece, 360);
            const auto [west, east] = std::minmax_element(piece.begin(), piece.end(), byLongitude);
            const bool nearEast =
                options.antimeridianMargin > 0 && east->lon > 180 - options.antimeridianMargin;
            const bool nearWest =
                options.antimeridianMargin > 0 && west->lon < -180 + options.antimeridianMargin;
            pieces.push_back(std::move(piece));
            if (nearEast) pieces.push_back(Shifted(pieces.back(), -360));
            if (nearWest) pieces.push_back(Shifted(pieces[pieces.size() - 1 - (nearEast ? 1 : 0)], 360));
        }
    }
    return pieces;
}

namespace {

void AppendRecord(std::string& text, int32_t id, const Polyline& line) {
    double lonLo = line.front().lon, lonHi = lonLo, latLo = line.front().lat, latHi = latLo;
    for (const GeoPoint& point : line) {
        lonLo = std::min(lonLo, point.lon), lonHi = std::max(lonHi, point.lon);
        latLo = std::min(latLo, point.lat), latHi = std::max(latHi, point.lat);
    }
    text += std::to_string(id);
    for (const double edge : {lonLo, latLo, lonHi, latHi}) {
        text += ' ';
        AppendNumber(text, edge);
    }
    text += ' ';
    text += std::to_string(line.size());
    text += '\n';
    for (const GeoPoint& point : line) {
        AppendNumber(text, point.lon);
        text += ' ';
        AppendNumber(text, point.lat);
        text += '\n';
    }
}

} // namespace

std::string FormatMapFile(const std::vector<Polyline>& lines, uint32_t sliceCount, int32_t reselectStep) {
    if (sliceCount < 1) throw std::invalid_argument("the slice count must be at least 1");
    const size_t sliceSize = (lines.size() + sliceCount - 1) / sliceCount;
    std::string text;
    text.reserve(lines.size() * 64 + CountFigures(lines).points * 22);
    text += std::to_string(sliceSize * sliceCount) + " " + std::to_string(sliceCount) + " " +
            std::to_string(reselectStep) + "\n";
    // Slice k takes lines k, k + sliceCount, k + 2 sliceCount, ... of the input order.
    for (size_t slice = 0; slice < sliceCount; ++slice) {
        for (size_t j = 0; j < sliceSize; ++j) {
            const size_t index = j * sliceCount + slice;
            if (index < lines.size()) {
                AppendRecord(text, int32_t(index), lines[index]);
            } else {
                // A box at latitude 999 never overlaps a window.
                text += "-1 0 999 0 999 0\n";
            }
        }
    }
    return text;
}

MapFileFigures CountFigures(const std::vector<Polyline>& lines) {
    MapFileFigures figures;
    figures.lines = lines.size();
    for (const Polyline& line : lines)
        figures.points += line.size();
    return figures;
}
