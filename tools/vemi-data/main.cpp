// vemi-data: the instrument's map data files from GSHHG shorelines and WDBII rivers (through GMT), and
// its saved-situation file from a flight plan.
#include "atomic_file.h"
#include "default_navdata.h"
#include "gmt_source.h"
#include "map_lines.h"
#include "navdata.h"
#include "plan_idents.h"
#include "plan_input.h"
#include "situation_file.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// Header values of the map files, chosen by measurement (see data/README.md): how many frames a
// selection run takes, and how far the aircraft moves before a new run starts.
constexpr uint32_t DefaultSliceCount = 30;
constexpr int32_t DefaultReselectStep = 30;
constexpr uint32_t DefaultMaxPoints = 200;

const std::map<std::string, Resolution> ResolutionNames{
    {"crude", Resolution::Crude}, {"low", Resolution::Low},   {"intermediate", Resolution::Intermediate},
    {"high", Resolution::High},   {"full", Resolution::Full},
};

// What the coast and rivers commands share.
struct MapOptions {
    Resolution resolution = Resolution::High;
    std::string region;
    std::string from; // a GMT table to read in place of running gmt
    std::string out;
    uint32_t maxPoints = DefaultMaxPoints;
    uint32_t sliceCount = DefaultSliceCount;
    int32_t reselectStep = DefaultReselectStep;
    double antimeridianMargin = WidestWindowHalfWidth;
};

void AddMapOptions(CLI::App& command, MapOptions& options, const std::string& defaultOut) {
    options.out = defaultOut;
    command
        .add_option("--resolution,-r", options.resolution,
                    "GSHHG resolution: crude, low, intermediate, high, or full (needs gmt-gshhg-full)")
        ->transform(CLI::CheckedTransformer(ResolutionNames, CLI::ignore_case))
        ->capture_default_str();
    command.add_option("--region,-R", options.region,
                       "only this bounding box: WEST/EAST/SOUTH/NORTH in degrees (default: the whole world)");
    command.add_option(
        "--from", options.from,
        "read the polylines from this GMT multisegment table ('-' for standard input) in place "
        "of running gmt");
    command.add_option("--out,-o", options.out, "the map file to write")->capture_default_str();
    command
        .add_option(
            "--max-points", options.maxPoints,
            "longest piece a polyline is cut into, in points; a long line's box overlaps many windows "
            "and makes the selection clip it in every one")
        ->check(CLI::Range(2u, 1000000u))
        ->capture_default_str();
    command
        .add_option("--slices", options.sliceCount,
                    "slice count in the header: a selection run takes this many frames, each testing "
                    "1/slices of the lines, while the map shows the last complete selection. 30 ends a run "
                    "within half a second at 60 Hz and keeps a selecting frame a small part of a frame even "
                    "over the densest coast (measured; see data/README.md)")
        ->check(CLI::Range(1u, 1000000u))
        ->capture_default_str();
    command
        .add_option("--reselect-step", options.reselectStep,
                    "arc-seconds of aircraft movement that start a new selection run (read from the "
                    "coastline file only): small enough that the unselected edge at the smallest range stays "
                    "a few pixels wide, large enough that runs stay rare in cruise")
        ->check(CLI::Range(1, 36000))
        ->capture_default_str();
    command
        .add_option("--antimeridian-margin", options.antimeridianMargin,
                    "degrees of longitude next to 180 within which lines are also written shifted by 360 "
                    "degrees, so that a window reaching past 180 finds them (0: none)")
        ->check(CLI::Range(0.0, 180.0))
        ->capture_default_str();
}

void WriteMapFile(const MapOptions& options, const std::vector<std::string>& gmtArguments) {
    std::vector<Polyline> lines;
    if (options.from.empty()) {
        lines = RunGmt(gmtArguments);
    } else if (options.from == "-") {
        lines = ReadGmtSegments(std::cin, "standard input");
    } else {
        std::ifstream in(options.from, std::ios::binary);
        if (!in) throw std::runtime_error(options.from + ": cannot open");
        lines = ReadGmtSegments(in, options.from);
    }
    const std::vector<Polyline> pieces =
        CutIntoPieces(lines, {options.maxPoints, options.antimeridianMargin});
    const std::string text = FormatMapFile(pieces, options.sliceCount, options.reselectStep);
    WriteFileAtomically(options.out, text);
    const MapFileFigures figures = CountFigures(pieces);
    std::fprintf(stderr, "%s: %llu lines, %llu points, %u slices, reselect step %d arc-seconds, %.1f MB\n",
                 options.out.c_str(), static_cast<unsigned long long>(figures.lines),
                 static_cast<unsigned long long>(figures.points), options.sliceCount, options.reselectStep,
                 double(text.size()) / 1e6);
}

