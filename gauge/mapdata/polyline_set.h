// The coastline and river map data: a polyline file held in memory, and the selection of its lines
// that overlap the map window, clipped to it one slice of lines per frame.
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
// A broken file gets these results, and never makes the set read or allocate beyond what it held:
// - a slice count below 1 is taken as 1;
// - a negative line count reads no record; records beyond the announced count are ignored; when the
//   file ends early, lineCount is the number of records actually read;
// - a negative point count is taken as 0; when the file ends inside a line, the line keeps the points
//   actually read (storage grows as points are read, never from the announced count);
// - an empty file (no header line) loads as an empty set with the initial values.
//
// Memory is bounded by the file, never by its counts. A line without points is counted (it keeps its
// place in the slices) but not stored: it could never draw anything. A stored line costs one MapLine
// (56 bytes, 48 on 32 bits) and needs a record line and a point line, at least 13 bytes of file; a
// point costs 16 bytes and needs at least 2; each stored line also has a LineBox of 16 bytes, and each
// group of 16 lines one more, so a line takes at most 73 bytes. Points are kept in blocks of 2 MiB: a
// line is appended to the last block while it fits, a line that reaches the end of a block is copied to
// a new block, and a line longer than a block gets a block of its own, twice as large as the line had
// grown when it outgrew the last one. So no large block of address space is needed at once and the
// lines already stored never move. What the loaded set holds takes at most 8 bytes per byte of file
// (its blocks reserve at most twice what they hold, plus one block). A selection takes at most as much
// again, and the set keeps two of them, the one shown and the one a run is building: at most twice as
// much again in all. A file of blank lines costs nothing per line.
//
// Selection runs. A run selects one slice of lines per call into a selection of its own while the
// previous complete selection stays the one shown; the call that selects the last slice makes the new
// selection the shown one. Only the first run after a load (or after FreeSelection) has nothing to show
// before it: it fills the shown selection slice by slice. Each selection records the height of the
// largest window its slices were clipped to: a selection made for a larger window than the present one
// reaches beyond it.
//
// Nothing here throws. When memory runs out while loading, the set keeps the lines read in full
// before; when it runs out while selecting, that line is left out of the selection.
#pragma once

#include "host_abi.h"
#include "mapdata/clip.h"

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

// Storage of a set's large arrays: its lines, their boxes and its point blocks. On Linux an array of
// 2 MiB or more starts on a 2 MiB boundary and is offered to the system as huge pages: a start-up pays
// more for touching new memory page by page than for reading the file, and one huge page takes the
// place of 512 small ones. Smaller arrays, and all arrays elsewhere, get ordinary storage.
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

// One entry of a selection: the line clipped to the window, segment by segment.
struct SelectedLine {
    uint32_t firstSlot = 0; // its first slot in PolylineSet::selectedSlots
    int32_t pointCount = 0; // copied from the MapLine; a slot holding (0.0, 0.0) marks a break
    // The box of its slots (x longitude, y latitude) when none of them is a break; an empty box (low
    // above high) otherwise. Lets the renderer draw a line that falls within one pixel as that pixel.
    Point2D low{1.0, 1.0};
    Point2D high{0.0, 0.0};
};

// Whether a selection slot is a break: (0.0, 0.0) stands where a segment was clipped away.
inline bool IsBreak(const Point2D& slot) {
    return slot.x == 0.0 && slot.y == 0.0;
}

constexpr uint32_t InitialSliceSize = 500; // kept when the file has no header line
constexpr size_t LinesPerGroup = 16;
constexpr int32_t InitialReselectStep = 30;

// A map data file in memory and its selections. Read access for the renderer: selectedCount,
// SelectedSlots and ShownWindowHeight (the selection shown), ShowsRunInProgress, sliceCount and
// (coastline set) reselectStep. A set owns its points: it can be moved, never copied (its lines point
// into its blocks, which a move hands over as they are).
class PolylineSet {
public:
    // An empty set with the initial values.
    PolylineSet() = default;
    // Reads the file at path (relative to the current directory) with Load.
    explicit PolylineSet(const char* path) noexcept;
    PolylineSet(const PolylineSet&) = delete;
    PolylineSet& operator=(const PolylineSet&) = delete;
    // The moved-from set is left empty, with the initial values.
    PolylineSet(PolylineSet&& other) noexcept;
    PolylineSet& operator=(PolylineSet&& other) noexcept;
    ~PolylineSet() = default;

