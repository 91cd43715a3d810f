// Flight plans read from each format, resolved against navigation data, written as a saved situation
// and read back by the instrument's own reader.
#include "atomic_file.h"
#include "plan_idents.h"
#include "plan_input.h"
#include "situation_file.h"
#include "xml_document.h"

#include "host_abi.h"
#include "plan/flight_plan.h"
#include "reader_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadTestPlan(const std::string& name) {
    std::ifstream in(std::string(VEMI_DATA_TEST_DATA) + "/../plans/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Expected {
    WaypointKind kind;
    const char* ident;
    double lat, lon;
};

void ExpectPlan(const std::vector<PlanPoint>& plan, const std::vector<Expected>& expected) {
    ASSERT_EQ(plan.size(), expected.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(expected[i].ident);
        EXPECT_EQ(plan[i].kind, expected[i].kind);
        EXPECT_EQ(plan[i].ident, expected[i].ident);
        EXPECT_DOUBLE_EQ(plan[i].latitudeDeg, expected[i].lat);
        EXPECT_DOUBLE_EQ(plan[i].longitudeDeg, expected[i].lon);
    }
}

using K = WaypointKind;

TEST(PlanInput, XPlane11FmsWithAirportsVorsAndALatLonPoint) {
    PlanFormat format{};
    const std::vector<PlanPoint> plan = ReadPlan(ReadTestPlan("ksea_kpdx.fms"), "ksea_kpdx.fms", &format);
    EXPECT_EQ(format, PlanFormat::FmsV11);
    ExpectPlan(plan, {{K::Airport, "KSEA", 47.447506, -122.312908},
                      {K::Navaid, "SEA", 47.435361, -122.309611},
                      {K::Navaid, "OLM", 46.971639, -122.901833},
                      {K::User, "+46.500_-122.800", 46.5, -122.8},
                      {K::Navaid, "BTG", 45.747806, -122.591528},
                      {K::Airport, "KPDX", 45.588254, -122.594880}});
    EXPECT_EQ(plan[2].altitudeFt, 6000);
}

TEST(PlanInput, XPlane9FmsWithWindowsLineEnds) {
    PlanFormat format{};
    const std::vector<PlanPoint> plan = ReadPlan(ReadTestPlan("eddm_eddf.fms"), "eddm_eddf.fms", &format);
    EXPECT_EQ(format, PlanFormat::FmsV3);
    ExpectPlan(plan, {{K::Airport, "EDDM", 48.353785, 11.786123},
                      {K::Navaid, "MIQ", 48.570225, 11.597503},
                      {K::User, "+49.100_+010.200", 49.1, 10.2},
                      {K::Navaid, "FFM", 50.053742, 8.637092},
                      {K::Airport, "EDDF", 50.022121, 8.542029}});
}

TEST(PlanInput, GpxTakesTheRouteOverTheWaypoints) {
    PlanFormat format{};
    const std::vector<PlanPoint> plan = ReadPlan(ReadTestPlan("enzv_enbr.gpx"), "enzv_enbr.gpx", &format);
    EXPECT_EQ(format, PlanFormat::Gpx);
    ExpectPlan(plan, {{K::Airport, "ENZV", 58.882230, 5.625191},
                      {K::Navaid, "ZOL", 58.875058, 5.640153},
                      {K::Navaid, "KRM", 59.346533, 5.201694},
                      {K::User, "B?mlo & Stord", 59.75, 5.2},
                      {K::Navaid, "FLS", 60.311261, 5.212194},
                      {K::Airport, "ENBR", 60.293388, 5.218140}});
    EXPECT_EQ(plan[0].name, "Stavanger Lufthavn Sola");
    EXPECT_NEAR(plan[0].altitudeFt, 29.5, 0.1);
}

TEST(PlanInput, GpxWithoutARouteTakesItsWaypoints) {
    const std::vector<PlanPoint> plan = ReadPlan(
        "<gpx><wpt lat=\"1.5\" lon=\"-2\"/><wpt lat=\"3\" lon=\"4\"><name>TWO</name><sym>Intersection</sym>"
        "</wpt></gpx>",
        "w.gpx");
    ExpectPlan(plan, {{K::User, "", 1.5, -2}, {K::Fix, "TWO", 3, 4}});
}

