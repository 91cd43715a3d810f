// The map-file reader: a coastline or river file into a point store.
//
// File format (plain text, read line by line):
//   header:       lineCount sliceCount reselectStep                  three integers
//   then records: id lonLo latLo lonHi latHi pointCount              the line's box in degrees
//                 followed by pointCount point lines: longitude latitude (degrees, east and north positive)
// Fields are separated by one or more spaces (a tab is no separator). A field is read as a decimal
// number from its start, after any other white space: integers with an optional sign, decimals also
// with a fraction and an exponent; text after the number is ignored, and a missing field, a field that
// does not start with a number, or a number out of its field's range reads as 0. Lines of at most 511
// characters are read whole; the rest of a longer line is ignored.
//
// A broken file gets these results, and never makes the reader read or allocate beyond what it held:
// - a slice count below 1 is taken as 1;
// - a negative line count reads no record; records beyond the announced count are ignored; when the
//   file ends early, lineCount is the number of records actually read;
// - a negative point count is taken as 0; when the file ends inside a line, the line keeps the points
//   actually read (storage grows as points are read, never from the announced count);
// - an empty file (no header line) loads as an empty store with the initial values.
// When memory runs out, the store keeps the lines read in full before. Nothing here throws.
#pragma once

#include "mapdata/point_store.h"

// Reads the file at path (relative to the current directory) into store, which must be empty (as
// built). False when the file cannot be opened, true otherwise.
bool ReadMapFile(const char* path, PointStore& store) noexcept;