    // Reads the file at path, starting from the initial values (both selections are emptied). False
    // when the file cannot be opened, true otherwise.
    bool Load(const char* path) noexcept;

    // Selects the slice `progress` (0, 1, 2, ...) of the lines whose box overlaps the window from
    // southWest to northEast, clipping each to the window; 0 starts a run into an empty selection.
    // Corners are latitude, longitude in degrees (altitude ignored). Slice p visits the records
    // p * sliceSize up to (p + 1) * sliceSize - 1; the last slice (p = sliceCount - 1) also visits the
    // records after it, up to the end of the set, and makes the run's selection the one shown.
    // Returns progress + 1 while records remain, sliceCount once the end of the set has been reached.
    double SelectSlice(const GeoPosition& southWest, const GeoPosition& northEast, double progress) noexcept;

    // Empties both selections (their storage is kept); selectedCount becomes 0 and the next run fills
    // in progressively, as the first run after Load.
    void FreeSelection() noexcept;

    // True while a run selects straight into the shown selection: the first run after Load or
    // FreeSelection, until its last slice.
    bool ShowsRunInProgress() const { return buildingShown; }

    // The height in degrees (north edge less south edge) of the largest window that the lines of the
    // selection shown were clipped to; 0 before any selection.
    double ShownWindowHeight() const { return shownWindowHeight; }

    // The points of lines[line], and the slots of selection entry `entry` (0 <= entry < selectedCount).
    std::span<const Point2D> LinePoints(size_t line) const {
        return {lines[line].points, lines[line].pointCount};
    }
    std::span<const Point2D> SelectedSlots(int32_t entry) const {
        const SelectedLine& selection = selected[size_t(entry)];
        return {selectedSlots.data() + selection.firstSlot, size_t(selection.pointCount)};
    }

    uint32_t lineCount = 0;    // records actually read, with or without points
    LargeArray<MapLine> lines; // the records with points, in file order
    LargeArray<LineBox> boxes; // their boxes, one per line (none when out of memory)
    // The boxes of groups of LinesPerGroup lines, line 0 onwards, each holding the group's line boxes
    // (none when out of memory): one test passes over a group that lies off the window.
    std::vector<LineBox> groupBoxes;
    std::vector<PointBlock> pointBlocks;        // the lines' points, line after line; never regrown
    int32_t selectedCount = 0;                  // entries of the selection shown
    std::vector<SelectedLine> selected;         // selectedCount entries (more room may be kept)
    std::vector<Point2D> selectedSlots;         // their slots, entry after entry
    uint32_t sliceSize = InitialSliceSize;      // lineCount / sliceCount, once the records are read
    uint32_t sliceCount = 1;                    // from the header, at least 1
    int32_t reselectStep = InitialReselectStep; // arc-seconds, from the header

private:
    static void AppendClipped(int32_t& count, std::vector<SelectedLine>& entries, std::vector<Point2D>& slots,
                              const MapLine& line, Point2D min, Point2D max) noexcept;
    void ShowBuilding() noexcept;

    double shownWindowHeight = 0;
    // The selection a run is building, while the shown one stays as it is.
    int32_t buildingCount = 0;
    std::vector<SelectedLine> buildingEntries;
    std::vector<Point2D> buildingSlots;
    double buildingWindowHeight = 0;
    bool buildingShown = true; // the run selects into the shown selection (nothing shown before it)
};

// The river set also keeps the result of its Load: the river layer is shown only when it is true.
class RiverPolylineSet : public PolylineSet {
public:
    explicit RiverPolylineSet(const char* path) noexcept;

    bool loaded = false;
};

// The two process-wide sets, read from "data/world_coast.dat" and "data/rivers.dat" while the library
// loads, coastline first.
extern PolylineSet CoastlineSet;
extern RiverPolylineSet RiverSet;

// Arc-seconds of aircraft movement that start a new selection run: the coastline set's reselectStep,
// copied once after that set is read (30 when its file is missing); never written afterwards.
extern int32_t ReselectStep;