// Reads a flight plan, resolves plain idents against the navigation data, writes the saved situation.
void WritePlan(const std::string& input, const std::string& out, const std::string& navdata) {
    std::ifstream in(input, std::ios::binary);
    if (!in) throw std::runtime_error(input + ": cannot open");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error(input + ": read error");
    const std::string text = content.str();
    if (text.size() > (16u << 20)) throw std::runtime_error(input + ": over 16 MB, not a flight plan");
    PlanFormat format = PlanFormat::IdentList;
    PlanWarnings warnings;
    std::vector<PlanPoint> plan = ReadPlan(text, input, &format, &warnings);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    if ((format == PlanFormat::IdentList || format == PlanFormat::FlightGearRoute) && navdata.empty())
        throw std::runtime_error(
            "this program cannot tell which folder it is in, so it does not guess where its "
            "navigation data are: give --navdata");
    if (format == PlanFormat::IdentList) ResolveIdents(plan, ReadNavExtract(navdata), input);
    if (format == PlanFormat::FlightGearRoute) {
        PlanWarnings unmatched;
        ResolveRoute(plan, ReadNavExtract(navdata), input, unmatched);
        for (const std::string& warning : unmatched)
            std::fprintf(stderr, "%s\n", warning.c_str());
    }
    WriteFileAtomically(out, FormatSituationFile(plan));
    std::fprintf(stderr, "%s: %zu waypoints from %s (%s)\n", out.c_str(), plan.size(), input.c_str(),
                 PlanFormatName(format));
}

Region RegionOf(const MapOptions& options) {
    try {
        return options.region.empty() ? Region{} : ParseRegion(options.region);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error("--region " + options.region + ": " + error.what());
    }
}

