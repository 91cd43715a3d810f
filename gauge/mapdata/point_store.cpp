#include "mapdata/point_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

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
            boxes.push_back({FloatAtOrBelow(line.lonLo), FloatAtOrBelow(line.latLo),
                             FloatAtOrAbove(line.lonHi), FloatAtOrAbove(line.latHi)});
        groupBoxes.reserve((boxes.size() + LinesPerGroup - 1) / LinesPerGroup);
        PrepareForWriting(groupBoxes.data(), groupBoxes.capacity() * sizeof(LineBox));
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
        boxes = {};
        groupBoxes = {};
    }
}
