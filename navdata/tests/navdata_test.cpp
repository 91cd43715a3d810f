// The X-Plane readers over a small file of every version they read (data/, written from the published
// format descriptions), their handling of malformed rows, the line reader's bound, and the extract's
// writer against its reader.
#include "line_reader.h"
#include "navdata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

const std::string Data = VEMI_NAVDATA_TEST_DATA;

std::string WriteTemporary(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

} // namespace

TEST(XPlaneFiles, AirportsOfEveryVersion) {
    struct Case {
        const char* file;
        int version;
        std::vector<std::string> idents; // in file order
        double firstLatitude, firstLongitude;
    };
    const Case cases[] = {
        // Land airport, seaplane base, heliport; an airport without runways is left out.
        {"apt1000.dat", 1000, {"KSEA", "W36", "WA11"}, 47.4475, -122.3079},
        // 1302 metadata, 1300 and 1301 rows between the runways are passed over.
        {"apt1100.dat", 1100, {"KSEA"}, 47.4475, -122.3079},
        {"apt1200.dat", 1200, {"ENBR"}, 60.29125, 5.223},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const XPlaneImport import = ReadXPlaneAirports(Data + "/" + c.file);
        EXPECT_EQ(import.version, c.version);
        EXPECT_EQ(import.versionLine.rfind(std::to_string(c.version) + " Version - small test file", 0), 0u);
        EXPECT_EQ(import.skipped, 0u);
        ASSERT_EQ(import.records.size(), c.idents.size());
        for (size_t i = 0; i < c.idents.size(); ++i)
            EXPECT_EQ(import.records[i].ident, c.idents[i]);
        EXPECT_NEAR(import.records[0].latitudeDeg, c.firstLatitude, 1e-9);
        EXPECT_NEAR(import.records[0].longitudeDeg, c.firstLongitude, 1e-9);
    }
    const XPlaneImport apt = ReadXPlaneAirports(Data + "/apt1000.dat");
    EXPECT_EQ(apt.records[0].name, "Seattle Tacoma Intl"); // no carriage return kept
    EXPECT_EQ(apt.records[0].elevationFt, 433);
}

TEST(XPlaneFiles, NavaidsOfEveryVersionWithoutRegionColumns) {
    for (const int version : {810, 1100, 1150, 1200}) {
        SCOPED_TRACE(version);
        const XPlaneImport import = ReadXPlaneNavaids(Data + "/nav" + std::to_string(version) + ".dat");
        EXPECT_EQ(import.version, version);
        EXPECT_EQ(import.skipped, 0u);
        // The localizer and the DME are not read.
        ASSERT_EQ(import.records.size(), 2u);
        const NavRecord& ndb = import.records[0];
        EXPECT_EQ(ndb.kind, NavKind::Ndb);
        EXPECT_EQ(ndb.ident, "BF");
        EXPECT_EQ(ndb.name, "NOLLA LOM");
        EXPECT_EQ(ndb.frequency, 362);
        const NavRecord& vor = import.records[1];
        EXPECT_EQ(vor.kind, NavKind::Vor);
        EXPECT_EQ(vor.ident, "SEA");
        EXPECT_EQ(vor.name, "SEATTLE VORTAC");
        EXPECT_DOUBLE_EQ(vor.frequency, 116.8);
        EXPECT_EQ(vor.rangeNm, 130);
        EXPECT_EQ(vor.variationDeg, 19);
        EXPECT_DOUBLE_EQ(vor.latitudeDeg, 47.43538889);
    }
}

TEST(XPlaneFiles, UnknownVersionIsRefusedByName) {
    const std::pair<const char*, const char*> cases[] = {
        {"I\n1050 Version\n", ":2: unknown apt.dat version \"1050\" (versions read: 1000, 1100, 1200)"},
        {"I\nVersion 1100\n", ":2: unknown apt.dat version \"Version\" (versions read: 1000, 1100, 1200)"},
        {"I\n", ": no version line: not an X-Plane apt.dat"},
    };
    for (const auto& [text, message] : cases) {
        const std::string path = WriteTemporary("apt.dat", text);
        try {
            ReadXPlaneAirports(path);
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), path + message);
        }
        std::filesystem::remove(path);
    }
    const std::string nav = WriteTemporary("nav.dat", "I\n1000 Version\n");
    EXPECT_THROW(ReadXPlaneNavaids(nav), std::runtime_error); // an apt.dat version is no nav.dat one
    std::filesystem::remove(nav);
}

