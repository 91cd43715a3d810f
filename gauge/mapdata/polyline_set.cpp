#include "mapdata/polyline_set.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Characters of one line that are read; the rest of a longer line is ignored.
constexpr size_t MaxLineLength = 511;
// The file is read in blocks of this size.
constexpr size_t ReadBlockSize = 64 * 1024;
// Selection slots are numbered in 32 bits.
constexpr size_t MaxSelectedSlots = UINT32_MAX;

// Reads a text file line by line from large blocks: each line without its newline, cut to
// MaxLineLength characters.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file(file), block(ReadBlockSize) {}

    // The next line in `line`, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line) {
        for (;;) {
            const char* start = block.data() + begin;
            const size_t available = end - begin;
            if (const void* newline = std::memchr(start, '\n', available)) {
                const size_t length = size_t(static_cast<const char*>(newline) - start);
                line = {start, length < MaxLineLength ? length : MaxLineLength};
                begin += length + 1;
                return true;
            }
            if (available >= MaxLineLength) {
                // An overlong line: keep its first characters, drop the rest up to its newline.
                std::memcpy(cut, start, MaxLineLength);
                line = {cut, MaxLineLength};
                begin += MaxLineLength;
                SkipPastNewline();
                return true;
            }
            if (atEnd) {
                if (available == 0) return false;
                line = {start, available};
                begin = end;
                return true;
            }
            Refill();
        }
    }

private:
    // Moves the unread rest (shorter than a line) to the front and reads more behind it.
    void Refill() {
        const size_t rest = end - begin;
        std::memmove(block.data(), block.data() + begin, rest);
        begin = 0;
        end = rest;
        const size_t count = std::fread(block.data() + end, 1, block.size() - end, file);
        // In text mode a read may return less than asked without being at the end: only 0 ends.
        if (count == 0) atEnd = true;
        end += count;
    }

    void SkipPastNewline() {
        for (;;) {
            const char* start = block.data() + begin;
            if (const void* newline = std::memchr(start, '\n', end - begin)) {
                begin = size_t(static_cast<const char*>(newline) - block.data()) + 1;
                return;
            }
            begin = end;
            if (atEnd) return;
            Refill();
        }
    }

    std::FILE* file;
    std::vector<char> block;
    size_t begin = 0; // first unread character in block
    size_t end = 0;   // end of the characters read into block
    bool atEnd = false;
    char cut[MaxLineLength];
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// White space other than the field separator, skipped at the start of a field.
bool IsOtherSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The fields of one line, separated by one or more spaces, read in order.
class Fields {
public:
    explicit Fields(std::string_view line) : rest(line) {}

    // The next field as an integer with optional sign; 0 when missing, not a number or beyond int32.
    int32_t Integer() {
        bool negative = false;
        const char* digits = NumberStart(Next(), negative);
        if (digits == nullptr || !IsDigit(*digits)) return 0;
        int64_t magnitude = 0;
        if (std::from_chars(digits, fieldEnd, magnitude).ec != std::errc()) return 0;
        const int64_t value = negative ? -magnitude : magnitude;
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return 0;
        return int32_t(value);
    }

    // The next field as a decimal number with optional sign, fraction and exponent; 0 when missing,
    // not a number, or beyond the range of a double.
    double Decimal() {
        bool negative = false;
        const char* digits = NumberStart(Next(), negative);
        if (digits == nullptr || !(IsDigit(*digits) || *digits == '.')) return 0.0;
        double magnitude = 0.0;
        if (!ShortDecimal(digits, magnitude) &&
            std::from_chars(digits, fieldEnd, magnitude, std::chars_format::general).ec != std::errc())
            return 0.0;
        return negative ? -magnitude : magnitude;
    }

private:
    // The next field; empty when none is left.
    std::string_view Next() {
        size_t start = 0;
        while (start < rest.size() && rest[start] == ' ')
            ++start;
        size_t stop = start;
        while (stop < rest.size() && rest[stop] != ' ')
            ++stop;
        const std::string_view field = rest.substr(start, stop - start);
        rest.remove_prefix(stop);
        return field;
    }

