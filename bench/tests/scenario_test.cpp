// Scenario files: what is accepted, and for each kind of mistake a message naming the file and field.
#include "record/recording_reader.h"
#include "run/flight.h"
#include "scenario/scenario.h"
#include "situation_file.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

TEST(Scenario, ReadsTheDocumentedForm) {
    const Scenario s =
        ParseScenario(R"({"start": {"lat": 60.39, "lon": 5.32}, "heading_deg": 0, "speed_kt": 120,
        "altitude_ft": 3000, "plan": ["ENBR", "BEN", {"lat": 60.8, "lon": 5.0}, "ENSO"],
        "nav_mhz": 114.5, "adf_khz": 350.0, "frames": 600, "fps": 60,
        "clicks": [{"frame": 30, "zone": "zoom-in"}, {"frame": 1, "x": 10, "y": 20}]})",
                      "s.json");
    ASSERT_TRUE(s.start);
    EXPECT_DOUBLE_EQ(s.start->position.latitudeDeg, 60.39);
    EXPECT_EQ(s.plan.size(), 4u);
    EXPECT_EQ(s.plan[1].ident, "BEN");
    EXPECT_DOUBLE_EQ(*s.navMhz, 114.5);
    ASSERT_EQ(s.clicks.size(), 2u);
    EXPECT_EQ(s.clicks[0].frame, 1); // in frame order
    EXPECT_EQ(s.clicks[1].x, 200);
    EXPECT_EQ(s.clicks[1].y, 32);
    // Idents resolve to the record nearest the place before: BEN is Benbecula in Scotland and Benin
    // in Africa; from Bergen, Scotland is nearer.
    const ResolvedScenario resolved = Resolve(s, RealWorld());
    ASSERT_EQ(resolved.plan.size(), 4u);
    EXPECT_NEAR(resolved.plan[1].waypoint.position.latitudeDeg, 57.478, 0.01);
    EXPECT_EQ(resolved.plan[2].waypoint.name, "WPT2");
}

// One rule for an ident with no place before it (a plan's first waypoint, no start): its first record,
// an airport before a VOR before an NDB, then the order of the data; never the one nearest 0 N 0 E.
// With a place before it, the nearest; and the rest of the plan follows from there.
TEST(Scenario, FirstIdentWithoutAStartIsItsFirstRecord) {
    const World world({
        {NavKind::Vor, "TWO", "Gulf of Guinea VOR", 1.0, 1.0, 0, 113.0, 100, 0},
        {NavKind::Airport, "TWO", "Far North", 70.0, 20.0, 100, 0, 0, 0},
        {NavKind::Airport, "TWO", "Near Zero", 2.0, 2.0, 100, 0, 0, 0},
        {NavKind::Ndb, "ONE", "Near the first", 69.0, 20.0, 0, 350, 25, 0},
        {NavKind::Ndb, "ONE", "Near zero", 0.5, 0.5, 0, 350, 25, 0},
    });
    const struct {
        const char* scenario;
        double firstLatitude, secondLatitude;
    } cases[] = {
        {R"({"plan": ["TWO", "ONE"]})", 70.0, 69.0},
        {R"({"plan": ["TWO", {"lat": 1.5, "lon": 1.5}]})", 70.0, 1.5},
        {R"({"start": {"lat": 2.2, "lon": 2.2}, "plan": ["TWO", "ONE"]})", 2.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const ResolvedScenario resolved = Resolve(ParseScenario(c.scenario, "s.json"), world);
        ASSERT_EQ(resolved.plan.size(), 2u);
        EXPECT_DOUBLE_EQ(resolved.plan[0].waypoint.position.latitudeDeg, c.firstLatitude);
        EXPECT_DOUBLE_EQ(resolved.plan[1].waypoint.position.latitudeDeg, c.secondLatitude);
    }
}

// A plan's names come from the navdata, which a user may give (--navdata): a long name or one with
// tag characters never cuts a block of the saved situation the bench writes, and west longitudes
// take the host's form.
TEST(Scenario, PlanFileBlocksAreNeverCutByTheirNames) {
    const std::string longName = std::string(600, 'N') + "<endo>";
    const World world({
        {NavKind::Airport, "ENXX", longName, 60.0, 5.0, 100, 0, 0, 0},
        {NavKind::Vor, std::string(40, 'V'), "", 60.5, 5.5, 0, 113.0, 100, 0},
    });
    const std::vector<ResolvedWaypoint> plan = {
        {{"ENXX", {60.0, 5.0}}, 0}, {{"VOR", {60.5, 5.5}}, 1}, {{"WPT2", {61.0, -5.0}}, std::nullopt}};
    const std::string text = FormatSituationFile(SituationPlan(plan, world), {"vemi-bench", false});
    auto count = [&](const std::string& tag) {
        size_t n = 0;
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<wpnt>"), 3u);
    EXPECT_EQ(count("<endo>"), 3u);
    EXPECT_NE(text.find("\n" + std::string(255, 'N') + "\n<dbky>\nENXX\n"), std::string::npos);
    EXPECT_NE(text.find("\n" + std::string(31, 'V') + "\n<endo>"), std::string::npos);
    EXPECT_NE(text.find("<llps>\n219600.000,1278000.000,0\n<name>\nWPT2\n"), std::string::npos);
}

TEST(Scenario, MistakesAreNamedByFileAndField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"start": {"lat": 60, "lon": 5}, "spead_kt": 100})", "s.json: field \"spead_kt\": unknown field"},
        {R"({"start": {"lat": 60, "lon": 5}, "speed_kt": "fast"})",
         "s.json: field \"speed_kt\": expected a number"},
        {R"({"start": {"lat": 91, "lon": 5}})",
         "s.json: field \"start.lat\": expected a number from -90 to 90"},
        {R"({"start": {"lat": 60, "lon": 5, "alt": 3}})", "s.json: field \"start.alt\": unknown field"},
        {R"({"start": {"lat": 60, "lon": 5}, "frames": 0})",
         "s.json: field \"frames\": expected a whole number"},
        {R"({"start": {"lat": 60, "lon": 5}, "nav_mhz": 400})",
         "s.json: field \"nav_mhz\": expected a number from 108"},
        {R"({"start": {"lat": 60, "lon": 5}, "clicks": [{"frame": 1, "zone": "zoom-sideways"}]})",
         "s.json: field \"clicks[0].zone\": unknown zone \"zoom-sideways\""},
        {R"({"start": {"lat": 60, "lon": 5}, "frames": 10, "clicks": [{"frame": 10, "x": 1, "y": 1}]})",
         "s.json: field \"clicks[0].frame\": expected a whole number from 0 to 9"},
        {R"({"start": {"lat": 60, "lon": 5}, "plan": ["ENBR", 7]})",
         "s.json: field \"plan[1]\": expected an ident"},
        {R"({"heading_deg": 10})", "s.json: field \"start\": a scenario needs a start or a plan"},
        {R"({"start": {"lat": 60, "lon": 5}, )", "s.json: not valid JSON"},
        {R"({"start": {"lat": 60, "lon": 5}, "frames": 4E44444})",
         "s.json: not valid JSON"}, // number overflow
        {R"([1, 2])", "s.json: field \"\": expected an object"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParseScenario(text, "s.json");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
}

