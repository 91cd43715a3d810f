// Any bytes as a coastline or river file: loading must finish with a consistent set, and selection
// runs over it must stay within what was loaded.
#include "fuzz_host.h"
#include "mapdata/polyline_set.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterFuzzRun("vemi415-map-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("map.dat", data, size);
    PolylineSet set;
    if (!set.Load("map.dat")) std::abort();
    if (set.lines.size() > set.lineCount || set.sliceCount < 1) std::abort();
    // Every stored line lies within one block of points.
    for (const MapLine& line : set.lines) {
        if (line.index >= set.lineCount || line.pointCount < 1) std::abort();
        bool inBlock = false;
        for (const auto& block : set.pointBlocks)
            inBlock = inBlock || (line.points >= block.data() &&
                                  line.points + line.pointCount <= block.data() + block.size());
        if (!inBlock) std::abort();
    }
    const GeoPosition windows[][2] = {
        {{-90, -180, 0}, {90, 180, 0}}, {{-1, -1, 0}, {1, 1, 0}}, {{40, 0, 0}, {46, 8, 0}}};
    for (const auto& window : windows) {
        // A run takes sliceCount calls; a file may ask for billions of slices, so runs are cut short.
        double progress = 0;
        for (int call = 0; call < 64; ++call) {
            progress = set.SelectSlice(window[0], window[1], progress);
            if (set.shown.selectedCount < 0 || uint32_t(set.shown.selectedCount) > set.lineCount)
                std::abort();
            for (int32_t entry = 0; entry < set.shown.selectedCount; ++entry)
                if (set.shown.selected[size_t(entry)].firstSlot + set.shown.SelectedSlots(entry).size() >
                    set.shown.selectedSlots.size())
                    std::abort();
            if (progress == double(set.sliceCount)) break;
        }
    }
    return 0;
}