    // Skips leading white space and the sign of a field; null when nothing is left after them.
    const char* NumberStart(std::string_view field, bool& negative) {
        const char* p = field.data();
        fieldEnd = p + field.size();
        while (p < fieldEnd && IsOtherSpace(*p))
            ++p;
        if (p < fieldEnd && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        return p < fieldEnd ? p : nullptr;
    }

    // The usual field, at most 15 digits with an optional point and no exponent, read exactly as
    // from_chars reads it: the digits form an integer below 2^53 and the power of ten is exact, so
    // their quotient is the correctly rounded value. False for anything else.
    bool ShortDecimal(const char* p, double& magnitude) const {
        static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        uint64_t mantissa = 0;
        int digitCount = 0;
        int fractionDigits = 0;
        for (; p < fieldEnd && IsDigit(*p); ++p, ++digitCount)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (p < fieldEnd && *p == '.') {
            for (++p; p < fieldEnd && IsDigit(*p); ++p, ++digitCount, ++fractionDigits)
                mantissa = mantissa * 10 + uint64_t(*p - '0');
        }
        if (digitCount == 0 || digitCount > 15) return false;
        if (p < fieldEnd && (*p == 'e' || *p == 'E')) return false;
        magnitude = double(mantissa) / PowersOfTen[fractionDigits];
        return true;
    }

    std::string_view rest;
    const char* fieldEnd = nullptr;
};

// A stored line needs a record line and a point line: at least this many bytes of file.
constexpr int64_t MinLineBytes = 13;

// The size of an open file in bytes; 0 when it cannot be told. Leaves the position at the start.
int64_t FileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size < 0 ? 0 : int64_t(size);
}

// Points of one block of the point store: 2 MiB, one huge page. A longer line gets a block of its own.
constexpr size_t BlockPoints = 131072;

// Appends the points of lines to a set's blocks, keeping each line's points together in one block.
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

    // The points of the line being written.
    const Point2D* LinePoints() const { return blocks.back().data() + lineStart; }

    // Drops the points of the line being written.
    void DropLine() {
        if (!blocks.empty()) blocks.back().resize(std::min(lineStart, blocks.back().size()));
    }

private:
    // A full block: the line written so far moves to a new block, twice its length when it has
    // outgrown a whole block. The old block keeps the lines before it.
    void MoveLineToNewBlock() {
        // Everything that can fail comes first, so that a failure leaves the blocks as they were.
        blocks.reserve(blocks.size() + 1);
        PointBlock block;
        const size_t written = blocks.empty() ? 0 : blocks.back().size() - lineStart;
        block.reserve(std::max(BlockPoints, 2 * written));
        if (written > 0) {
            PointBlock& full = blocks.back();
            block.assign(full.begin() + ptrdiff_t(lineStart), full.end());
            full.resize(lineStart);
            if (full.empty()) blocks.pop_back(); // the line had the block to itself
        }
        blocks.push_back(std::move(block));
        lineStart = 0;
    }

    std::vector<PointBlock>& blocks;
    size_t lineStart = 0; // first point of the line being written in the last block
};

