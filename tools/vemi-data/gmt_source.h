// GSHHG shorelines and WDBII rivers, read through GMT ("gmt coast -M" prints the polylines of the
// Debian packages gmt-gshhg-low and gmt-gshhg-high; the full resolution needs gmt-gshhg-full).
#pragma once

#include "map_lines.h"

#include <string>
#include <vector>

// GSHHG resolutions, coarsest first: GMT's -D letters c, l, i, h, f.
enum class Resolution { Crude, Low, Intermediate, High, Full };
char ResolutionLetter(Resolution resolution);

// A bounding box in degrees, west < east within -180..180, south < north within -90..90.
struct Region {
    double west = -180, east = 180, south = -90, north = 90;
};
// Reads "WEST/EAST/SOUTH/NORTH" in degrees; throws std::invalid_argument saying what is wrong.
Region ParseRegion(const std::string& text);

// Shorelines of levels 1 (sea) up to maxLevel (2 lakes, 3 islands in lakes, 4 ponds in those), of at
// least minAreaKm2 square kilometres.
std::vector<std::string> CoastArguments(Resolution resolution, const Region& region, int maxLevel,
                                        double minAreaKm2);
// Rivers and canals of the WDBII classes given (0..10, as "gmt coast -I" numbers them).
std::vector<std::string> RiverArguments(Resolution resolution, const Region& region,
                                        const std::vector<int>& classes);

// Runs gmt with the arguments (no shell in between) and reads the polylines it prints. GMT's own
// messages go to standard error. Throws std::runtime_error when gmt cannot be run or fails.
std::vector<Polyline> RunGmt(const std::vector<std::string>& arguments);

// The version GMT reports ("6.4.0"), or "" when it cannot be run.
std::string GmtVersion();
