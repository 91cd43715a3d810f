// Map lines as the instrument's coastline and river files hold them: polylines of (longitude,
// latitude) points in degrees, cut into short pieces, with copies across the antimeridian, written in
// the instrument's text format:
//   header:       lineCount sliceCount reselectStep
//   then records: id lonLo latLo lonHi latHi pointCount, followed by pointCount lines "lon lat"
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct GeoPoint {
    double lon = 0; // degrees, east positive, -180..180 (-184..184 for the shifted copies)
    double lat = 0; // degrees, north positive
};
using Polyline = std::vector<GeoPoint>;

// Reads a GMT multisegment table (what "gmt coast -M" prints): a line starting with '>' begins a new
// polyline, '#' lines and blank lines are skipped, every other line holds longitude and latitude
// separated by blanks or tabs. Throws std::runtime_error naming sourceName and the line number when a
// data line does not hold two numbers or a position is off the globe.
std::vector<Polyline> ReadGmtSegments(std::istream& in, const std::string& sourceName);

// Largest map window half-width in longitude, degrees: the widest range (5 degrees) times 0.8.
constexpr double WidestWindowHalfWidth = 4.0;

struct PieceOptions {
    uint32_t maxPoints = 200;                          // points per piece, at least 2
    double antimeridianMargin = WidestWindowHalfWidth; // degrees; 0 writes no shifted copies
};

// The lines as the instrument should get them: positions rounded to micro-degrees (the precision of
// the source data), repeated points dropped, lines of fewer than two points dropped, each line cut into
// pieces of at most maxPoints points (neighbouring pieces share the point where they were cut, so
// nothing goes missing on the screen). A piece that comes within antimeridianMargin degrees of
// longitude 180 (or -180) is followed by a copy shifted by -360 (or +360) degrees: the instrument's
// map window is not wrapped, so a window reaching past 180 finds the lines on the other side this way.
std::vector<Polyline> CutIntoPieces(const std::vector<Polyline>& lines, const PieceOptions& options);

// The map file's text: the header, then one record per line with its bounding box; a record's id is
// the line's index in `lines`. The lines are dealt out over the slices like cards (slice k holds lines
// k, k + sliceCount, k + 2 sliceCount, ...): neighbouring lines land in different slices, so every frame
// of a selection run clips about the same share of the lines in the window, and the map fills in
// evenly instead of all at once in whichever frame reaches the slice of the place. The last slice is
// padded with empty records whose box lies off the globe (never selected), so that lineCount is a
// multiple of sliceCount and a reader that skips the lines after the last whole slice loses none.
std::string FormatMapFile(const std::vector<Polyline>& lines, uint32_t sliceCount, int32_t reselectStep);

// Figures for the report: lines and points as written.
struct MapFileFigures {
    uint64_t lines = 0;
    uint64_t points = 0;
};
MapFileFigures CountFigures(const std::vector<Polyline>& lines);
