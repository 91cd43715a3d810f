// Positions for the idents of a plain list, from the navigation data.
#pragma once

#include "navdata.h"
#include "plan_input.h"

#include <vector>

// Gives every unpositioned point the position, kind (airport or navaid) and name of the record with
// its ident, by the rule of idents.h: when several records share the ident, the one nearest to the
// previous waypoint (the first point: an airport before a VOR before an NDB, as a plan usually starts
// at an airport, then the order of the data).
// Throws PlanError naming sourceName and the line of an ident the data does not know.
void ResolveIdents(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                   const std::string& sourceName);

// A FlightGear route's waypoints (PlanFormat::FlightGearRoute) from the navigation data: its airports
// (unpositioned) the airport records of their idents; its navaids the VOR or NDB of their ident
// nearest to the file's position within WaypointMatchNm (idents.h), else user waypoints at that position
// (with a warning added to `warnings`). Throws PlanError naming sourceName and the line of an unknown
// airport.
void ResolveRoute(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                  const std::string& sourceName, PlanWarnings& warnings);