// The largest float at or below a value, and the smallest at or above it (infinite beyond the floats).
float FloatAtOrBelow(double value) {
    if (value > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
    if (!(value >= -double(std::numeric_limits<float>::max())))
        return -std::numeric_limits<float>::infinity();
    const float rounded = float(value);
    return double(rounded) > value ? std::nextafter(rounded, -std::numeric_limits<float>::infinity())
                                   : rounded;
}

float FloatAtOrAbove(double value) {
    return -FloatAtOrBelow(-value);
}

// Whether a box (a line's, its rounded-out LineBox or a group's) and the window overlap, borders
// excluded.
template <typename Box>
bool Overlaps(const Box& box, const GeoPosition& southWest, const GeoPosition& northEast) {
    return southWest.longitude < box.lonHi && northEast.longitude > box.lonLo &&
           southWest.latitude < box.latHi && northEast.latitude > box.latLo;
}

// Reads the records after the header into the set, lines and points growing as they are read. Throws
// std::bad_alloc (or std::length_error) when the storage cannot grow; lineCount and the stored lines
// then hold the records read in full before.
void ReadRecords(PolylineSet& set, LineReader& reader, int32_t announcedLines) {
    PointWriter writer(set.pointBlocks);
    std::string_view text;
    while (int64_t(set.lineCount) < announcedLines && reader.Next(text)) {
        MapLine line;
        line.index = set.lineCount;
        Fields record(text);
        line.id = record.Integer();
        line.lonLo = record.Decimal();
        line.latLo = record.Decimal();
        line.lonHi = record.Decimal();
        line.latHi = record.Decimal();
        const int32_t announcedPoints = record.Integer();
        writer.StartLine();
        try {
            while (int64_t(line.pointCount) < announcedPoints && reader.Next(text)) {
                // Selections count a line's points in 32 signed bits.
                if (line.pointCount == uint32_t(INT32_MAX)) throw std::length_error("map line");
                Fields point(text);
                const double longitude = point.Decimal();
                const double latitude = point.Decimal();
                writer.Append({longitude, latitude});
                ++line.pointCount;
            }
            if (line.pointCount > 0) {
                line.points = writer.LinePoints();
                set.lines.push_back(line);
            }
        } catch (...) {
            writer.DropLine(); // the line read in part is dropped
            throw;
        }
        ++set.lineCount;
    }
}

} // namespace

#ifdef __linux__
namespace {
constexpr size_t HugePageBytes = size_t(2) << 20;
}

template <typename T> T* LargeArrayAllocator<T>::allocate(size_t count) {
    if (count < HugePageBytes / sizeof(T)) return std::allocator<T>().allocate(count);
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    void* array = ::operator new(bytes, std::align_val_t(HugePageBytes));
    // Advice only, for the whole huge pages of the array: where none are to be had, small pages serve.
    madvise(array, bytes / HugePageBytes * HugePageBytes, MADV_HUGEPAGE);
    return static_cast<T*>(array);
}

template <typename T> void LargeArrayAllocator<T>::deallocate(T* array, size_t count) noexcept {
    if (count < HugePageBytes / sizeof(T))
        std::allocator<T>().deallocate(array, count);
    else
        ::operator delete(array, std::align_val_t(HugePageBytes));
}
#else
template <typename T> T* LargeArrayAllocator<T>::allocate(size_t count) {
    return std::allocator<T>().allocate(count);
}

template <typename T> void LargeArrayAllocator<T>::deallocate(T* array, size_t count) noexcept {
    std::allocator<T>().deallocate(array, count);
}
#endif

template struct LargeArrayAllocator<MapLine>;
template struct LargeArrayAllocator<LineBox>;
template struct LargeArrayAllocator<Point2D>;

PolylineSet::PolylineSet(const char* path) noexcept {
    Load(path);
}

PolylineSet::PolylineSet(PolylineSet&& other) noexcept {
    *this = std::move(other);
}

// Vectors hand over their buffers when moved: the lines keep pointing into the same blocks.
PolylineSet& PolylineSet::operator=(PolylineSet&& other) noexcept {
    if (this == &other) return *this;
    lineCount = std::exchange(other.lineCount, 0);
    lines = std::exchange(other.lines, {});
    boxes = std::exchange(other.boxes, {});
    groupBoxes = std::exchange(other.groupBoxes, {});
    pointBlocks = std::exchange(other.pointBlocks, {});
    selectedCount = std::exchange(other.selectedCount, 0);
    selected = std::exchange(other.selected, {});
    selectedSlots = std::exchange(other.selectedSlots, {});
    shownWindowHeight = std::exchange(other.shownWindowHeight, 0.0);
    sliceSize = std::exchange(other.sliceSize, InitialSliceSize);
    sliceCount = std::exchange(other.sliceCount, 1);
    reselectStep = std::exchange(other.reselectStep, InitialReselectStep);
    buildingCount = std::exchange(other.buildingCount, 0);
    buildingEntries = std::exchange(other.buildingEntries, {});
    buildingSlots = std::exchange(other.buildingSlots, {});
    buildingWindowHeight = std::exchange(other.buildingWindowHeight, 0.0);
    buildingShown = std::exchange(other.buildingShown, true);
    return *this;
}