// Every kind of malformed row is skipped with its line and reason, the rest is read; the first ten
// are kept as warnings, all are counted.
TEST(XPlaneFiles, MalformedRowsAreSkippedAndCounted) {
    std::string nav = "I\n1100 Version\n";
    const char* bad[] = {
        "3 north -122.3 354 11680 130 19.0 SEA ENRT K1 SEATTLE",      // 3: bad latitude "north"
        "3 95 -122.3 354 11680 130 19.0 SEA ENRT K1 SEATTLE",         // 4: latitude out of -90..90
        "3 47.4 -122.3 354 0 130 19.0 SEA ENRT K1 SEATTLE",           // 5: frequency below 1
        "3 47.4 -122.3 354 11680 -1 19.0 SEA ENRT K1 SEATTLE",        // 6: negative range
        "3 47.4 -122.3 354 11680 130 19.0",                           // 7: navaid without ident
        "3 47.4 -122.3 354 11680 130 19.0 TOOLONGID ENRT K1 SEATTLE", // 8: navaid ident longer
        "3 47.4 -122.3 354 11680 130 19.0 SEA SEATTLE",               // 9: missing region columns
        "2 47.4 -122.3 0 362 25 nan BF ENRT K1 NOLLA",                // 10: bad variation
        "2 47.4 -122.3 0 362 25 0.0",                                 // 11
        "2 47.4 -122.3 0 362 25 0.0",                                 // 12
        "2 47.4 -122.3 0 362 25 0.0",                                 // 13
        "2 47.4 -122.3 0 362 25 0.0",                                 // 14
    };
    for (const char* row : bad)
        nav += std::string(row) + "\n";
    // A west variation given as 360 less it is folded to -180..180.
    nav += "3 43.304382 -2.935883 102 11590 130 356.7 BLV ENRT LE BILBAO VOR-DME\n99\n";
    const std::string path = WriteTemporary("nav.dat", nav);
    const XPlaneImport import = ReadXPlaneNavaids(path);
    std::filesystem::remove(path);
    ASSERT_EQ(import.records.size(), 1u);
    EXPECT_EQ(import.records[0].name, "BILBAO VOR-DME");
    EXPECT_NEAR(import.records[0].variationDeg, -3.3, 1e-9);
    EXPECT_EQ(import.skipped, 12u);
    const std::vector<std::string> expected = {
        "bad latitude \"north\"", "latitude out of -90..90", "frequency below 1",
        "negative range",         "navaid without ident",    "navaid ident longer than 7 bytes",
        "missing region columns", "bad variation \"nan\"",   "navaid without ident",
        "navaid without ident",
    };
    ASSERT_EQ(import.warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(import.warnings[i],
                  path + ":" + std::to_string(i + 3) + ": warning: row skipped: " + expected[i]);
}

// A malformed airport header skips its airport with all its rows; a malformed runway row only itself.
TEST(XPlaneFiles, MalformedAirportRows) {
    const XPlaneImport import = ReadXPlaneAirports(Data + "/malformed_runway_apt.dat");
    ASSERT_EQ(import.records.size(), 2u);
    EXPECT_EQ(import.records[1].ident, "ENZV");
    EXPECT_NEAR(import.records[1].latitudeDeg, 58.875, 1e-9); // the malformed runway adds nothing
    EXPECT_EQ(import.skipped, 1u);
    const std::string path = WriteTemporary("apt.dat", "I\n1200 Version\n1 high 0 0 BAD Bad header\n"
                                                       "100 30 1 0 0 0 0 0 09 60 5 0 0 0 0 0 0 27 60 6 "
                                                       "0 0 0 0 0 0\n1 0 0 0 GOOD Good\n"
                                                       "102 H1 61 7 0 20 20 1 0 0 0 0\n");
    const XPlaneImport header = ReadXPlaneAirports(path);
    std::filesystem::remove(path);
    ASSERT_EQ(header.records.size(), 1u);
    EXPECT_EQ(header.records[0].ident, "GOOD");
    EXPECT_EQ(header.warnings,
              std::vector<std::string>{path + ":3: warning: row skipped: bad elevation \"high\""});
}

TEST(LineReader, KeepsAtMostItsLimitOfALineWithoutEnd) {
    const std::string path = WriteTemporary("long-line", std::string(3 * LineReader::MaxLineBytes, 'x') +
                                                             "\nshort\n" + std::string("a\0b\n", 4) +
                                                             std::string(LineReader::MaxLineBytes, 'y'));
    LineReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.size(), LineReader::MaxLineBytes);
    EXPECT_TRUE(reader.Overlong());
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "short");
    EXPECT_FALSE(reader.Overlong());
    ASSERT_TRUE(reader.Next(line)); // a zero byte is no line end, nor hides the one after it
    EXPECT_EQ(line, std::string("a\0b", 3));
    ASSERT_TRUE(reader.Next(line)); // exactly the limit, without a line end
    EXPECT_EQ(line.size(), LineReader::MaxLineBytes);
    EXPECT_FALSE(reader.Overlong());
    EXPECT_FALSE(reader.Next(line));
    std::filesystem::remove(path);
}

