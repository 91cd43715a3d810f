#include "navdata.h"

#include "line_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <zlib.h>

namespace {

// Splits off the next space-separated field; empty when none is left.
std::string_view NextField(std::string_view& rest) {
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

std::string_view Trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A finite decimal number filling the whole field, or throws naming what it is.
double Number(const LineReader& reader, std::string_view field, const char* what) {
    double value = 0;
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        throw std::runtime_error(
            reader.Where(std::string("bad ") + what + " \"" + std::string(field) + "\""));
    return value;
}

void CheckPosition(const LineReader& reader, double latitude, double longitude) {
    if (latitude < -90 || latitude > 90) throw std::runtime_error(reader.Where("latitude out of -90..90"));
    if (longitude < -180 || longitude > 180)
        throw std::runtime_error(reader.Where("longitude out of -180..180"));
}

} // namespace

const char* NavKindLetter(NavKind kind) {
    switch (kind) {
    case NavKind::Airport:
        return "A";
    case NavKind::Vor:
        return "V";
    case NavKind::Ndb:
        return "N";
    }
    return "?";
}

std::vector<NavRecord> ReadNavExtract(const std::string& path) {
    LineReader reader(path);
    std::vector<NavRecord> records;
    std::string line;
    while (reader.Next(line)) {
        std::string_view rest = line;
        const std::string_view kind = NextField(rest);
        if (kind.empty() || kind.front() == '#') continue;
        NavRecord record{};
        if (kind == "A")
            record.kind = NavKind::Airport;
        else if (kind == "V")
            record.kind = NavKind::Vor;
        else if (kind == "N")
            record.kind = NavKind::Ndb;
        else
            throw std::runtime_error(reader.Where("unknown kind \"" + std::string(kind) + "\" (A, V or N)"));
        const std::string_view ident = NextField(rest);
        if (ident.empty()) throw std::runtime_error(reader.Where("missing ident"));
        // Navaid idents must fit the host's 8-byte field with its terminator.
        if (ident.size() > (record.kind == NavKind::Airport ? 200u : 7u))
            throw std::runtime_error(reader.Where("ident too long"));
        record.ident = ident;
        record.latitudeDeg = Number(reader, NextField(rest), "latitude");
        record.longitudeDeg = Number(reader, NextField(rest), "longitude");
        CheckPosition(reader, record.latitudeDeg, record.longitudeDeg);
        record.elevationFt = Number(reader, NextField(rest), "elevation");
        record.frequency = Number(reader, NextField(rest), "frequency");
        record.rangeNm = Number(reader, NextField(rest), "range");
        record.variationDeg = Number(reader, NextField(rest), "variation");
        if (record.kind != NavKind::Airport && (record.frequency <= 0 || record.rangeNm < 0))
            throw std::runtime_error(reader.Where("a navaid needs a positive frequency and range"));
        if (record.variationDeg < -180 || record.variationDeg > 180)
            throw std::runtime_error(reader.Where("variation out of -180..180"));
        record.name = Trimmed(rest);
        records.push_back(std::move(record));
    }
    return records;
}

void WriteNavExtract(const std::string& path, const std::vector<std::string>& comments,
                     const std::vector<NavRecord>& records) {
    const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    gzFile file = gzopen(path.c_str(), compressed ? "wb9" : "wbT");
    if (file == nullptr) throw std::runtime_error(path + ": cannot create");
    bool ok = true;
    for (const std::string& comment : comments)
        ok = ok && gzprintf(file, "# %s\n", comment.c_str()) > 0;
    for (const NavRecord& r : records) {
        char text[512];
        const char* frequencyFormat = r.kind == NavKind::Vor ? "%.2f" : "%.0f";
        char frequency[32];
        std::snprintf(frequency, sizeof frequency, frequencyFormat, r.frequency);
        std::snprintf(text, sizeof text, "%s %s %.6f %.6f %.0f %s %.0f %.1f %s\n", NavKindLetter(r.kind),
                      r.ident.c_str(), r.latitudeDeg, r.longitudeDeg, r.elevationFt, frequency, r.rangeNm,
                      r.variationDeg, r.name.c_str());
        ok = ok && gzputs(file, text) > 0;
    }
    if (gzclose(file) != Z_OK || !ok) throw std::runtime_error(path + ": write failed");
}

std::vector<NavRecord> ReadXPlaneAirports(const std::string& path) {
    LineReader reader(path);
    std::vector<NavRecord> airports;
    std::string line;
    NavRecord current{};
    double latLo = 0, latHi = 0, lonLo = 0, lonHi = 0;
    bool open = false, placed = false;
    auto widen = [&](double latitude, double longitude) {
        CheckPosition(reader, latitude, longitude);
        if (!placed) latLo = latHi = latitude, lonLo = lonHi = longitude;
        latLo = std::min(latLo, latitude), latHi = std::max(latHi, latitude);
        lonLo = std::min(lonLo, longitude), lonHi = std::max(lonHi, longitude);
        placed = true;
    };
    auto widenToRunwayEnd = [&](std::string_view latitude, std::string_view longitude) {
        widen(Number(reader, latitude, "runway latitude"), Number(reader, longitude, "runway longitude"));
    };
    auto finish = [&] {
        if (open && placed) {
            current.latitudeDeg = (latLo + latHi) / 2;
            current.longitudeDeg = (lonLo + lonHi) / 2;
            airports.push_back(current);
        }
        open = placed = false;
    };
    // The first two lines are the byte-order mark letter and the version with its licence.
    while (reader.Next(line)) {
        if (reader.LineNumber() <= 2) continue;
        std::string_view rest = line;
        const std::string_view code = NextField(rest);
        if (code == "1" || code == "16" || code == "17") {
            finish();
            current = NavRecord{NavKind::Airport, "", "", 0, 0, 0, 0, 0, 0};
            current.elevationFt = Number(reader, NextField(rest), "elevation");
            NextField(rest), NextField(rest); // tower, deprecated
            current.ident = NextField(rest);
            if (current.ident.empty()) throw std::runtime_error(reader.Where("airport without ident"));
            current.name = Trimmed(rest);
            open = true;
        } else if (code == "100" && open) {
            std::string_view fields[20];
            for (auto& field : fields)
                field = NextField(rest);
            // Land runway: ends at fields 9/10 and 18/19 after the row code.
            widenToRunwayEnd(fields[8], fields[9]);
            widenToRunwayEnd(fields[17], fields[18]);
        } else if (code == "101" && open) {
            std::string_view fields[8];
            for (auto& field : fields)
                field = NextField(rest);
            widenToRunwayEnd(fields[3], fields[4]);
            widenToRunwayEnd(fields[6], fields[7]);
        } else if (code == "102" && open) {
            NextField(rest);
            const double latitude = Number(reader, NextField(rest), "helipad latitude");
            widen(latitude, Number(reader, NextField(rest), "helipad longitude"));
        } else if (code == "99") {
            break;
        }
    }
    finish();
    return airports;
}

std::vector<NavRecord> ReadXPlaneNavaids(const std::string& path) {
    LineReader reader(path);
    std::vector<NavRecord> navaids;
    std::string line;
    while (reader.Next(line)) {
        if (reader.LineNumber() <= 2) continue;
        std::string_view rest = line;
        const std::string_view code = NextField(rest);
        if (code == "99") break;
        if (code != "2" && code != "3") continue;
        NavRecord record{};
        record.kind = code == "3" ? NavKind::Vor : NavKind::Ndb;
        record.latitudeDeg = Number(reader, NextField(rest), "latitude");
        record.longitudeDeg = Number(reader, NextField(rest), "longitude");
        CheckPosition(reader, record.latitudeDeg, record.longitudeDeg);
        record.elevationFt = Number(reader, NextField(rest), "elevation");
        const double frequency = Number(reader, NextField(rest), "frequency");
        // VOR frequencies are given in units of 10 kHz (11555 is 115.55 MHz), NDB ones in kHz.
        record.frequency = record.kind == NavKind::Vor ? frequency / 100.0 : frequency;
        record.rangeNm = Number(reader, NextField(rest), "range");
        const double variation = Number(reader, NextField(rest), "variation");
        // A few stations give a west variation as 360 less it (356.7 for 3.3 W): folded to -180..180.
        record.variationDeg = record.kind == NavKind::Vor ? std::remainder(variation, 360.0) : 0.0;
        if (record.variationDeg == 0.0) record.variationDeg = 0.0; // no "-0.0" in the extract
        record.ident = NextField(rest);
        if (record.ident.empty() || record.ident.size() > 7)
            throw std::runtime_error(reader.Where("bad navaid ident"));
        record.name = Trimmed(rest);
        navaids.push_back(std::move(record));
    }
    return navaids;
}