bool PolylineSet::Load(const char* path) noexcept {
    *this = PolylineSet(); // everything as in an empty set, the memory given back
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;

    const int64_t fileBytes = FileSize(file);
    bool headerRead = false;
    try {
        LineReader reader(file);
        std::string_view text;
        if (reader.Next(text)) {
            headerRead = true;
            Fields header(text);
            const int32_t announcedLines = header.Integer();
            const int32_t announcedSlices = header.Integer();
            reselectStep = header.Integer();
            sliceCount = announcedSlices < 1 ? 1u : uint32_t(announcedSlices);
            // Room for the announced lines up front, as far as the file can hold them (a stored line
            // needs at least MinLineBytes): the list is not copied as it grows.
            lines.reserve(size_t(std::clamp<int64_t>(announcedLines, 0, fileBytes / MinLineBytes)));
            ReadRecords(*this, reader, announcedLines);
        }
    } catch (...) {
        // Out of memory: the lines read in full are kept.
    }
    std::fclose(file);
    if (headerRead) sliceSize = lineCount / sliceCount;
    try {
        boxes.reserve(lines.size());
        for (const MapLine& line : lines)
            boxes.push_back({FloatAtOrBelow(line.lonLo), FloatAtOrBelow(line.latLo),
                             FloatAtOrAbove(line.lonHi), FloatAtOrAbove(line.latHi)});
        groupBoxes.reserve((boxes.size() + LinesPerGroup - 1) / LinesPerGroup);
        for (size_t first = 0; first < boxes.size(); first += LinesPerGroup) {
            LineBox group = boxes[first];
            for (size_t i = first + 1; i < std::min(first + LinesPerGroup, boxes.size()); ++i) {
                group.lonLo = std::min(group.lonLo, boxes[i].lonLo);
                group.latLo = std::min(group.latLo, boxes[i].latLo);
                group.lonHi = std::max(group.lonHi, boxes[i].lonHi);
                group.latHi = std::max(group.latHi, boxes[i].latHi);
            }
            groupBoxes.push_back(group);
        }
    } catch (...) {
        boxes = {}; // out of memory: selections test the lines' own boxes only
        groupBoxes = {};
    }
    return true;
}

double PolylineSet::SelectSlice(const GeoPosition& southWest, const GeoPosition& northEast,
                                double progress) noexcept {
    assert(progress >= 0.0 && "a selection run counts its slices from 0");
    // The first run has nothing to show before it and fills the shown selection; every later run
    // builds its own, shown once complete.
    int32_t& count = buildingShown ? selectedCount : buildingCount;
    std::vector<SelectedLine>& entries = buildingShown ? selected : buildingEntries;
    std::vector<Point2D>& slots = buildingShown ? selectedSlots : buildingSlots;
    double& windowHeight = buildingShown ? shownWindowHeight : buildingWindowHeight;
    const double height = northEast.latitude - southWest.latitude;
    if (progress == 0.0) {
        count = 0;
        entries.clear();
        slots.clear();
        windowHeight = height;
    } else {
        windowHeight = std::max(windowHeight, height);
    }

    const double first = std::trunc(sliceSize * progress);
    if (!(first < double(lineCount))) {
        ShowBuilding();
        return double(sliceCount);
    }
    // Records first <= i < stop belong to this slice; the last slice takes every record left.
    const bool lastSlice = progress + 1.0 >= double(sliceCount);
    const double stop = std::max(first, std::ceil((progress + 1.0) * sliceSize));
    const bool recordsRemain = !lastSlice && stop < double(lineCount);
    const uint32_t end = recordsRemain ? uint32_t(stop) : lineCount;

    const Point2D min{southWest.longitude, southWest.latitude};
    const Point2D max{northEast.longitude, northEast.latitude};
    const auto before = [](const MapLine& l, uint32_t index) { return l.index < index; };
    const size_t firstLine =
        size_t(std::lower_bound(lines.begin(), lines.end(), uint32_t(first), before) - lines.begin());
    const size_t endLine = size_t(
        std::lower_bound(lines.begin() + ptrdiff_t(firstLine), lines.end(), end, before) - lines.begin());
    const bool quickTest = boxes.size() == lines.size();
    const ClipTraceBatch trace; // the slice's trace in few writes
    for (size_t i = firstLine; i < endLine; ++i) {
        // The rounded-out boxes are a quick first test: a group or a line they reject lies outside the
        // window (a group's box holds the boxes of its lines).
        if (quickTest) {
            if (i % LinesPerGroup == 0 && !Overlaps(groupBoxes[i / LinesPerGroup], southWest, northEast)) {
                i += LinesPerGroup - 1;
                continue;
            }
            if (!Overlaps(boxes[i], southWest, northEast)) continue;
        }
        if (Overlaps(lines[i], southWest, northEast))
            AppendClipped(count, entries, slots, lines[i], min, max);
    }
    if (recordsRemain) return progress + 1.0;
    ShowBuilding();
    return double(sliceCount);
}