// Prints an import's warnings (the first few, then how many more) and returns its records; a file
// without any usable record is an error.
std::vector<NavRecord> Report(XPlaneImport& import, const std::string& path, const char* what) {
    for (const std::string& warning : import.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    if (import.skipped > import.warnings.size())
        std::fprintf(stderr, "... and %zu more malformed rows skipped\n",
                     import.skipped - import.warnings.size());
    if (import.records.empty()) throw std::runtime_error(path + ": no usable " + what);
    return std::move(import.records);
}

// The navdata extract the bench and the ident lists use, from X-Plane's apt.dat and nav.dat. Malformed
// rows are skipped with a warning; the header names the files and their version lines.
void WriteNavdata(const std::string& aptPath, const std::string& navPath, const std::string& outPath) {
    XPlaneImport apt = ReadXPlaneAirports(aptPath);
    XPlaneImport nav = ReadXPlaneNavaids(navPath);
    const size_t skipped = apt.skipped + nav.skipped;
    std::vector<NavRecord> records = Report(apt, aptPath, "airport");
    const std::vector<NavRecord> navaids = Report(nav, navPath, "VOR or NDB");
    const size_t airports = records.size();
    records.insert(records.end(), navaids.begin(), navaids.end());
    const std::vector<std::string> comments = {
        "VEMI 415 bench navdata extract: every airport, VOR and NDB of the X-Plane navdata files.",
        "Made by `vemi-data navdata` from " + aptPath + " (X-Plane apt.dat " + std::to_string(apt.version) +
            ") and " + navPath + " (X-Plane nav.dat " + std::to_string(nav.version) +
            "), whose version lines",
        "(with the data's copyright and licence) read:",
        apt.versionLine,
        nav.versionLine,
        "Airport positions: centre of the box around the runway, water runway and helipad ends.",
        "kind ident lat lon elevation_ft frequency(MHz VOR, kHz NDB) range_nm variation(east+) name",
    };
    WriteNavExtract(outPath, comments, records);
    std::fprintf(stderr, "%s: %zu airports, %zu VORs and NDBs written, %zu malformed rows skipped\n",
                 outPath.c_str(), airports, navaids.size(), skipped);
}

// The commands and their options.
struct Commands {
    MapOptions coast, rivers;
    int maxLevel = 4;
    double minArea = 0;
    std::vector<int> classes{1, 2, 3};
    std::string planInput, planOut = "saved simulations/vemi_fpl.sit", navdata = DefaultNavdataPath();
    std::string aptPath, navPath, extractOut;
    CLI::App *coastCommand = nullptr, *riversCommand = nullptr, *planCommand = nullptr,
             *navdataCommand = nullptr;
};

void AddMapCommands(CLI::App& app, Commands& c) {
    c.coastCommand =
        app.add_subcommand("coast", "write the coastline file from GSHHG shorelines (through gmt coast -M)");
    AddMapOptions(*c.coastCommand, c.coast, "data/world_coast.dat");
    c.coastCommand
        ->add_option("--max-level", c.maxLevel,
                     "shoreline levels 1 up to this: 1 sea, 2 lakes, 3 islands in lakes, 4 ponds on those")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    c.coastCommand->add_option("--min-area", c.minArea, "leave out features smaller than this, km2")
        ->check(CLI::Range(0.0, 1e8))
        ->capture_default_str();

    c.riversCommand =
        app.add_subcommand("rivers", "write the river file from WDBII rivers (through gmt coast -I -M)");
    AddMapOptions(*c.riversCommand, c.rivers, "data/rivers.dat");
    c.riversCommand
        ->add_option("--classes", c.classes,
                     "river classes, as gmt coast -I numbers them: 0 river-lakes, 1 permanent major, 2 "
                     "additional major, 3 additional, 4 minor, 5-7 intermittent, 8-10 canals")
        ->delimiter(',')
        ->check(CLI::Range(0, 10))
        ->capture_default_str();
}

void AddDataCommands(CLI::App& app, Commands& c) {
    c.planCommand = app.add_subcommand(
        "plan",
        "write the saved-situation file the instrument flies from a flight plan: X-Plane .fms (version 3 "
        "or 11), GPX (the first route, else the waypoints), a FlightGear route file (its airports and "
        "navaids from the navigation data) or a plain list of idents (airports, VORs, "
        "NDBs; the nearest to the previous waypoint when an ident is ambiguous). The format is told by "
        "the content");
    c.planCommand->add_option("INPUT", c.planInput, "the flight plan")->required();
    c.planCommand->add_option("--out,-o", c.planOut, "the saved-situation file to write")
        ->capture_default_str();
    c.planCommand
        ->add_option("--navdata", c.navdata, "navigation data extract for ident lists and FlightGear routes")
        ->capture_default_str();

    c.navdataCommand =
        app.add_subcommand("navdata", "rebuild the navigation data extract from X-Plane apt.dat and nav.dat");
    c.navdataCommand->add_option("--apt", c.aptPath, "apt.dat or apt.dat.gz (X-Plane 1000, 1100 or 1200)")
        ->required();
    c.navdataCommand
        ->add_option("--nav", c.navPath, "nav.dat or nav.dat.gz (X-Plane 810, 1100, 1150 or 1200)")
        ->required();
    c.navdataCommand->add_option("--out", c.extractOut, "extract to write (.gz compresses)")->required();
}

void Run(const Commands& c) {
    if (c.coastCommand->parsed())
        WriteMapFile(c.coast, CoastArguments(c.coast.resolution, RegionOf(c.coast), c.maxLevel, c.minArea));
    else if (c.riversCommand->parsed())
        WriteMapFile(c.rivers, RiverArguments(c.rivers.resolution, RegionOf(c.rivers), c.classes));
    else if (c.planCommand->parsed())
        WritePlan(c.planInput, c.planOut, c.navdata);
    else if (c.navdataCommand->parsed())
        WriteNavdata(c.aptPath, c.navPath, c.extractOut);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"vemi-data: map data files and saved-situation files for the VEMI 415 instrument"};
    app.require_subcommand(1);
    // Every command's options at once: the manual page is made from it (help2man).
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    // Part of the set-up's stamp: a change of what the map commands write changes this text.
    app.set_version_flag("--version",
                         "vemi-data 2 (map files: pieces, 30 slices dealt in turn, copies past 180)");
    Commands commands;
    AddMapCommands(app, commands);
    AddDataCommands(app, commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error);
    }
    try {
        Run(commands);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vemi-data: %s\n", error.what());
        return 1;
    }
    return 0;
}
