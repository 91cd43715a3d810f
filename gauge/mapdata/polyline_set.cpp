#include "mapdata/polyline_set.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

PolylineSet::PolylineSet(const char* path) noexcept {
    Load(path);
}

PolylineSet::PolylineSet(PolylineSet&& other) noexcept {
    *this = std::move(other);
}

// Vectors hand over their buffers when moved: the lines keep pointing into the same blocks.
PolylineSet& PolylineSet::operator=(PolylineSet&& other) noexcept {
    if (this == &other) return *this;
    PointStore::operator=(std::exchange(static_cast<PointStore&>(other), PointStore()));
    shown = std::exchange(other.shown, {});
    building = std::exchange(other.building, {});
    buildingShown = std::exchange(other.buildingShown, true);
    return *this;
}

bool PolylineSet::Load(const char* path) noexcept {
    *this = PolylineSet(); // everything as in an empty set, the memory given back
    return ReadMapFile(path, *this);
}

double PolylineSet::SelectSlice(const GeoPosition& southWest, const GeoPosition& northEast,
                                double progress) noexcept {
    assert(progress >= 0.0 && "a selection run counts its slices from 0");
    // The first run has nothing to show before it and fills the shown selection; every later run
    // builds its own, shown once complete.
    Selection& selection = buildingShown ? shown : building;
    if (progress == 0.0)
        StartSelection(selection, southWest, northEast);
    else
        KeepTallerWindow(selection, southWest, northEast);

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

    // Lines hold the records with points: the slice's lines are found by their record index.
    const auto before = [](const MapLine& l, uint32_t index) { return l.index < index; };
    const size_t firstLine =
        size_t(std::lower_bound(lines.begin(), lines.end(), uint32_t(first), before) - lines.begin());
    const size_t endLine = size_t(
        std::lower_bound(lines.begin() + ptrdiff_t(firstLine), lines.end(), end, before) - lines.begin());
    SelectLines(selection, *this, firstLine, endLine, southWest, northEast);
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
            building.selected.resize(shown.selected.size());
            building.selectedSlots.assign(shown.selectedSlots.size(), Point2D{0.0, 0.0});
        } catch (...) {
            // Out of memory: the next run grows its selection as it needs.
        }
    } else {
        std::swap(shown, building);
    }
    buildingShown = false;
    ClearSelection(building);
}

void PolylineSet::FreeSelection() noexcept {
    ClearSelection(shown);
    ClearSelection(building);
    buildingShown = true;
}

RiverPolylineSet::RiverPolylineSet(const char* path) noexcept {
    loaded = Load(path);
}