TEST(Scenario, UnknownIdentsAreNamedByField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"plan": ["ENBR", "NOSUCH"]})", "s.json: field \"plan[1]\": unknown ident \"NOSUCH\""},
        {R"({"start": {"airport": "ZZZZQ"}})", "s.json: field \"start.airport\": unknown ident \"ZZZZQ\""},
        {R"({"start": {"airport": "FLS"}})", "s.json: field \"start.airport\": \"FLS\" is not an airport"},
    };
    for (const auto& [text, message] : cases) {
        try {
            Resolve(ParseScenario(text, "s.json"), RealWorld());
            ADD_FAILURE() << "resolved: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// Recordings: a whole one, one cut short as it was written, and for each kind of damage (reordered,
// duplicated, hostile lines) an error naming the file and the line.
TEST(Recording, ReadsWholeAndCutRecordingsAndNamesTheLineAtFault) {
    const std::string header = R"({"recording": 1, "scenario": {"start": {"airport": "ENBR"}, "fps": 20}})"
                               "\n";
    const std::string click = R"({"t": 0.5, "click": [200, 32]})"
                              "\n";
    const std::string sample = R"({"t": 1, "sample": [60, 5, 3000, 90, 120, 1, 115.55, 360]})"
                               "\n";
    const std::string end = R"({"t": 2, "end": {"frames": 40}})"
                            "\n";

    const Scenario whole = ReadRecordingText(header + click + sample + end, "f");
    ASSERT_TRUE(whole.recorded);
    EXPECT_TRUE(whole.recorded->complete);
    EXPECT_EQ(whole.frames, 40);
    EXPECT_EQ(whole.recorded->actions.size(), 1u);
    EXPECT_EQ(whole.recorded->samples.size(), 1u);

    // Killed while writing the sample: replayed to the click, and said so.
    const Scenario cut = ReadRecordingText(header + click + sample.substr(0, 20), "f");
    EXPECT_FALSE(cut.recorded->complete);
    EXPECT_EQ(cut.frames, 11);
    EXPECT_EQ(CutOffNote(*cut.recorded), "recording ends early at 0.5 s (cut off): replayed to there");
    // A last line the power cut left as garbage is cut off too.
    EXPECT_FALSE(ReadRecordingText(header + click + std::string(12, '\0') + "\n", "f").recorded->complete);

    const struct {
        std::string text, message;
    } broken[] = {
        {sample + click, "f:1: field \"sample\": unknown field"},
        {header + sample + click, "f:3: field \"t\": expected a number from 1 to"},
        {header + click + end + end, "f:4: a line after the end line"},
        {header + "{\"t\": 1\n" + click, "f:2: not valid JSON"},
        {header + R"({"t": 1, "jump": true})"
                  "\n",
         "f:2: field \"jump\": unknown line"},
        {header + R"({"t": 1, "click": [1, 2], "tune": {"nav_mhz": 112}})"
                  "\n",
         "f:2: expected {\"t\": seconds"},
        {header + R"({"t": 1, "click": ["x", 2]})"
                  "\n",
         "f:2: field \"click[0]\": expected a whole number"},
        {header + R"({"t": 1, "route": [{"ident": "A\u0001", "lat": 1, "lon": 2}]})"
                  "\n",
         "f:2: field \"route[0].ident\": control character"},
        {header +
             R"({"t": 1, "plan": {"source": "x", "waypoints": [{"ident": "ENBR", "lat": 91, "lon": 5}]}})"
             "\n",
         "f:2: field \"plan.waypoints[0].lat\": expected a number from -90 to 90"},
        {R"({"recording": 1, "scenario": {"start": {"airport": "ENBR"}, "clicks": [{"frame": 0, "x": 1, "y": 1}]}})"
         "\n",
         "f:1: field \"scenario\": a recording's scenario schedules nothing"},
    };
    for (const auto& item : broken) {
        try {
            ReadRecordingText(item.text, "f");
            ADD_FAILURE() << "taken: " << item.text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(item.message, 0), 0u) << error.what();
        }
    }
}

} // namespace
