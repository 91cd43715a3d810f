/*
 * Checks how the host's airport and navaid lists become map markers. Each test fills the host's
 * answers, calls the rebuild functions and reads the marker tables with their counts. Those
 * tables, like Gps.position, are shared by the whole process, so a test sets the position itself
 * wherever it checks offsets. A rebuild fetches a list, copies what fits and hands the list back,
 * which the fixture verifies again when the test ends.
 */
#include "nav/markers.h"

#include "hosted.h"
#include "nav/gps_unit.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

class Markers : public Hosted {};

TEST_F(Markers, KeepsTheFirst256AirportsAndHandsTheListBack) {
    Gps.position = {0, 0, 0};
    // Each airport lies one degree further south, so its offset equals its index and shows that
    // the first 256 are kept in host order. Offsets up to 255 also show that latitude differences
    // are not wrapped.
    for (int32_t i = 0; i < 300; ++i)
        host.answers.airports.push_back(MakeAirport(("A" + std::to_string(i)).c_str(), "", -3600.0 * i, 0));
    RebuildAirportMarkers();
    EXPECT_THAT(host.Calls(), ElementsAre("GetAirportList", "FreeAirportList"));
    ASSERT_EQ(AirportMarkerCount, 256);
    for (int32_t i = 0; i < AirportMarkerCount; ++i) {
        EXPECT_EQ(AirportMarkers[i].south, i) << i;
        EXPECT_EQ(AirportMarkers[i].label, "A" + std::to_string(i)) << i;
    }
}

TEST_F(Markers, KeepsTheFirst128NavaidsWithKindAndFrequency) {
    Gps.position = {0, 0, 0};
    // One navaid more than the table holds. Kinds alternate between 1 and 8, so a marker that took
    // its neighbour's data would be noticed.
    for (int32_t i = 0; i < 129; ++i)
        host.answers.navaids.push_back(
            MakeNavaid(("N" + std::to_string(i)).c_str(), i % 2 ? 8 : 1, 0, 3600.0 * i, 100.0f + i));
    RebuildNavaidMarkers();
    EXPECT_THAT(host.Calls(), ElementsAre("GetNavaidList", "FreeNavaidList"));
    ASSERT_EQ(NavaidMarkerCount, 128);
    for (int32_t i = 0; i < NavaidMarkerCount; ++i) {
        EXPECT_EQ(NavaidMarkers[i].east, i) << i;
        EXPECT_EQ(NavaidMarkers[i].kind, i % 2 ? 8 : 1) << i;
        EXPECT_EQ(NavaidMarkers[i].frequency, 100.0f + i) << i;
        EXPECT_EQ(NavaidMarkers[i].label, "N" + std::to_string(i)) << i;
    }
}

TEST_F(Markers, AnEmptyListIsHandedBackToo) {
    // The first rebuild leaves known labels in slot 0, so the later checks can tell an untouched
    // table from a cleared one. Readers must therefore go by the counts, not by the contents.
    host.answers.airports = {MakeAirport("LFPO", "", 0, 0)};
    host.answers.navaids = {MakeNavaid("PGS", 1, 0, 0, 117)};
    RebuildAirportMarkers();
    RebuildNavaidMarkers();
    host.answers.airports.clear();
    host.answers.navaids.clear();
    host.ClearCalls();
    RebuildAirportMarkers();
    RebuildNavaidMarkers();
    EXPECT_THAT(host.Calls(),
                ElementsAre("GetAirportList", "FreeAirportList", "GetNavaidList", "FreeNavaidList"));
    EXPECT_EQ(AirportMarkerCount, 0);
    EXPECT_EQ(NavaidMarkerCount, 0);
    EXPECT_STREQ(AirportMarkers[0].label, "LFPO") << "earlier markers stay, uncounted";
    EXPECT_STREQ(NavaidMarkers[0].label, "PGS");
}

struct OffsetCase {
    const char* what;
    GeoPosition aircraft;
    double latitude, longitude;
    double south, east;
};

TEST_F(Markers, OffsetsInDegreesFromTheAircraft) {
    // South is aircraft minus target latitude, east is target minus aircraft longitude, both
    // divided by 3600: from 7200, 7200 to 0, 0 gives 2 and -2. Across the meridian 1000 - 1295000
    // is brought back by a full turn of 1296000 to 2000 seconds, about 0.56 degrees east.
    const OffsetCase cases[] = {
        {"one degree north", {0, 0, 0}, 3600, 0, -1, 0},
        {"one degree east", {0, 0, 0}, 0, 3600, 0, 1},
        {"south-west", {7200, 7200, 0}, 0, 0, 2, -2},
        {"east across the zero meridian", {0, 1295000, 0}, 0, 1000, 0, 2000.0 / 3600},
        {"west across the zero meridian", {0, 1000, 0}, 0, 1295000, 0, -2000.0 / 3600},
    };
    for (const OffsetCase& c : cases) {
        Gps.position = c.aircraft;
        host.answers.airports = {MakeAirport("A", "", c.latitude, c.longitude)};
        host.answers.navaids = {MakeNavaid("N", 1, c.latitude, c.longitude, 0)};
        RebuildAirportMarkers();
        RebuildNavaidMarkers();
        // Both kinds of marker must follow the same offset rule.
        for (const MapMarker& marker : {AirportMarkers[0], NavaidMarkers[0]}) {
            EXPECT_DOUBLE_EQ(marker.south, c.south) << c.what;
            EXPECT_DOUBLE_EQ(marker.east, c.east) << c.what;
        }
    }
}

TEST_F(Markers, LabelsAreBoundedAndOnlyAirportsFollowTheKZRule) {
    host.answers.airports = {MakeAirport("KZ", "EGLL", 0, 0), MakeAirport("KZA", "EGLL", 0, 0),
                             MakeAirport("A-VERY-LONG-AIRPORT-IDENT", "", 0, 0), MakeAirport("KZ", "", 0, 0)};
    NavaidEntry unterminated = MakeNavaid("", 1, 0, 0, 0);
    // Eight characters with no terminator: the copy has to stop at the end of the field and
    // terminate the label itself.
    std::memcpy(unterminated.ident, "ABCDEFGH", 8);
    host.answers.navaids = {MakeNavaid("KZ", 1, 0, 0, 0), unterminated};
    RebuildAirportMarkers();
    RebuildNavaidMarkers();
    ASSERT_EQ(AirportMarkerCount, 4);
    EXPECT_STREQ(AirportMarkers[0].label, "EGLL");
    EXPECT_STREQ(AirportMarkers[1].label, "KZA");
    EXPECT_STREQ(AirportMarkers[2].label, "A-VERY-LONG") << "cut to 11 characters";
    // The KZ rule applies even when the alternative ident is empty, so this label is blank.
    EXPECT_STREQ(AirportMarkers[3].label, "");
    ASSERT_EQ(NavaidMarkerCount, 2);
    // A navaid called KZ keeps its own ident.
    EXPECT_STREQ(NavaidMarkers[0].label, "KZ");
    EXPECT_STREQ(NavaidMarkers[1].label, "ABCDEFGH") << "an ident filling its field is copied whole";
}

} // namespace
