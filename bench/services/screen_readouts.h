// The instrument's read-outs as a pilot reads them off the screen: the texts it drew at the places
// where it draws each read-out (the bench's one table of those places).
#pragma once

#include "services/bench_host.h"

#include <vector>

struct ScreenReadouts {
    const TextDrawn* range = nullptr;          // "R 150 NM"
    const TextDrawn* leg = nullptr;            // "FPL1 ..." while a plan leg is flown
    const TextDrawn* vor = nullptr;            // frequency and station of the received VOR
    const TextDrawn* ndb = nullptr;            // frequency and station of the received NDB
    const TextDrawn* nearestAirport = nullptr; // ident, bearing and distance
    const TextDrawn* noPlan = nullptr;         // "NO FPL"
};

// The last text drawn at each read-out's place in one frame's texts; null where none was drawn.
ScreenReadouts ReadScreen(const std::vector<TextDrawn>& texts);