TEST(PlanInput, FormatIsToldByContent) {
    EXPECT_EQ(DetectPlanFormat("\xEF\xBB\xBF  <?xml version=\"1.0\"?><gpx/>"), PlanFormat::Gpx);
    EXPECT_EQ(DetectPlanFormat("A\n3 version\n1\n0\n"), PlanFormat::FmsV3);
    EXPECT_EQ(DetectPlanFormat("\nI\n1100 Version\n"), PlanFormat::FmsV11);
    EXPECT_EQ(DetectPlanFormat("I KSEA\n"), PlanFormat::IdentList);
    EXPECT_EQ(DetectPlanFormat("<?xml version=\"1.0\"?>\n<!-- <gpx> -->\n<PropertyList>"),
              PlanFormat::FlightGearRoute);
    EXPECT_EQ(DetectPlanFormat("KSEA SEA\n"), PlanFormat::IdentList);
}

// A route FlightGear saved: its airports (first and last, flagged) by ident for the navigation data, its
// navaids matched near their position (the second CKH, 29 NM from Koko Head, is a user waypoint), the
// rest user waypoints where the file puts them.
TEST(PlanInput, FlightGearRouteTakesItsAirportsAndNavaidsFromTheNavigationData) {
    PlanFormat format{};
    std::vector<PlanPoint> plan =
        ReadPlan(ReadTestPlan("phnl_phog_flightgear.xml"), "phnl_phog_flightgear.xml", &format);
    EXPECT_EQ(format, PlanFormat::FlightGearRoute);
    ASSERT_EQ(plan.size(), 6u);
    EXPECT_FALSE(plan[0].positioned);
    EXPECT_EQ(plan[0].sourceLine, 9);
    const std::vector<NavRecord> records = {
        {NavKind::Airport, "PHNL", "Honolulu Intl", 21.318323, -157.925930, 13, 0, 0, 0},
        {NavKind::Vor, "PHNL", "not an airport", 21.3, -157.9, 0, 110, 40, 0},
        {NavKind::Vor, "HNL", "HONOLULU VORTAC", 21.308333, -157.930417, 10, 114.8, 130, 11},
        {NavKind::Vor, "CKH", "KOKO HEAD VORTAC", 21.265111, -157.702972, 640, 113.9, 130, 11},
        {NavKind::Airport, "PHOG", "Kahului", 20.897029, -156.430474, 54, 0, 0, 0}};
    PlanWarnings warnings;
    ResolveRoute(plan, records, "phnl_phog_flightgear.xml", warnings);
    ExpectPlan(plan, {{K::Airport, "PHNL", 21.318323, -157.925930},
                      {K::Navaid, "HNL", 21.308333, -157.930417},
                      {K::Navaid, "CKH", 21.265111, -157.702972},
                      {K::User, "MYPT", 21.1, -157.5},
                      {K::User, "CKH", 21.13, -157.17},
                      {K::Airport, "PHOG", 20.897029, -156.430474}});
    EXPECT_TRUE(warnings.empty());

    // A navaid far from every record of its ident stays where the file puts it, with a warning; an
    // airport the data does not know fails with its line.
    std::vector<PlanPoint> far = ReadPlan("<PropertyList><version>2</version><route>\n<wp><type>navaid</type>"
                                          "<ident>CKH</ident><lat>22</lat><lon>-157.7</lon></wp></route>"
                                          "</PropertyList>",
                                          "far.xml");
    ResolveRoute(far, records, "far.xml", warnings);
    ExpectPlan(far, {{K::User, "CKH", 22, -157.7}});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("far.xml:2: warning: no VOR or NDB \"CKH\"", 0), 0u) << warnings[0];
    std::vector<PlanPoint> unknown = ReadPlan(
        "<PropertyList><version>2</version>\n<departure><airport>PHXX</airport></departure></PropertyList>",
        "u.xml");
    try {
        ResolveRoute(unknown, records, "u.xml", warnings);
        ADD_FAILURE() << "no error";
    } catch (const PlanError& error) {
        EXPECT_STREQ(error.what(), "u.xml:2: unknown airport \"PHXX\" (not in the navigation data)");
    }
}

