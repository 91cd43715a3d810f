// Cohen-Sutherland clipping of a segment to an axis-aligned rectangle, in any one plane: degrees
// (x longitude, y latitude) for map lines, pixels for screen lines.
#pragma once

#include <cstddef>
#include <cstdint>

struct Point2D {
    double x;
    double y;
};

// Region code bits. Every test is strict: a point on an edge or corner counts as inside.
enum OutCode : uint8_t {
    OutsideMinX = 1,
    OutsideMaxX = 2,
    OutsideMinY = 4,
    OutsideMaxY = 8,
};

// The region code of p against the rectangle min..max (not checked for order).
uint8_t ComputeOutCode(Point2D p, Point2D min, Point2D max);

// True when some part of p1..p2 lies in the rectangle or on its border; p1 and p2 then hold the ends
// of that part, exchanged whenever the first point was inside and the second outside. On false their
// contents are unspecified. Writes one trace line per iteration to standard output:
// "p1.x p2.x p1.y p2.y m=slope", each with two decimals.
bool ClipSegment(Point2D& p1, Point2D& p2, Point2D min, Point2D max);

// Clips the segments of a line of `count` points one after the other into as many slots, as
// ClipSegment clips each (the same ends, the same trace lines in the same order): segment j is clipped
// from points j and j + 1 into slots j and j + 1, and the next segment overwrites slot j + 1 with its
// own start; a rejected segment leaves (0.0, 0.0) in both its slots. A line of one point writes no slot.
void ClipLine(const Point2D* points, uint32_t count, Point2D* slots, Point2D min, Point2D max);

// While one of these lives, the trace lines of ClipSegment are gathered and written together when the
// last one ends (or whenever many have gathered): the same text in the same order, in far fewer
// writes. For a run of clips with nothing else written to standard output in between.
class ClipTraceBatch {
public:
    ClipTraceBatch() noexcept;
    ~ClipTraceBatch();
    ClipTraceBatch(const ClipTraceBatch&) = delete;
    ClipTraceBatch& operator=(const ClipTraceBatch&) = delete;
};

// The trace's process-wide state (state.cpp): the lines a batch has gathered, and the text of the end
// point coordinates the last line was written with, which the next line most often starts with.
constexpr size_t TraceBufferCapacity = 64 * 1024;
constexpr size_t KeptTextLength = 32;
struct WrittenValue {
    uint64_t bits = 0; // the value's bits
    size_t length = 0; // of text; 0: nothing kept (never written, or longer than KeptTextLength)
    char text[KeptTextLength];
};
extern char TraceBuffer[TraceBufferCapacity];
extern size_t TraceBufferUsed;   // bytes of TraceBuffer gathered, not yet written
extern int32_t OpenTraceBatches; // ClipTraceBatch instances alive
extern WrittenValue LastTraceEndX;
extern WrittenValue LastTraceEndY;
