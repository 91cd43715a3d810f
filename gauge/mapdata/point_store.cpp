#include "mapdata/point_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__SSE2__)
// The masks of two doubles' comparisons as the masks of two floats, in the two lower floats.
__m128i FloatMasks(__m128d masks) {
    return _mm_shuffle_epi32(_mm_castpd_si128(masks), _MM_SHUFFLE(3, 3, 2, 0));
}

// The largest float at or below each of two values (the lowest float, negative infinity, for a value
// below all floats or not a number; the largest for one above them), in the two lower floats.
__m128 FloatsAtOrBelow(__m128d values) {
    // Above the floats: the largest (a NaN is kept). Below them: rounded to negative infinity.
    const __m128d clamped = _mm_min_pd(_mm_set1_pd(double(std::numeric_limits<float>::max())), values);
    const __m128 rounded = _mm_cvtpd_ps(clamped);
    // Rounded up: one step of the bits down for a positive float, up for a negative one (the lowest
    // float steps to negative infinity).
    const __m128i up = FloatMasks(_mm_cmpgt_pd(_mm_cvtps_pd(rounded), clamped));
    const __m128i bits = _mm_castps_si128(rounded);
    const __m128i step = _mm_or_si128(_mm_slli_epi32(_mm_srai_epi32(bits, 31), 1), _mm_set1_epi32(1));
    const __m128i below = _mm_sub_epi32(bits, _mm_and_si128(step, up));
    // Not a number: below all floats.
    const __m128i nan = FloatMasks(_mm_cmpunord_pd(values, values));
    const __m128i lowest =
        _mm_set1_epi32(int32_t(std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity())));
    return _mm_castsi128_ps(_mm_or_si128(_mm_andnot_si128(nan, below), _mm_and_si128(nan, lowest)));
}

// The box of a line's bounds in floats, rounded outwards: the smallest float at or above a value is
// the negated largest float at or below its negation.
LineBox BoxOf(const MapLine& line) {
    const __m128d signs = _mm_set1_pd(-0.0);
    const __m128 lows = FloatsAtOrBelow(_mm_set_pd(line.latLo, line.lonLo));
    const __m128 highs = _mm_xor_ps(FloatsAtOrBelow(_mm_xor_pd(_mm_set_pd(line.latHi, line.lonHi), signs)),
                                    _mm_set1_ps(-0.0f));
    LineBox box;
    _mm_storeu_ps(&box.lonLo, _mm_movelh_ps(lows, highs));
    return box;
}

// The box holding the boxes of a group (at least one): each edge as std::min and std::max take it,
// the box's own edge kept against an equal one.
LineBox GroupBox(std::span<const LineBox> boxes) {
    __m128 lows = _mm_loadu_ps(&boxes[0].lonLo);
    __m128 highs = lows;
    for (const LineBox& box : boxes.subspan(1)) {
        const __m128 edges = _mm_loadu_ps(&box.lonLo);
        lows = _mm_min_ps(edges, lows);
        highs = _mm_max_ps(edges, highs);
    }
    LineBox group;
    _mm_storeu_ps(&group.lonLo, _mm_shuffle_ps(lows, highs, _MM_SHUFFLE(3, 2, 1, 0)));
    return group;
}
#else
// The largest float at or below a value, and the smallest at or above it (infinite beyond the floats).
float FloatAtOrBelow(double value) {
    if (value > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
    if (!(value >= -double(std::numeric_limits<float>::max())))
        return -std::numeric_limits<float>::infinity();
    const float rounded = float(value);
    // Rounded up: the float below it is one step of its bits away, down for a positive float, up for a
    // negative one (-0 steps to the negative float nearest 0), as nextafter steps, without a branch.
    const uint32_t bits = std::bit_cast<uint32_t>(rounded);
    const float below = std::bit_cast<float>(std::signbit(rounded) ? bits + 1 : bits - 1);
    return double(rounded) > value ? below : rounded;
}

float FloatAtOrAbove(double value) {
    return -FloatAtOrBelow(-value);
}

LineBox BoxOf(const MapLine& line) {
    return {FloatAtOrBelow(line.lonLo), FloatAtOrBelow(line.latLo), FloatAtOrAbove(line.lonHi),
            FloatAtOrAbove(line.latHi)};
}

LineBox GroupBox(std::span<const LineBox> boxes) {
    LineBox group = boxes[0];
    for (const LineBox& box : boxes.subspan(1)) {
        group.lonLo = std::min(group.lonLo, box.lonLo);
        group.latLo = std::min(group.latLo, box.latLo);
        group.lonHi = std::max(group.lonHi, box.lonHi);
        group.latHi = std::max(group.latHi, box.latHi);
    }
    return group;
}
#endif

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

void PointWriter::MoveLineToNewBlock() {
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

void PrepareForWriting([[maybe_unused]] void* start, [[maybe_unused]] size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The pages at either end are written too: rounded outwards, the range takes no other page.
    const uintptr_t pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(start) & ~(pageBytes - 1);
    const uintptr_t end = (uintptr_t(start) + bytes + pageBytes - 1) & ~(pageBytes - 1);
    if (bytes > 0) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

void BuildBoxes(PointStore& store) noexcept {
    LargeArray<LineBox>& boxes = store.boxes;
    std::vector<LineBox>& groupBoxes = store.groupBoxes;
    try {
        boxes.reserve(store.lines.size());
        PrepareForWriting(boxes.data(), store.lines.size() * sizeof(LineBox));
        for (const MapLine& line : store.lines)
            boxes.push_back(BoxOf(line));
        groupBoxes.reserve((boxes.size() + LinesPerGroup - 1) / LinesPerGroup);
        PrepareForWriting(groupBoxes.data(), groupBoxes.capacity() * sizeof(LineBox));
        for (size_t first = 0; first < boxes.size(); first += LinesPerGroup) {
            groupBoxes.push_back(
                GroupBox(std::span(boxes).subspan(first, std::min(LinesPerGroup, boxes.size() - first))));
        }
    } catch (...) {
        boxes = {};
        groupBoxes = {};
    }
}
