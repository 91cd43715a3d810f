#include "navdata.h"

#include "atomic_file.h"
#include "line_reader.h"
#include "text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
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

// A malformed row of an X-Plane file (skipped there), or of the extract (fatal there).
struct RowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A finite decimal number filling the whole field, or throws naming what it is.
double Number(const LineReader& reader, std::string_view field, const char* what) {
    double value = 0;
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        throw RowError(reader.Where(std::string("bad ") + what + " " + Quoted(field, 40)));
    return value;
}

void CheckPosition(const LineReader& reader, double latitude, double longitude) {
    if (latitude < -90 || latitude > 90) throw RowError(reader.Where("latitude out of -90..90"));
    if (longitude < -180 || longitude > 180) throw RowError(reader.Where("longitude out of -180..180"));
}

void CheckLength(const LineReader& reader, std::string_view text, size_t limit, const char* what) {
    if (text.size() > limit)
        throw RowError(reader.Where(std::string(what) + " longer than " + std::to_string(limit) + " bytes"));
}

// Reads the first two lines: the byte-order letter (not checked: some files leave it empty) and the
// version line, whose first field must be one of `known`.
void ReadVersion(LineReader& reader, XPlaneImport& import, const char* file,
                 std::initializer_list<int> known) {
    std::string line;
    if (!reader.Next(line) || !reader.Next(line))
        throw std::runtime_error(reader.Path() + ": no version line: not an X-Plane " + file);
    std::string_view rest = line;
    const std::string_view field = NextField(rest);
    int version = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), version);
    std::string versions;
    for (int v : known)
        versions += (versions.empty() ? "" : ", ") + std::to_string(v);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
        std::find(known.begin(), known.end(), version) == known.end())
        throw std::runtime_error(reader.Where("unknown " + std::string(file) + " version " + Quoted(field) +
                                              " (versions read: " + versions + ")"));
    import.version = version;
    import.versionLine = std::string(Trimmed(line));
}

void Skip(XPlaneImport& import, const RowError& error) {
    if (import.warnings.size() < MaxShownWarnings) import.warnings.emplace_back(error.what());
    ++import.skipped;
}

void CheckOverlong(const LineReader& reader) {
    if (reader.Overlong())
        throw RowError(
            reader.Where("line longer than " + std::to_string(LineReader::MaxLineBytes) + " bytes"));
}

// The record's line in the extract, with its line end.
std::string ExtractLine(const NavRecord& r) {
    const auto format = [](const char* pattern, double value) {
        char text[400]; // %.6f of the largest double takes 316 characters
        std::snprintf(text, sizeof text, pattern, value);
        return std::string(text);
    };
    std::string line = NavKindLetter(r.kind);
    line += ' ' + r.ident;
    line += ' ' + format("%.6f", r.latitudeDeg) + ' ' + format("%.6f", r.longitudeDeg);
    line += ' ' + format("%.0f", r.elevationFt);
    line += ' ' + format(r.kind == NavKind::Vor ? "%.2f" : "%.0f", r.frequency);
    line += ' ' + format("%.0f", r.rangeNm) + ' ' + format("%.1f", r.variationDeg);
    line += ' ' + r.name + '\n';
    return line;
}

