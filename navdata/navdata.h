// The bench's navigation data: every airport, VOR and NDB of the X-Plane navdata files, as records in
// signed degrees, and the compact text extract the project commits (bench/data/navdata.txt.gz).
//
// Extract format, one record per line, fields separated by single spaces, the name running to the end:
//   KIND IDENT LAT LON ELEVATION_FT FREQUENCY RANGE_NM VARIATION NAME...
// KIND is A (airport), V (VOR) or N (NDB); LAT/LON signed degrees (north, east positive); FREQUENCY in
// MHz for a VOR, kHz for an NDB, 0 for an airport; VARIATION the VOR's slaved magnetic variation in
// degrees, east positive (0 otherwise). Lines starting with '#' and empty lines are comments.
#pragma once

#include <string>
#include <vector>

enum class NavKind { Airport, Vor, Ndb };

struct NavRecord {
    NavKind kind;
    std::string ident;
    std::string name;
    double latitudeDeg, longitudeDeg; // east and north positive
    double elevationFt;
    double frequency;    // MHz for a VOR, kHz for an NDB, 0 for an airport
    double rangeNm;      // 0 for an airport
    double variationDeg; // VOR slaved variation, east positive; 0 otherwise
};

// Reads the bench's navdata extract (gzip or plain text); throws std::runtime_error naming file and line.
std::vector<NavRecord> ReadNavExtract(const std::string& path);

// Writes records as an extract (gzip-compressed when path ends in ".gz"), after the given comment lines
// (each written with a leading "# "). Throws std::runtime_error naming the file on failure.
void WriteNavExtract(const std::string& path, const std::vector<std::string>& comments,
                     const std::vector<NavRecord>& records);

// Reads the airports of an X-Plane 1000 apt.dat (gzip or plain): land airports, seaplane bases and
// heliports, each placed at the centre of the box around its runway, water runway and helipad ends.
// An airport without any of them is skipped. Throws std::runtime_error naming file and line.
std::vector<NavRecord> ReadXPlaneAirports(const std::string& path);

// Reads the VORs (row type 3) and NDBs (row type 2) of an X-Plane 810 nav.dat (gzip or plain).
std::vector<NavRecord> ReadXPlaneNavaids(const std::string& path);

// One kind's letter in the extract ("A", "V", "N").
const char* NavKindLetter(NavKind kind);
