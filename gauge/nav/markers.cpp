/*
 * Rebuilds the airport and navaid marker arrays from lists fetched from the host. Each rebuild
 * resets its count, copies entries until the list or the array ends, then hands the list back.
 * Offsets are taken from Gps.position, so that must be up to date beforehand.
 */
#include "nav/markers.h"

#include "base/angles.h"
#include "base/services.h"
#include "base/fixed_fields.h"
#include "nav/gps_unit.h"

namespace {

// The offsets of point from the aircraft, in degrees.
void PlaceMarker(MapMarker& marker, const GeoPosition& point) {
    const GeoPosition& aircraft = Gps.position;
    marker.south = (aircraft.latitude - point.latitude) / ArcsecondsPerDegree;
    // The difference runs from point to aircraft, hence the minus: a point 1800 arc-seconds east
    // gives 0.5.
    marker.east =
        -(MarkerLongitudeRange.WrapDifference(aircraft.longitude, point.longitude)) / ArcsecondsPerDegree;
}

} // namespace

void RebuildAirportMarkers() {
    AirportMarkerCount = 0;
    AirportEntry* head = nullptr;
    GetAirportList(&head);
    for (const AirportEntry* entry = head; entry != nullptr && AirportMarkerCount < AirportMarkerCapacity;
         entry = entry->next) {
        MapMarker& marker = AirportMarkers[AirportMarkerCount];
        PlaceMarker(marker, entry->position);
        if (ShowsAltIdent(*entry))
            CopyText(marker.label, entry->altIdent, FieldLength(entry->altIdent));
        else
            CopyText(marker.label, entry->ident, FieldLength(entry->ident));
        // Raised only after the entry is filled, as the count is also the index being written.
        ++AirportMarkerCount;
    }
    FreeAirportList(head);
}

void RebuildNavaidMarkers() {
    NavaidMarkerCount = 0;
    NavaidEntry* head = nullptr;
    GetNavaidList(&head);
    for (const NavaidEntry* entry = head; entry != nullptr && NavaidMarkerCount < NavaidMarkerCapacity;
         entry = entry->next) {
        MapMarker& marker = NavaidMarkers[NavaidMarkerCount];
        marker.kind = int32_t(entry->typeFlags);
        PlaceMarker(marker, entry->position);
        CopyText(marker.label, entry->ident, FieldLength(entry->ident));
        marker.frequency = entry->frequency;
        ++NavaidMarkerCount;
    }
    // Takes head, not the loop's entry, which may have stopped midway at the capacity; labels are
    // already copied.
    FreeNavaidList(head);
}