// The run is complete: its selection becomes the one shown, and the one shown before keeps its storage
// for the next run.
void PolylineSet::ShowBuilding() noexcept {
    if (buildingShown) {
        // The first run is complete: room for the next one, as large as this one, so that the next
        // run fills it slice by slice instead of growing it (and copying it) as it goes. The room is
        // written once here (cleared below): the first touch of new memory costs a page fault per
        // page, which this frame of the start-up run pays instead of every frame of the next run.
        try {
            buildingEntries.resize(selected.size());
            buildingSlots.resize(selectedSlots.size());
        } catch (...) {
            // Out of memory: the next run grows its selection as it needs.
        }
    } else {
        std::swap(selectedCount, buildingCount);
        selected.swap(buildingEntries);
        selectedSlots.swap(buildingSlots);
        shownWindowHeight = buildingWindowHeight;
    }
    buildingShown = false;
    buildingCount = 0;
    buildingEntries.clear();
    buildingSlots.clear();
    buildingWindowHeight = 0;
}

// Copies the line into a new selection entry and clips it segment by segment. Neighbouring segments
// share a slot: slot j + 1 is written by segment j and overwritten by segment j + 1, and a rejected
// segment leaves (0.0, 0.0) in both its slots.
void PolylineSet::AppendClipped(int32_t& count, std::vector<SelectedLine>& entries,
                                std::vector<Point2D>& slots, const MapLine& line, Point2D min,
                                Point2D max) noexcept {
    const size_t firstSlot = slots.size();
    try {
        // firstSlot never exceeds MaxSelectedSlots, so the difference cannot wrap, on 32 bits either.
        if (line.pointCount > MaxSelectedSlots - firstSlot) return;
        entries.resize(size_t(count) + 1);
        slots.resize(firstSlot + line.pointCount, Point2D{0.0, 0.0});
    } catch (...) {
        return; // out of memory: the line is left out of this selection
    }
    SelectedLine& entry = entries[size_t(count)];
    entry = {uint32_t(firstSlot), int32_t(line.pointCount)};
    ++count;
    Point2D* out = slots.data() + firstSlot;
    const Point2D* source = line.points;
    for (uint32_t j = 0; j + 1 < line.pointCount; ++j) {
        out[j] = source[j];
        out[j + 1] = source[j + 1];
        if (!ClipSegment(out[j], out[j + 1], min, max)) out[j] = out[j + 1] = Point2D{0.0, 0.0};
    }
    Point2D low = out[0];
    Point2D high = out[0];
    for (uint32_t j = 0; j < line.pointCount; ++j) {
        const Point2D point = out[j];
        if (IsBreak(point)) return; // the entry keeps its empty box
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
    }
    entry.low = low;
    entry.high = high;
}

void PolylineSet::FreeSelection() noexcept {
    selectedCount = 0;
    selected.clear();
    selectedSlots.clear();
    shownWindowHeight = 0;
    buildingCount = 0;
    buildingEntries.clear();
    buildingSlots.clear();
    buildingWindowHeight = 0;
    buildingShown = true;
}

RiverPolylineSet::RiverPolylineSet(const char* path) noexcept {
    loaded = Load(path);
}
