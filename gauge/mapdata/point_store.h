// The point store: the lines of a map data file with their boxes, and their points kept in blocks.
//
// Memory is bounded by the file, never by its counts. A line without points is counted (it keeps its
// place in the slices) but not stored: it could never draw anything. A stored line costs one MapLine
// (56 bytes, 48 on 32 bits) and needs a record line and a point line, at least 13 bytes of file; a
// point costs 16 bytes and needs at least 2; each stored line also has a LineBox of 16 bytes, and each
// group of 16 lines one more, so a line takes at most 73 bytes. Points are kept in blocks of 2 MiB: a
// line is appended to the last block while it fits, a line that reaches the end of a block is copied to
// a new block, and a line longer than a block gets a block of its own, twice as large as the line had
// grown when it outgrew the last one. So no large block of address space is needed at once and the
// lines already stored never move. What the store holds takes at most 8 bytes per byte of file (its
// blocks reserve at most twice what they hold, plus one block). A file of blank lines costs nothing per
// line.
#pragma once

#include "mapdata/clip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One polyline of a file that has at least one point.
struct MapLine {
    uint32_t index = 0;              // position among the file's records, from 0: its place in the slices
    int32_t id = 0;                  // from the file; stored, not used
    double lonLo = 0;                // west edge of the bounding box, degrees
    double latLo = 0;                // south edge
    double lonHi = 0;                // east edge
    double latHi = 0;                // north edge
    const Point2D* points = nullptr; // pointCount vertices in file order, x longitude, y latitude (degrees)
    uint32_t pointCount = 0;         // at least 1
};

// Storage of the store's large arrays: its lines, their boxes and its point blocks. On Linux an array
// of 2 MiB or more starts on a 2 MiB boundary and is offered to the system as huge pages: a start-up
// pays more for touching new memory page by page than for reading the file, and one huge page takes
// the place of 512 small ones. Smaller arrays, and all arrays elsewhere, get ordinary storage.
template <typename T> struct LargeArrayAllocator {
    using value_type = T;
    LargeArrayAllocator() = default;
    template <typename U> LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}
    T* allocate(size_t count);
    void deallocate(T* array, size_t count) noexcept;
    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};
template <typename T> using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
using PointBlock = LargeArray<Point2D>;

// A line's bounding box in single precision, rounded outwards: a quick first test of the lines of a
// slice, reading a quarter of the memory of their MapLines.
struct LineBox {
    float lonLo, latLo, lonHi, latHi;
};

constexpr size_t LinesPerGroup = 16;
constexpr uint32_t InitialSliceSize = 500; // kept when the file has no header line
constexpr int32_t InitialReselectStep = 30;

// A map data file in memory: the slicing its header sets, its lines with their boxes, and their
// points. It owns its points: it can be moved, never copied (its lines point into its blocks, which a
// move hands over as they are).
struct PointStore {
    PointStore() = default;
    PointStore(const PointStore&) = delete;
    PointStore& operator=(const PointStore&) = delete;
    PointStore(PointStore&&) = default;
    PointStore& operator=(PointStore&&) = default;

    // The points of lines[line].
    std::span<const Point2D> LinePoints(size_t line) const {
        return {lines[line].points, lines[line].pointCount};
    }

    uint32_t lineCount = 0;    // records actually read, with or without points
    LargeArray<MapLine> lines; // the records with points, in file order
    LargeArray<LineBox> boxes; // their boxes, one per line (none when out of memory)
    // The boxes of groups of LinesPerGroup lines, line 0 onwards, each holding the group's line boxes
    // (none when out of memory): one test passes over a group that lies off the window.
    std::vector<LineBox> groupBoxes;
    std::vector<PointBlock> pointBlocks;        // the lines' points, line after line; never regrown
    uint32_t sliceSize = InitialSliceSize;      // lineCount / sliceCount, once the records are read
    uint32_t sliceCount = 1;                    // from the header, at least 1
    int32_t reselectStep = InitialReselectStep; // arc-seconds, from the header
};

// Points of one block of the point store: 2 MiB, one huge page. A longer line gets a block of its own.
constexpr size_t BlockPoints = 131072;

// Appends the points of lines to a store's blocks, keeping each line's points together in one block;
// the map-file reader writes with it.
class PointWriter {
public:
    explicit PointWriter(std::vector<PointBlock>& blocks) : blocks(blocks) {}

    // Starts a line, at the end of the current block.
    void StartLine() { lineStart = blocks.empty() ? 0 : blocks.back().size(); }

    // Appends a point to the line being written. Throws std::bad_alloc when no block can be had.
    void Append(Point2D point) {
        if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) MoveLineToNewBlock();
        blocks.back().push_back(point); // within capacity: the block is never reallocated
    }

    // Appends points to the line being written, as many calls of Append would.
    void Append(std::span<const Point2D> points) {
        while (!points.empty()) {
            if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) MoveLineToNewBlock();
            PointBlock& block = blocks.back();
            const size_t count = std::min(points.size(), block.capacity() - block.size());
            block.insert(block.end(), points.begin(), points.begin() + ptrdiff_t(count));
            points = points.subspan(count);
        }
    }

    // The points of the line being written.
    const Point2D* LinePoints() const { return blocks.back().data() + lineStart; }

    // Drops the points of the line being written.
    void DropLine() {
        if (!blocks.empty()) blocks.back().resize(std::min(lineStart, blocks.back().size()));
    }

private:
    // A full block: the line written so far moves to a new block, twice its length when it has
    // outgrown a whole block. The old block keeps the lines before it.
    void MoveLineToNewBlock();

    std::vector<PointBlock>& blocks;
    size_t lineStart = 0; // first point of the line being written in the last block
};

// Makes the pages that hold [start, start + bytes) the process's at once, as writing there would, where
// the system offers it (Linux 5.14 and later): a start-up pays less for one call than for a page fault
// on each small page. The memory is left as it was.
void PrepareForWriting(void* start, size_t bytes) noexcept;

// Fills boxes and groupBoxes from lines; leaves both empty when memory runs out (selections then test
// the lines' own boxes only).
void BuildBoxes(PointStore& store) noexcept;
