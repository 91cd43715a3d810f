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

// Reads the bench's navdata extract (gzip or plain text); throws std::runtime_error naming file and line,
// for a malformed row too (an ident or name with a control character among them; a tab in a name is
// read as a space).
std::vector<NavRecord> ReadNavExtract(const std::string& path);

// The extract's text: the given comment lines (each with a leading "# ", control characters shown as
// '?'), then one line per record. Every record reads back through ReadNavExtract as written: kind, ident
// and name unchanged, numbers to the decimals printed (positions to 1e-6 degrees). Throws
// std::runtime_error for a record that could not: an empty ident, one over its limit or with a space in
// it, a name over MaxNameBytes or with blanks at its ends, an ident or name with a control character.
std::string FormatNavExtract(const std::vector<std::string>& comments, const std::vector<NavRecord>& records);

// Writes FormatNavExtract's text to path (gzip-compressed when path ends in ".gz") through a temporary
// file, so that a failed write leaves the old extract as it was. Throws std::runtime_error naming the
// file on failure.
void WriteNavExtract(const std::string& path, const std::vector<std::string>& comments,
                     const std::vector<NavRecord>& records);

// What an X-Plane file gave: its records, what it is, and the malformed rows that were skipped.
struct XPlaneImport {
    std::vector<NavRecord> records;
    int version = 0; // from the version line: 1000, 1100, 1200 (apt.dat); 810, 1100, 1150, 1200 (nav.dat)
    std::string versionLine; // the file's second line, as it stands
    std::vector<std::string>
        warnings;       // SkippedRowWarning (text_fields.h) of the first MaxShownWarnings skipped rows
    size_t skipped = 0; // every malformed row skipped
};
constexpr size_t MaxShownWarnings = 10;

// Longest airport ident and name kept, in bytes. Longer ones are malformed rows: the extract's reader
// refuses longer idents, and its lines must stay within what a line reader keeps.
constexpr size_t MaxAirportIdentBytes = 200;
constexpr size_t MaxNavaidIdentBytes = 7; // the host's 8-byte field with its terminator
constexpr size_t MaxNameBytes = 4096;

// Reads the airports of an X-Plane apt.dat (gzip or plain), version 1000, 1100 or 1200 as its second
// line says: land airports, seaplane bases and heliports, each placed at the centre of the box around
// its runway, water runway and helipad ends. An airport without any of them is left out. A malformed
// row is skipped (a malformed airport header skips the airport with its rows) and counted: a number
// that is not one, a position off the globe, an ident or name over its limit or holding a control
// character (a name's tabs are read as spaces). Throws
// std::runtime_error naming the file when it cannot be read, when its version is not one of these
// (the message names it). A file that gives no airport returns no records: the caller decides.
XPlaneImport ReadXPlaneAirports(const std::string& path);

// Reads the VORs (row type 3) and NDBs (row type 2) of an X-Plane nav.dat (gzip or plain), version
// 810, 1100, 1150 or 1200 (from 1100 on, two region columns stand between ident and name). Malformed
// rows and errors as for ReadXPlaneAirports.
XPlaneImport ReadXPlaneNavaids(const std::string& path);

// One kind's letter in the extract ("A", "V", "N").
const char* NavKindLetter(NavKind kind);