// Bad input, with the message that names its line.
TEST(PlanInput, BadInputNamesFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"I\n3 version\n1\n1\n1 KSEA 0 47.4\n", "p:5: expected TYPE IDENT ALTITUDE LATITUDE LONGITUDE"},
        {"I\n3 version\n1\n1\n1 KSEA 0 97.4 -122\n", "p:5: latitude out of -90..90"},
        {"I\n3 version\n1\n1\nx KSEA 0 47.4 -122\n", "p:5: waypoint type is not a number"},
        {"I\n3 version\n1\n", "p:2: the file ends before its waypoints"},
        {"I\n3 version\n1\n1\n", "p:2: no waypoints"},
        {"I\n1000 Version\n", "p:2: unsupported .fms version 1000"},
        {"I\n1100 Version\nCYCLE 1310\nNUMENR 2\n1 KSEA ADEP 0 47.4 -122.3\n",
         "p:4: NUMENR announces 2 waypoints, the file holds 1"},
        {"I\n1100 Version\nNUMENR 1\n1 KSEA ADEP 0 47.4 -122.3\n3 SEA DRCT 0 47.4 -122.3\n",
         "p:5: more waypoint lines than NUMENR 1"},
        {"I\n1100 Version\nFOO BAR\nNUMENR 1\n", "p:3: unknown line before NUMENR"},
        {"I\n1100 Version\nADEP KSEA\n", "p:2: no NUMENR line"},
        {"I\n1100 Version\nNUMENR 1\n1 KSEA ADEP 0 47.4 -190\n", "p:4: longitude out of -180..180"},
        {"<gpx>\n<rte><rtept lat=\"1\"></rtept></rte></gpx>", "p:2: waypoint without a lon attribute"},
        {"<gpx>\n<rte><rtept lat=\"1\" lon=\"x\"></rtept></rte></gpx>", "p:2: lon is not a number"},
        {"<gpx>\n<rte>\n<rtept lat=\"1\" lon=\"2\">\n</rte></gpx>",
         "p:4: not well-formed XML: invalid closing tag name"},
        {"<gpx>\n<rte>\n", "p:3: not well-formed XML: unexpected end of data"},
        {"<gpx>\n</gpx>\n", "p:3: no route points (<rtept>) and no waypoints (<wpt>)"},
        {"<kml>\n</kml>", "p:1: not a GPX file: the first element is <kml>"},
        {"<gpx><!-- open", "p:1: not well-formed XML: unexpected end of data"},
        {"<gpx><wpt lat=\"1\" lon=\"2\"><ele>high</ele></wpt></gpx>", "p:1: elevation is not a number"},
        {"<PropertyList>\n<version>3</version>\n</PropertyList>", "p:2: FlightGear route of version \"3\""},
        {"<PropertyList>\n<version>2</version>\n</PropertyList>",
         "p:1: no departure, destination or route waypoints"},
        {"<PropertyList><version>2</version>\n<route>\n<wp><type>basic</type><ident>X</ident><lat>1</lat></"
         "wp>\n</route>\n</PropertyList>",
         "p:3: waypoint \"X\" without a position (<lat> and <lon>)"},
        {"<PropertyList><version>2</version>\n<route>\n<wp><type>navaid</type><lat>1</lat><lon>2</lon></"
         "wp>\n</route>\n</PropertyList>",
         "p:3: waypoint without an <ident>"},
        {"<PropertyList><version>2</version>\n<route>\n<wp><ident>X</ident>\n<lat>1</lat><lon>200</lon></"
         "wp>\n</route>\n</PropertyList>",
         "p:4: lon"},
        {"<PropertyList><version>2</version>\n<departure></departure>\n</PropertyList>",
         "p:2: <departure> without an <airport>"},
        {"KSEA\nSEA OLM/2\n", "p:2: not an ident (letters and digits, at most 8): \"OLM/2\""},
        {"# nothing\n\n", "p:1: no idents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadPlan(c.text, "p");
            ADD_FAILURE() << "no error";
        } catch (const PlanError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

// Files nested far deeper than any plan, plainly or behind what a count of tags misreads (tags in a
// comment, CDATA, a processing instruction or a DOCTYPE's subset; '>' and "/>" in quoted values):
// refused with the line where the nesting passes the limit, not a stack exhausted.
TEST(PlanInput, DeepXmlIsRefusedHoweverItHidesItsNesting) {
    const auto repeated = [](const char* text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += text;
        return out;
    };
    const int n = 100000;
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"<gpx>\n" + repeated("<a>", 1000000), "p:2: elements nested deeper than 64"},
        {"<gpx><!--" + repeated("</a>", n) + "-->\n" + repeated("<a>", n),
         "p:2: elements nested deeper than 64"},
        {"<gpx>\n" + repeated("<a x=\"/>\">", n), "p:2: elements nested deeper than 64"},
        {"<gpx>\n" + repeated("<a x='>' y=\"/>\">", n), "p:2: elements nested deeper than 64"},
        {"<gpx><![CDATA[" + repeated("</a>", n) + "]]>\n" + repeated("<a>", n),
         "p:2: elements nested deeper than 64"},
        {"<?pi " + repeated("</a>", n) + "?><gpx>\n" + repeated("<a>", n),
         "p:2: elements nested deeper than 64"},
        {"<!DOCTYPE gpx [<!ENTITY e \"" + repeated("</a>", n) + "\">]><gpx>\n" + repeated("<a>", n),
         "p:2: elements nested deeper than 64"},
        {"<PropertyList><!--" + repeated("</a>", n) + "-->\n" + repeated("<a>", n),
         "p:2: elements nested deeper than 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        try {
            ReadPlan(c.text, "p");
            ADD_FAILURE() << "no error";
        } catch (const PlanError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// The guard reads what the parser reads: on small files of every construct, the nesting it finds is
// the depth of the tree the parser builds.
TEST(PlanInput, NestingGuardAgreesWithTheParser) {
    const char* cases[] = {
        "<a/>",
        "<a><b><c/></b></a>",
        "<a x='>'><b y=\"/>\"/></a>",
        "<a><!-- <b><c> --><b/></a>",
        "<a><![CDATA[<b><c>]]><b><c></c></b></a>",
        "<?xml version='1.0'?><?pi <b> ?><a><?x?><b/></a>",
        "<!DOCTYPE a [<!ELEMENT a (b)> [nested [brackets]] <!ENTITY e '>'>]><a><b></b></a>",
        "<!weird thing><a><!x <b>><b></b></a>",
        "\xEF\xBB\xBF<a>\n\t<b>&amp;&#60;</b></a><c><d><e/></d></c>",
        "<a\n x = \"1\"\t y='2' ><b /></a >",
        "<a><b></b ></a><a></a>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::vector<char> buffer(text, text + std::strlen(text) + 1);
        rapidxml::xml_document<char> document;
        document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
        EXPECT_EQ(ScanXmlNesting(text).deepest, TreeDepth(document));
    }
}

// A waypoint whose ident or name holds a control character is a malformed row of every reader: skipped
// with its line; the rest is read.
TEST(PlanInput, ControlCharactersInIdentsAndNamesSkipTheirRow) {
    const struct {
        std::string text;
        std::vector<const char*> idents;
        const char* warning;
    } cases[] = {
        {"I\n1100 Version\nNUMENR 3\n1 KSEA ADEP 0 47.4 -122.3\n3 S\x01"
         "A DRCT 0 47.4 -122.3\n1 KPDX ADES 0 45.5 "
         "-122.5\n",
         {"KSEA", "KPDX"},
         "p:5: warning: row skipped: a control character in \"3 S?A DRCT 0 47.4 -122.3\""},
        {"I\n3 version\n1\n1\n1 KSEA 0 47.4 -122.3\n3 SEA\x1b 0 47.4 -122.3\n1 KPDX 0 45.5 -122.5\n",
         {"KSEA", "KPDX"},
         "p:6: warning: row skipped: a control character in \"3 SEA? 0 47.4 -122.3\""},
        {"<gpx><rte>\n<rtept lat='1' lon='2'><name>A&#0;B</name></rtept>\n<rtept lat='1' "
         "lon='3'><name>C</name>"
         "</rtept></rte></gpx>",
         {"C"},
         "p:2: warning: row skipped: a control character in the ident \"A?B\""},
        {"<gpx><wpt lat='1' lon='3'><name>C</name><desc>line\nend</desc></wpt>\n<wpt lat='1' lon='2'>"
         "<name>D</name><desc>bell&#7;</desc></wpt></gpx>",
         {"C"},
         "p:3: warning: row skipped: a control character in the name \"bell?\""},
        {"<PropertyList><version>2</version><route>\n<wp><ident>X&#1;Y</ident><lat>1</lat><lon>2</lon></wp>\n"
         "<wp><ident>Z</ident><lat>1</lat><lon>2</lon></wp></route></PropertyList>",
         {"Z"},
         "p:2: warning: row skipped: a control character in the ident \"X?Y\""},
        {"EDDF\nFF\x7fM MIQ\n",
         {"EDDF", "MIQ"},
         "p:2: warning: row skipped: a control character in the ident \"FF?M\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PlanWarnings warnings;
        const std::vector<PlanPoint> plan = ReadPlan(c.text, "p", nullptr, &warnings);
        std::vector<std::string> idents;
        for (const PlanPoint& point : plan)
            idents.push_back(point.ident);
        EXPECT_EQ(idents, std::vector<std::string>(c.idents.begin(), c.idents.end()));
        EXPECT_EQ(warnings, PlanWarnings{c.warning});
    }
}

// .fms rows as the formats define them: a row of type 0 is no waypoint (silently at the end of the
// list, with a warning within it); the version 3 count is not relied on (a warning when it agrees with
// neither the waypoints nor the rows); a waypoint at 0 N 0 E from any format is read with a warning.
TEST(PlanInput, FmsRowsAndWarnings) {
    const struct {
        const char* what;
        const char* text;
        std::vector<const char*> idents;
        std::vector<const char*> warnings;
    } cases[] = {
        {"v3 list ended by a type 0 row",
         "I\n3 version\n1\n3\n1 KSEA 0.0 47.4 -122.3\n3 SEA 0.0 47.4 -122.3\n3 OLM 0.0 46.9 -122.9\n"
         "1 KPDX 0.0 45.5 -122.5\n0 ---- 0.000000 0.000000 0.000000\n",
         {"KSEA", "SEA", "OLM", "KPDX"},
         {}},
        {"v3 count of the rows, terminator included",
         "I\n3 version\n1\n2\n1 KSEA 0 47.4 -122.3\n1 KPDX 0 45.5 -122.5\n0 ---- 0 0 0\n",
         {"KSEA", "KPDX"},
         {}},
        {"v3 type 0 row within the list",
         "I\n3 version\n1\n1\n1 KSEA 0 47.4 -122.3\n0 ---- 0 0 0\n1 KPDX 0 45.5 -122.5\n",
         {"KSEA", "KPDX"},
         {"p:6: warning: row skipped: a row of type 0 (no waypoint) within the list"}},
        {"v3 count far off",
         "I\n3 version\n1\n9\n1 KSEA 0 47.4 -122.3\n1 KPDX 0 45.5 -122.5\n",
         {"KSEA", "KPDX"},
         {"p:4: warning: the count 9 announces 10 waypoints, the file holds 2; all of them are read"}},
        {"v11 type 0 row at the end, counted by NUMENR",
         "I\n1100 Version\nCYCLE 1710\nADEP KSEA\nADES KPDX\nNUMENR 3\n1 KSEA ADEP 0 47.4 -122.3\n"
         "1 KPDX ADES 0 45.5 -122.5\n0 ---- DRCT 0 0 0\n",
         {"KSEA", "KPDX"},
         {}},
        {"v11 lat/lon point at 0 N 0 E",
         "I\n1100 Version\nNUMENR 2\n1 KSEA ADEP 0 47.4 -122.3\n28 +00.000_+000.000 DRCT 0 0.000000 "
         "0.000000\n",
         {"KSEA", "+00.000_+000.000"},
         {"p:5: warning: waypoint \"+00.000_+000.000\" lies at 0 N 0 E: check its position"}},
        {"GPX point at 0 N 0 E",
         "<gpx>\n<rte>\n<rtept lat=\"0\" lon=\"0\"><name>NULL</name></rtept>\n</rte></gpx>",
         {"NULL"},
         {"p:3: warning: waypoint \"NULL\" lies at 0 N 0 E: check its position"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlanWarnings warnings;
        const std::vector<PlanPoint> plan = ReadPlan(c.text, "p", nullptr, &warnings);
        std::vector<std::string> idents;
        for (const PlanPoint& point : plan)
            idents.push_back(point.ident);
        EXPECT_EQ(idents, std::vector<std::string>(c.idents.begin(), c.idents.end()));
        EXPECT_EQ(warnings, PlanWarnings(c.warnings.begin(), c.warnings.end()));
    }
    // A list of nothing but type 0 rows holds no waypoint.
    EXPECT_THROW(ReadPlan("I\n3 version\n1\n0\n0 ---- 0 0 0\n", "p"), PlanError);
}

NavRecord Nav(NavKind kind, const char* ident, const char* name, double lat, double lon) {
    return NavRecord{kind, ident, name, lat, lon, 100, 0, 0, 0};
}

TEST(PlanIdents, AmbiguousIdentsTakeTheOneNearestThePreviousWaypoint) {
    const std::vector<NavRecord> records{
        Nav(NavKind::Ndb, "OLM", "OLMEDO NDB", 0.163333, -78.060556),
        Nav(NavKind::Airport, "KSEA", "Seattle Tacoma Intl", 47.447506, -122.312908),
        Nav(NavKind::Vor, "OLM", "OLYMPIA VORTAC", 46.971639, -122.901833),
        Nav(NavKind::Vor, "SEA", "SEATTLE VORTAC", 47.435361, -122.309611),
        Nav(NavKind::Airport, "SEA", "Somewhere Else", -30, 150),
    };
    std::vector<PlanPoint> plan = ReadPlan("KSEA olm\nSEA\n", "list");
    ResolveIdents(plan, records, "list");
    ExpectPlan(plan, {{K::Airport, "KSEA", 47.447506, -122.312908},
                      {K::Navaid, "OLM", 46.971639, -122.901833},
                      {K::Navaid, "SEA", 47.435361, -122.309611}});
    EXPECT_EQ(plan[0].name, "Seattle Tacoma Intl");
    // A first ident that is ambiguous: an airport before a VOR.
    std::vector<PlanPoint> first = ReadPlan("SEA", "list");
    ResolveIdents(first, records, "list");
    EXPECT_EQ(first[0].kind, K::Airport);
    std::vector<PlanPoint> unknown = ReadPlan("KSEA\n\nXYZZY\n", "list");
    try {
        ResolveIdents(unknown, records, "list");
        ADD_FAILURE() << "no error";
    } catch (const PlanError& error) {
        EXPECT_STREQ(error.what(),
                     "list:3: unknown ident \"XYZZY\" (not an airport, VOR or NDB of the navigation data)");
    }
}

std::string Text(const char* field) {
    std::string text(field);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// What vemi-data writes, the instrument reads back: the same waypoints, types and names.
TEST(PlanRoundTrip, EveryFormatReadsBackThroughTheInstrumentsReader) {
    const std::filesystem::path run =
        std::filesystem::temp_directory_path() / ("vemi-data-plan-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run);
    std::filesystem::current_path(run);
    ReaderHost host;
    DLLInitPrivate(host.Slots(), 1);

    for (const char* name : {"ksea_kpdx.fms", "eddm_eddf.fms", "enzv_enbr.gpx"}) {
        SCOPED_TRACE(name);
        std::vector<PlanPoint> plan = ReadPlan(ReadTestPlan(name), name);
        plan[1].ident = "NAVAIDNAMEFARLONGERTHANTHIRTYONECHARACTERS"; // cut to the 31 the reader keeps
        WriteFileAtomically(SituationFilePaths[0], FormatSituationFile(plan));
        FlightPlan read;
        ASSERT_TRUE(read.ReadSituationFile());
        ASSERT_EQ(size_t(read.waypoints.Count()), plan.size());
        for (int32_t i = 0; i < read.waypoints.Count(); ++i) {
            const PlanWaypoint& waypoint = read.waypoints[i];
            const PlanPoint& point = plan[size_t(i)];
            const int32_t expectedType[] = {WaypointTypeSarw, WaypointTypeSnav, WaypointTypeWywy,
                                            WaypointTypeUsrw};
            EXPECT_EQ(waypoint.type, expectedType[int(point.kind)]);
            EXPECT_NEAR(waypoint.pos.latitude, point.latitudeDeg * 3600, 0.001);
            EXPECT_NEAR(waypoint.pos.longitude, point.longitudeDeg * 3600, 0.001);
            if (point.kind == K::Airport) {
                EXPECT_EQ(Text(waypoint.keyID), point.ident);
                EXPECT_EQ(Text(waypoint.longName), point.name.empty() ? point.ident : point.name);
            } else {
                // "B?mlo & Stord": the reader keeps the text from its first letter or digit.
                EXPECT_EQ(Text(waypoint.name),
                          point.ident.substr(0, 31).substr(point.ident[0] == '+' ? 1 : 0));
            }
            if (i > 0) {
                EXPECT_GT(waypoint.legDistance, 0.0f);
            }
        }
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(run);
}

} // namespace
