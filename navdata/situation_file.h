// The saved-situation file the instrument reads its flight plan from: one block per waypoint,
//   <wpnt>               opens the block
//   sarw|snav|wywy|usrw  airport, navaid, fix, user waypoint
//   <llps>               then latitude,longitude,altitude: arc-seconds (north and east positive), feet
//   <name>               then the name: the airport's name for "sarw", the ident for the others
//   <dbky>               airports only: then the database key, the airport's ident
//   <endo>               closes the block
#pragma once

#include "plan_point.h"

#include <string>
#include <vector>

// How a writer marks its file, and the longitude form of the host that will fly it: signed (east
// positive), or 0..1296000 arc-seconds with west at 648000 and above.
struct SituationForm {
    std::string writer = "vemi-data";
    bool signedLongitudes = true;
};

// The file's text for the plan. Names keep printable ASCII only (the instrument's fonts), lose '<' and
// '>' (tag characters), and are cut to what the instrument keeps: 31 characters of a name, 255 of an
// airport's name and 23 of its key, so that no name can break a block. A name without any ASCII letter
// or digit counts as none (the instrument reads a name from its first letter or digit). A waypoint
// without ident or name is called WPT1, WPT2, ... by its place in the plan. Every waypoint must be
// positioned.
std::string FormatSituationFile(const std::vector<PlanPoint>& plan, const SituationForm& form = {});