// A name far longer than the old fixed buffer of a record, the limits of idents and names, and the
// bytes a line may hold.
TEST(NavExtract, LongNamesAndIdentsReadBackWhole) {
    const std::vector<NavRecord> records = {
        {NavKind::Airport, std::string(MaxAirportIdentBytes, 'K'), std::string(MaxNameBytes, 'n'), -90, 180,
         1e300, 0, 0, 0},
        {NavKind::Ndb, "NEXT", "Beside the long one", 60, -5, 0, 362, 25, 0},
    };
    const std::string path = WriteTemporary("extract.txt.gz", "");
    WriteNavExtract(path, {"line\nend in a comment"}, records);
    const std::vector<NavRecord> read = ReadNavExtract(path);
    ASSERT_EQ(read.size(), records.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].ident, records[i].ident);
        EXPECT_EQ(read[i].name, records[i].name);
        EXPECT_EQ(read[i].latitudeDeg, records[i].latitudeDeg);
    }
    // What the reader would not give back, or gives no record: a blank in an ident, a control character
    // (a tab among them) in an ident or name.
    for (const auto& [ident, name] : {std::pair<std::string, std::string>{"A B", "x"},
                                      {std::string("VH\r\0X", 5), "x"},
                                      {"VHX", std::string("A\0B", 3)},
                                      {"VHX", "Beside\tthe long one"}})
        EXPECT_THROW(WriteNavExtract(path, {}, {{NavKind::Ndb, ident, name, 0, 0, 0, 1, 0, 0}}),
                     std::runtime_error);
    EXPECT_EQ(ReadNavExtract(path).size(), records.size()); // the refused write left the extract as it was
    std::filesystem::remove(path);
}

// An ident or name holding a control character is a malformed row: skipped with its line in the X-Plane
// files, refused with its line in the extract; a tab inside a name (seen in real data) is a space.
TEST(XPlaneFiles, ControlCharactersMakeAMalformedRow) {
    const std::string apt = WriteTemporary(
        "ctl-apt.dat", std::string("I\n1100 Version\n1 0 0 0 K\x01"
                                   "SEA Seattle\n102 H1 47 -122 0 20 20 1 0 0 0 0\n"
                                   "1 0 0 0 KPDX Portland\x7fIntl\n102 H1 45 -122 0 20 20 1 0 0 0 0\n"
                                   "1 0 0 0 KBFI Boeing\tField\r\n102 H1 47 -122 0 20 20 1 0 0 0 0\n99\n"));
    const XPlaneImport airports = ReadXPlaneAirports(apt);
    ASSERT_EQ(airports.records.size(), 1u);
    EXPECT_EQ(airports.records[0].name, "Boeing Field");
    EXPECT_EQ(
        airports.warnings,
        (std::vector<std::string>{
            apt + ":3: warning: row skipped: a control character in the airport ident \"K?SEA\"",
            apt + ":5: warning: row skipped: a control character in the airport name \"Portland?Intl\""}));
    const std::string nav = WriteTemporary(
        "ctl-nav.dat",
        std::string("I\n810 Version\n3 47.4 -122.3 354 11680 130 19.0 SE\x1b"
                    "A SEATTLE\n"
                    "2 47.5 -122.3 0 362 25 0.0 BF NOL\0LA\n2 47.5 -122.3 0 362 25 0.0 OK FINE\n99\n",
                    135));
    const XPlaneImport navaids = ReadXPlaneNavaids(nav);
    ASSERT_EQ(navaids.records.size(), 1u);
    EXPECT_EQ(navaids.skipped, 2u);
    const std::string extract =
        WriteTemporary("ctl-extract.txt", "# comment\nA KSEA 47 -122 0 0 0 0.0 Sea\tTac\n"
                                          "N B\x01"
                                          "F 47 -122 0 362 25 0.0 NOLLA\n");
    try {
        ReadNavExtract(extract);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), extract + ":3: a control character in the ident \"B?F\"");
    }
    for (const std::string& path : {apt, nav, extract})
        std::filesystem::remove(path);
}
