// vemi-bench: loads the instrument as the simulator would and flies it over real navigation data.
#include "navdata.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int RunNavdata(const std::string& aptPath, const std::string& navPath, const std::string& outPath) {
    std::vector<NavRecord> records = ReadXPlaneAirports(aptPath);
    const size_t airports = records.size();
    std::vector<NavRecord> navaids = ReadXPlaneNavaids(navPath);
    records.insert(records.end(), navaids.begin(), navaids.end());
    const std::vector<std::string> comments = {
        "VEMI 415 bench navdata extract: every airport, VOR and NDB of the X-Plane navdata files.",
        "Made by `vemi-bench navdata` from apt.dat.gz (X-Plane 1000, data cycle 2013.10) and nav.dat.gz",
        "(X-Plane 810, data cycle 2013.10) as Debian's flightgear-data-base 1:2020.3.16+dfsg-1 ships them.",
        "Copyright (C) 2013 Robin A. Peel (robin@x-plane.com). This data is free software; you can",
        "redistribute it and/or modify it under the terms of the GNU General Public License as published by",
        "the Free Software Foundation; either version 2 of the License, or (at your option) any later",
        "version. It is distributed WITHOUT ANY WARRANTY; see bench/data/COPYING.",
        "Airport positions: centre of the box around the runway, water runway and helipad ends.",
        "kind ident lat lon elevation_ft frequency(MHz VOR, kHz NDB) range_nm variation(east+) name",
    };
    WriteNavExtract(outPath, comments, records);
    std::fprintf(stderr, "%s: %zu airports, %zu VORs and NDBs\n", outPath.c_str(), airports, navaids.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"vemi-bench: a host for the VEMI 415 instrument over real navigation data"};
    app.require_subcommand(1);

    std::string aptPath, navPath, outPath;
    CLI::App* navdata = app.add_subcommand("navdata", "Rebuild the navdata extract from X-Plane apt.dat and nav.dat");
    navdata->add_option("--apt", aptPath, "apt.dat or apt.dat.gz (X-Plane 1000)")->required();
    navdata->add_option("--nav", navPath, "nav.dat or nav.dat.gz (X-Plane 810)")->required();
    navdata->add_option("--out", outPath, "extract to write (.gz compresses)")->required();

    CLI11_PARSE(app, argc, argv);
    try {
        if (navdata->parsed()) return RunNavdata(aptPath, navPath, outPath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vemi-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