// The text as a gzip stream (best compression).
std::string Gzipped(const std::string& text, const std::string& path) {
    if (text.size() > (1u << 30)) throw std::runtime_error(path + ": over 1 GiB, not an extract");
    z_stream stream{};
    // 15 window bits, plus 16 for a gzip header and trailer in place of zlib's.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error(path + ": cannot compress");
    std::string out(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error(path + ": cannot compress");
    return out;
}

// A comment as one line: control characters (a line end in a file name, say) become '?'.
std::string CommentLine(const std::string& comment) {
    std::string line = "# " + comment + '\n';
    for (size_t i = 2; i + 1 < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 && line[i] != '\t') line[i] = '?';
    return line;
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
        CheckOverlong(reader);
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
        if (ident.size() > (record.kind == NavKind::Airport ? MaxAirportIdentBytes : MaxNavaidIdentBytes))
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

std::string FormatNavExtract(const std::vector<std::string>& comments,
                             const std::vector<NavRecord>& records) {
    std::string text;
    for (const std::string& comment : comments)
        text += CommentLine(comment);
    for (const NavRecord& r : records) {
        // What the reader could not give back is refused here, before anything is written.
        const size_t identLimit = r.kind == NavKind::Airport ? MaxAirportIdentBytes : MaxNavaidIdentBytes;
        if (r.ident.empty() || r.ident.size() > identLimit || r.name.size() > MaxNameBytes ||
            r.ident.find_first_of(" \t\n") != std::string::npos || r.name.find('\n') != std::string::npos ||
            Trimmed(r.name).size() != r.name.size())
            throw std::runtime_error("record \"" + r.ident.substr(0, 40) +
                                     "\" cannot be written: too long, or a blank or line end in the way");
        text += ExtractLine(r);
    }
    return text;
}

void WriteNavExtract(const std::string& path, const std::vector<std::string>& comments,
                     const std::vector<NavRecord>& records) {
    std::string text;
    try {
        text = FormatNavExtract(comments, records);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    const bool compressed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    WriteFileAtomically(path, compressed ? Gzipped(text, path) : text);
}

XPlaneImport ReadXPlaneAirports(const std::string& path) {
    LineReader reader(path);
    XPlaneImport import;
    ReadVersion(reader, import, "apt.dat", {1000, 1100, 1200});
    std::string line;
    NavRecord current{};
    double latLo = 0, latHi = 0, lonLo = 0, lonHi = 0;
    bool open = false, placed = false;
    auto widen = [&](double latitude, double longitude) {
        if (!placed) latLo = latHi = latitude, lonLo = lonHi = longitude;
        latLo = std::min(latLo, latitude), latHi = std::max(latHi, latitude);
        lonLo = std::min(lonLo, longitude), lonHi = std::max(lonHi, longitude);
        placed = true;
    };
    // Both ends are checked before either widens the box: a malformed row adds nothing.
    auto widenToEnds = [&](std::string_view lat1, std::string_view lon1, std::string_view lat2,
                           std::string_view lon2, const char* what) {
        const std::string latitudeName = std::string(what) + " latitude";
        const std::string longitudeName = std::string(what) + " longitude";
        const double latitude1 = Number(reader, lat1, latitudeName.c_str());
        const double longitude1 = Number(reader, lon1, longitudeName.c_str());
        CheckPosition(reader, latitude1, longitude1);
        const double latitude2 = Number(reader, lat2, latitudeName.c_str());
        const double longitude2 = Number(reader, lon2, longitudeName.c_str());
        CheckPosition(reader, latitude2, longitude2);
        widen(latitude1, longitude1);
        widen(latitude2, longitude2);
    };
    auto finish = [&] {
        if (open && placed) {
            current.latitudeDeg = (latLo + latHi) / 2;
            current.longitudeDeg = (lonLo + lonHi) / 2;
            import.records.push_back(current);
        }
        open = placed = false;
    };
    // Rows this reader does not use (taxiways, frequencies, the 1302 metadata rows of 1100 and
    // later, ...) are passed over whatever they hold.
    while (reader.Next(line)) {
        try {
            CheckOverlong(reader);
            std::string_view rest = line;
            const std::string_view code = NextField(rest);
            if (code == "1" || code == "16" || code == "17") {
                finish(); // a malformed header leaves its airport closed: its rows are passed over
                current = NavRecord{NavKind::Airport, "", "", 0, 0, 0, 0, 0, 0};
                current.elevationFt = Number(reader, NextField(rest), "elevation");
                NextField(rest), NextField(rest); // tower, deprecated
                current.ident = NextField(rest);
                if (current.ident.empty()) throw RowError(reader.Where("airport without ident"));
                CheckLength(reader, current.ident, MaxAirportIdentBytes, "airport ident");
                current.name = Trimmed(rest);
                CheckLength(reader, current.name, MaxNameBytes, "airport name");
                open = true;
            } else if (code == "100" && open) {
                std::string_view fields[19];
                for (auto& field : fields)
                    field = NextField(rest);
                // Land runway: ends at fields 9/10 and 18/19 after the row code.
                widenToEnds(fields[8], fields[9], fields[17], fields[18], "runway");
            } else if (code == "101" && open) {
                std::string_view fields[8];
                for (auto& field : fields)
                    field = NextField(rest);
                widenToEnds(fields[3], fields[4], fields[6], fields[7], "water runway");
            } else if (code == "102" && open) {
                NextField(rest);
                const std::string_view latitude = NextField(rest);
                const std::string_view longitude = NextField(rest);
                widenToEnds(latitude, longitude, latitude, longitude, "helipad");
            } else if (code == "99") {
                break;
            }
        } catch (const RowError& error) {
            Skip(import, error);
        }
    }
    finish();
    return import;
}

XPlaneImport ReadXPlaneNavaids(const std::string& path) {
    LineReader reader(path);
    XPlaneImport import;
    ReadVersion(reader, import, "nav.dat", {810, 1100, 1150, 1200});
    std::string line;
    while (reader.Next(line)) {
        try {
            CheckOverlong(reader);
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
            // The extract's reader wants a positive frequency as printed: at least 1 kHz for an NDB, 10 kHz
            // (the unit X-Plane gives it in: 11555 is 115.55 MHz) for a VOR.
            if (frequency < 1) throw RowError(reader.Where("frequency below 1"));
            record.frequency = record.kind == NavKind::Vor ? frequency / 100.0 : frequency;
            record.rangeNm = Number(reader, NextField(rest), "range");
            if (record.rangeNm < 0) throw RowError(reader.Where("negative range"));
            const double variation = Number(reader, NextField(rest), "variation");
            // A few stations give a west variation as 360 less it (356.7 for 3.3 W): folded to -180..180.
            record.variationDeg = record.kind == NavKind::Vor ? std::remainder(variation, 360.0) : 0.0;
            if (record.variationDeg == 0.0) record.variationDeg = 0.0; // no "-0.0" in the extract
            record.ident = NextField(rest);
            if (record.ident.empty()) throw RowError(reader.Where("navaid without ident"));
            CheckLength(reader, record.ident, MaxNavaidIdentBytes, "navaid ident");
            if (import.version >= 1100) {
                // The terminal area ("ENRT" for an en-route station) and the ICAO region ("K1").
                const std::string_view terminal = NextField(rest);
                if (NextField(rest).empty() || terminal.empty())
                    throw RowError(reader.Where("missing region columns"));
            }
            record.name = Trimmed(rest);
            CheckLength(reader, record.name, MaxNameBytes, "navaid name");
            import.records.push_back(std::move(record));
        } catch (const RowError& error) {
            Skip(import, error);
        }
    }
    return import;
}
