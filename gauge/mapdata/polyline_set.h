// The coastline and river map data: a map data file in memory (its point store, read by the map-file
// reader) and the selections of its lines that overlap the map window, clipped to it one slice of
// lines per frame.
//
// Selection runs. A run selects one slice of lines per call into a selection of its own while the
// previous complete selection stays the one shown; the call that selects the last slice makes the new
// selection the shown one. Only the first run after a load (or after FreeSelection) has nothing to show
// before it: it fills the shown selection slice by slice. Each selection keeps the window it was clipped
// to: a selection made for a larger window than the present one reaches beyond it. The set keeps two
// selections, each taking at most as much memory as the store.
//
// Nothing here throws. When memory runs out while loading, the set keeps the lines read in full
// before; when it runs out while selecting, that line is left out of the selection.
#pragma once

#include "host_abi.h"
#include "mapdata/map_file.h"
#include "mapdata/point_store.h"
#include "mapdata/selection.h"

#include <cstdint>

// A map data file in memory and its selections. Read access for the renderer: shown (the selection
// shown), ShowsRunInProgress, sliceCount and (coastline set) reselectStep. It can be moved, never
// copied.
class PolylineSet : public PointStore {
public:
    // An empty set with the initial values.
    PolylineSet() = default;
    // Reads the file at path (relative to the current directory) with Load.
    explicit PolylineSet(const char* path) noexcept;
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

    // Empties both selections (their storage is kept); the next run fills in progressively, as the
    // first run after Load.
    void FreeSelection() noexcept;

    // True while a run selects straight into the shown selection: the first run after Load or
    // FreeSelection, until its last slice.
    bool ShowsRunInProgress() const { return buildingShown; }

    Selection shown; // the selection drawn

private:
    void ShowBuilding() noexcept;

    Selection building;        // the selection a run is building, while the shown one stays as it is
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
