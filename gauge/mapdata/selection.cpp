#include "mapdata/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Selection slots are numbered in 32 bits.
constexpr size_t MaxSelectedSlots = UINT32_MAX;

// Whether a box (a line's, its rounded-out LineBox or a group's) and the window overlap, borders
// excluded.
template <typename Box>
bool Overlaps(const Box& box, const GeoPosition& southWest, const GeoPosition& northEast) {
    return southWest.longitude < box.lonHi && northEast.longitude > box.lonLo &&
           southWest.latitude < box.latHi && northEast.latitude > box.latLo;
}

#if defined(__SSE2__)
// The window for the quick tests of single-precision boxes, its borders rounded outwards to floats:
// east and north up, west and south down, the last two negated. For a float f and a double w, w < f
// exactly when w rounded down to a float is below f (no float lies between the two), and w > f when
// w rounded up is above it: the same answers as in double precision, four of them in one comparison.
struct QuickWindow {
    __m128 bounds; // east, north, -west, -south
};

float RoundedToFloat(double value, bool up) {
    constexpr float Largest = std::numeric_limits<float>::max();
    if (value > double(Largest)) return up ? HUGE_VALF : Largest; // beyond what a float converts from
    if (value < -double(Largest)) return up ? -Largest : -HUGE_VALF;
    float rounded = float(value); // a NaN stays one, and no comparison passes it
    if (up ? double(rounded) < value : double(rounded) > value)
        rounded = std::nextafter(rounded, up ? HUGE_VALF : -HUGE_VALF);
    return rounded;
}

QuickWindow MakeQuickWindow(const GeoPosition& southWest, const GeoPosition& northEast) {
    return {_mm_set_ps(-RoundedToFloat(southWest.latitude, false),
                       -RoundedToFloat(southWest.longitude, false), RoundedToFloat(northEast.latitude, true),
                       RoundedToFloat(northEast.longitude, true))};
}

// Overlaps for a LineBox: its low corner below the window's high one and, negated, its high corner
// below the window's low one negated.
bool Overlaps(const LineBox& box, const QuickWindow& window) {
    const __m128 highNegated = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f);
    const __m128 corners = _mm_xor_ps(_mm_loadu_ps(&box.lonLo), highNegated);
    return _mm_movemask_ps(_mm_cmplt_ps(corners, window.bounds)) == 15;
}
#else
struct QuickWindow {
    GeoPosition southWest, northEast;
};

QuickWindow MakeQuickWindow(const GeoPosition& southWest, const GeoPosition& northEast) {
    return {southWest, northEast};
}

bool Overlaps(const LineBox& box, const QuickWindow& window) {
    return Overlaps(box, window.southWest, window.northEast);
}
#endif

