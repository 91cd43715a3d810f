// A selection: the lines of a point store that overlap a window, each clipped to it segment by segment.
// A selection takes at most as much memory as the store's lines and points.
#pragma once

#include "host_abi.h"
#include "mapdata/clip.h"
#include "mapdata/point_store.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// One entry of a selection: the line clipped to the window, segment by segment.
struct SelectedLine {
    uint32_t firstSlot = 0; // its first slot in Selection::selectedSlots
    int32_t pointCount = 0; // copied from the MapLine; a slot holding (0.0, 0.0) marks a break
    // The box of its slots but the breaks (x longitude, y latitude) when it has such slots and none of
    // them is a NaN; an empty box (low above high) otherwise. Lets the renderer draw a line without
    // breaks that falls within one pixel as that pixel, and one that lies on the surface without
    // testing each point. Found once when the line is selected, not in every frame that draws it.
    Point2D low{1.0, 1.0};
    Point2D high{0.0, 0.0};
    bool hasBreak = false; // whether one of its slots is a break
};

// Storage of selection slots that leaves the slots a selection adds unwritten: the clipper writes every
// one of them, and zeroing them first cost more than a tenth of the selection's own work.
template <typename T> struct UnwrittenSlotsAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UnwrittenSlotsAllocator<U>; };
    UnwrittenSlotsAllocator() = default;
    template <typename U> UnwrittenSlotsAllocator(const UnwrittenSlotsAllocator<U>&) noexcept {}
    template <typename U> void construct(U* slot) noexcept { ::new (static_cast<void*>(slot)) U; }
    template <typename U, typename... Args> void construct(U* slot, Args&&... args) {
        std::construct_at(slot, std::forward<Args>(args)...);
    }
};

// Whether a selection slot is a break: (0.0, 0.0) stands where a segment was clipped away.
inline bool IsBreak(const Point2D& slot) {
    return slot.x == 0.0 && slot.y == 0.0;
}

// The lines selected for one window, and that window. Corners are latitude, longitude in degrees
// (altitude ignored); when the slices of one run were clipped to windows of different heights, the
// tallest of them; all 0 before any selection.
struct Selection {
    int32_t selectedCount = 0;          // entries
    std::vector<SelectedLine> selected; // selectedCount entries (more room may be kept)
    std::vector<Point2D, UnwrittenSlotsAllocator<Point2D>> selectedSlots; // their slots, entry after entry
    GeoPosition southWest{};
    GeoPosition northEast{};

    // The slots of entry `entry` (0 <= entry < selectedCount).
    std::span<const Point2D> SelectedSlots(int32_t entry) const {
        const SelectedLine& line = selected[size_t(entry)];
        return {selectedSlots.data() + line.firstSlot, size_t(line.pointCount)};
    }
    // North edge less south edge of the window, degrees.
    double WindowHeight() const { return northEast.latitude - southWest.latitude; }
};

// Empties the selection (its storage is kept) and its window.
void ClearSelection(Selection& selection) noexcept;

// Empties the selection for a run over the window from southWest to northEast, and keeps that window.
void StartSelection(Selection& selection, const GeoPosition& southWest,
                    const GeoPosition& northEast) noexcept;
// A later slice of the run is over this window: the selection keeps it when it is taller.
void KeepTallerWindow(Selection& selection, const GeoPosition& southWest,
                      const GeoPosition& northEast) noexcept;

// Adds the lines firstLine <= i < endLine of the store whose box overlaps the window from southWest to
// northEast (borders excluded), each clipped to the window. A line for which memory runs out is left
// out.
void SelectLines(Selection& selection, const PointStore& store, size_t firstLine, size_t endLine,
                 const GeoPosition& southWest, const GeoPosition& northEast) noexcept;