// Copies the line into a new selection entry and clips it segment by segment. Neighbouring segments
// share a slot: slot j + 1 is written by segment j and overwritten by segment j + 1, and a rejected
// segment leaves (0.0, 0.0) in both its slots.
void AppendClipped(Selection& selection, const MapLine& line, Point2D min, Point2D max) noexcept {
    int32_t& count = selection.selectedCount;
    std::vector<SelectedLine>& entries = selection.selected;
    auto& slots = selection.selectedSlots;
    const size_t firstSlot = slots.size();
    try {
        // firstSlot never exceeds MaxSelectedSlots, so the difference cannot wrap, on 32 bits either.
        if (line.pointCount > MaxSelectedSlots - firstSlot) return;
        entries.emplace_back();
        slots.resize(firstSlot + line.pointCount); // unwritten: ClipLine writes them all
    } catch (...) {
        return; // out of memory: the line is left out of this selection
    }
    SelectedLine& entry = entries[size_t(count)];
    entry = {uint32_t(firstSlot), int32_t(line.pointCount)};
    ++count;
    Point2D* out = slots.data() + firstSlot;
    ClipLine(line.points, line.pointCount, out, min, max);
    if (line.pointCount == 1) out[0] = Point2D{0.0, 0.0}; // no segment: a break, as ClipLine leaves none
#if defined(__SSE2__)
    // Both coordinates at once: minpd(point, low) is std::min(low, point) lane by lane, signed zeros
    // alike (the first operand when it is less, else the second), and maxpd likewise.
    const __m128d zero = _mm_setzero_pd();
    __m128d low = _mm_set1_pd(HUGE_VAL);
    __m128d high = _mm_set1_pd(-HUGE_VAL);
    __m128d ordered = _mm_castsi128_pd(_mm_set1_epi32(-1));
    bool any = false, hasBreak = false;
    for (uint32_t j = 0; j < line.pointCount; ++j) {
        const __m128d point = _mm_loadu_pd(&out[j].x);
        if (_mm_movemask_pd(_mm_cmpeq_pd(point, zero)) == 3) {
            hasBreak = true;
            continue;
        }
        low = _mm_min_pd(point, low);
        high = _mm_max_pd(point, high);
        ordered = _mm_and_pd(ordered, _mm_cmpord_pd(point, point));
        any = true;
    }
    entry.hasBreak = hasBreak;
    if (!any || _mm_movemask_pd(ordered) != 3) return; // no point but breaks, or a NaN: an empty box
    _mm_storeu_pd(&entry.low.x, low);
    _mm_storeu_pd(&entry.high.x, high);
#else
    Point2D low{HUGE_VAL, HUGE_VAL};
    Point2D high{-HUGE_VAL, -HUGE_VAL};
    bool any = false, hasBreak = false, ordered = true;
    for (uint32_t j = 0; j < line.pointCount; ++j) {
        const Point2D point = out[j];
        if (IsBreak(point)) {
            hasBreak = true;
            continue;
        }
        ordered = ordered && !std::isnan(point.x) && !std::isnan(point.y);
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
        any = true;
    }
    entry.hasBreak = hasBreak;
    if (!any || !ordered) return; // no point but breaks, or a NaN: an empty box
    entry.low = low;
    entry.high = high;
#endif
}

} // namespace

void ClearSelection(Selection& selection) noexcept {
    selection.selectedCount = 0;
    selection.selected.clear();
    selection.selectedSlots.clear();
    selection.southWest = {};
    selection.northEast = {};
}

void StartSelection(Selection& selection, const GeoPosition& southWest,
                    const GeoPosition& northEast) noexcept {
    ClearSelection(selection);
    selection.southWest = southWest;
    selection.northEast = northEast;
}

void KeepTallerWindow(Selection& selection, const GeoPosition& southWest,
                      const GeoPosition& northEast) noexcept {
    if (northEast.latitude - southWest.latitude <= selection.WindowHeight()) return;
    selection.southWest = southWest;
    selection.northEast = northEast;
}

void SelectLines(Selection& selection, const PointStore& store, size_t firstLine, size_t endLine,
                 const GeoPosition& southWest, const GeoPosition& northEast) noexcept {
    const Point2D min{southWest.longitude, southWest.latitude};
    const Point2D max{northEast.longitude, northEast.latitude};
    const bool quickTest = store.boxes.size() == store.lines.size();
    const QuickWindow window = MakeQuickWindow(southWest, northEast);
    const ClipTraceBatch trace; // the slice's trace in few writes
    for (size_t i = firstLine; i < endLine; ++i) {
        // The rounded-out boxes are a quick first test: a group or a line they reject lies outside the
        // window (a group's box holds the boxes of its lines).
        if (quickTest) {
            if (i % LinesPerGroup == 0) {
                // Most groups lie off the window: passed over in a loop of their own.
                while (i < endLine && !Overlaps(store.groupBoxes[i / LinesPerGroup], window))
                    i += LinesPerGroup;
                if (i >= endLine) break;
            }
            if (!Overlaps(store.boxes[i], window)) continue;
        }
        if (Overlaps(store.lines[i], southWest, northEast))
            AppendClipped(selection, store.lines[i], min, max);
    }
}
