#include "navdata.h"

#include "atomic_file.h"
#include "line_reader.h"
#include "text_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <zlib.h>

namespace {

// A malformed row: what() is the reason, without the file and line. Skipped with a warning in an
// X-Plane file, fatal in the extract.
struct RowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A finite decimal number filling the whole field, or throws naming what it is.
double Number(std::string_view field, const char* what) {
    const std::optional<double> value = ParseFinite(field);
    if (!value) throw RowError(std::string("bad ") + what + " " + Quoted(field, 40));
    return *value;
}

// An ident or name as a record holds it, at most `limit` bytes: a name's tabs are blanks (spaces in the
// record; idents are cut at blanks); any other control character makes the row malformed.
std::string RecordText(std::string_view text, size_t limit, const char* what) {
    if (text.size() > limit)
        throw RowError(std::string(what) + " longer than " + std::to_string(limit) + " bytes");
    std::string spaced = TabsAsSpaces(text);
    if (HasControlCharacter(spaced))
        throw RowError(std::string("a control character in the ") + what + " " + Quoted(text, 40));
    return spaced;
}

void CheckPosition(double latitude, double longitude) {
    if (latitude < -90 || latitude > 90) throw RowError("latitude out of -90..90");
    if (longitude < -180 || longitude > 180) throw RowError("longitude out of -180..180");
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
    const std::optional<long> version = ParseWhole(field);
    std::string versions;
    for (int v : known)
        versions += (versions.empty() ? "" : ", ") + std::to_string(v);
    if (!version || std::find(known.begin(), known.end(), *version) == known.end())
        throw std::runtime_error(reader.Where("unknown " + std::string(file) + " version " + Quoted(field) +
                                              " (versions read: " + versions + ")"));
    import.version = int(*version);
    import.versionLine = std::string(Trimmed(line));
}

// Counts a skipped row; keeps its warning while there are fewer than MaxShownWarnings.
void Skip(const LineReader& reader, XPlaneImport& import, const RowError& error) {
    if (import.warnings.size() < MaxShownWarnings)
        import.warnings.push_back(SkippedRowWarning(reader.Path(), reader.LineNumber(), error.what()));
    ++import.skipped;
}

void CheckOverlong(const LineReader& reader) {
    if (reader.Overlong())
        throw RowError("line longer than " + std::to_string(LineReader::MaxLineBytes) + " bytes");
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

namespace {

// One record line of the extract (not a comment); throws RowError.
NavRecord ExtractRecord(std::string_view kind, std::string_view rest) {
    NavRecord record{};
    if (kind == "A")
        record.kind = NavKind::Airport;
    else if (kind == "V")
        record.kind = NavKind::Vor;
    else if (kind == "N")
        record.kind = NavKind::Ndb;
    else
        throw RowError("unknown kind " + Quoted(kind, 40) + " (A, V or N)");
    const std::string_view ident = NextField(rest);
    if (ident.empty()) throw RowError("missing ident");
    if (ident.size() > (record.kind == NavKind::Airport ? MaxAirportIdentBytes : MaxNavaidIdentBytes))
        throw RowError("ident too long");
    record.ident = RecordText(ident, MaxAirportIdentBytes, "ident");
    record.latitudeDeg = Number(NextField(rest), "latitude");
    record.longitudeDeg = Number(NextField(rest), "longitude");
    CheckPosition(record.latitudeDeg, record.longitudeDeg);
    record.elevationFt = Number(NextField(rest), "elevation");
    record.frequency = Number(NextField(rest), "frequency");
    record.rangeNm = Number(NextField(rest), "range");
    record.variationDeg = Number(NextField(rest), "variation");
    if (record.kind != NavKind::Airport && (record.frequency <= 0 || record.rangeNm < 0))
        throw RowError("a navaid needs a positive frequency and range");
    if (record.variationDeg < -180 || record.variationDeg > 180) throw RowError("variation out of -180..180");
    record.name = RecordText(Trimmed(rest), MaxNameBytes, "name");
    return record;
}

} // namespace

std::vector<NavRecord> ReadNavExtract(const std::string& path) {
    LineReader reader(path);
    std::vector<NavRecord> records;
    std::string line;
    while (reader.Next(line)) {
        try {
            CheckOverlong(reader);
            std::string_view rest = line;
            const std::string_view kind = NextField(rest);
            if (kind.empty() || kind.front() == '#') continue;
            records.push_back(ExtractRecord(kind, rest));
        } catch (const RowError& error) {
            throw std::runtime_error(reader.Where(error.what()));
        }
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
            r.ident.find(' ') != std::string::npos || HasControlCharacter(r.ident) ||
            HasControlCharacter(r.name) || Trimmed(r.name).size() != r.name.size())
            throw std::runtime_error(
                "record " + Quoted(r.ident, 40) +
                " cannot be written: too long, a control character, or a blank in the way");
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

namespace {

// The airport an apt.dat reader is in: its header row, and the box around its runway, water runway
// and helipad ends, which places it at the box's centre.
struct OpenAirport {
    NavRecord record{NavKind::Airport, "", "", 0, 0, 0, 0, 0, 0};
    double latLo = 0, latHi = 0, lonLo = 0, lonHi = 0;
    bool open = false, placed = false;

    void Widen(double latitude, double longitude) {
        if (!placed) latLo = latHi = latitude, lonLo = lonHi = longitude;
        latLo = std::min(latLo, latitude), latHi = std::max(latHi, latitude);
        lonLo = std::min(lonLo, longitude), lonHi = std::max(lonHi, longitude);
        placed = true;
    }
    // Both ends are checked before either widens the box: a malformed row adds nothing.
    void WidenToEnds(std::string_view lat1, std::string_view lon1, std::string_view lat2,
                     std::string_view lon2, const char* what) {
        const std::string latitudeName = std::string(what) + " latitude";
        const std::string longitudeName = std::string(what) + " longitude";
        const double latitude1 = Number(lat1, latitudeName.c_str());
        const double longitude1 = Number(lon1, longitudeName.c_str());
        CheckPosition(latitude1, longitude1);
        const double latitude2 = Number(lat2, latitudeName.c_str());
        const double longitude2 = Number(lon2, longitudeName.c_str());
        CheckPosition(latitude2, longitude2);
        Widen(latitude1, longitude1);
        Widen(latitude2, longitude2);
    }
    // The airport, when it has a place, goes to `records`; the reader is then outside any airport.
    void Finish(std::vector<NavRecord>& records) {
        if (open && placed) {
            record.latitudeDeg = (latLo + latHi) / 2;
            record.longitudeDeg = (lonLo + lonHi) / 2;
            records.push_back(record);
        }
        open = placed = false;
    }
};

// An airport header row (1 land airport, 16 seaplane base, 17 heliport) after its code: ELEVATION
// TOWER DEPRECATED IDENT NAME.
void StartAirport(OpenAirport& airport, std::string_view rest) {
    airport.record = NavRecord{NavKind::Airport, "", "", 0, 0, 0, 0, 0, 0};
    airport.record.elevationFt = Number(NextField(rest), "elevation");
    NextField(rest), NextField(rest); // tower, deprecated
    const std::string_view ident = NextField(rest);
    if (ident.empty()) throw RowError("airport without ident");
    airport.record.ident = RecordText(ident, MaxAirportIdentBytes, "airport ident");
    airport.record.name = RecordText(Trimmed(rest), MaxNameBytes, "airport name");
    airport.open = true;
}

// The first `count` fields of rest (empty ones past its end).
template <size_t count> std::array<std::string_view, count> Fields(std::string_view rest) {
    std::array<std::string_view, count> fields;
    for (auto& field : fields)
        field = NextField(rest);
    return fields;
}

// One apt.dat row; false at the end row (99). Rows this reader does not use (taxiways, frequencies,
// the 1302 metadata rows of 1100 and later, ...) are passed over whatever they hold.
bool ReadAirportRow(OpenAirport& airport, std::string_view rest, std::vector<NavRecord>& records) {
    const std::string_view code = NextField(rest);
    if (code == "1" || code == "16" || code == "17") {
        airport.Finish(records); // a malformed header leaves its airport closed: its rows are passed over
        StartAirport(airport, rest);
    } else if (code == "100" && airport.open) {
        // Land runway: ends at fields 9/10 and 18/19 after the row code.
        const auto f = Fields<19>(rest);
        airport.WidenToEnds(f[8], f[9], f[17], f[18], "runway");
    } else if (code == "101" && airport.open) {
        const auto f = Fields<8>(rest);
        airport.WidenToEnds(f[3], f[4], f[6], f[7], "water runway");
    } else if (code == "102" && airport.open) {
        const auto f = Fields<3>(rest);
        airport.WidenToEnds(f[1], f[2], f[1], f[2], "helipad");
    }
    return code != "99";
}

// A nav.dat VOR (3) or NDB (2) row after its code; none for any other row.
std::optional<NavRecord> NavaidRow(std::string_view code, std::string_view rest, int version) {
    if (code != "2" && code != "3") return std::nullopt;
    NavRecord record{};
    record.kind = code == "3" ? NavKind::Vor : NavKind::Ndb;
    record.latitudeDeg = Number(NextField(rest), "latitude");
    record.longitudeDeg = Number(NextField(rest), "longitude");
    CheckPosition(record.latitudeDeg, record.longitudeDeg);
    record.elevationFt = Number(NextField(rest), "elevation");
    const double frequency = Number(NextField(rest), "frequency");
    // The extract's reader wants a positive frequency as printed: at least 1 kHz for an NDB, 10 kHz
    // (the unit X-Plane gives it in: 11555 is 115.55 MHz) for a VOR.
    if (frequency < 1) throw RowError("frequency below 1");
    record.frequency = record.kind == NavKind::Vor ? frequency / 100.0 : frequency;
    record.rangeNm = Number(NextField(rest), "range");
    if (record.rangeNm < 0) throw RowError("negative range");
    const double variation = Number(NextField(rest), "variation");
    // A few stations give a west variation as 360 less it (356.7 for 3.3 W): folded to -180..180.
    record.variationDeg = record.kind == NavKind::Vor ? std::remainder(variation, 360.0) : 0.0;
    if (record.variationDeg == 0.0) record.variationDeg = 0.0; // no "-0.0" in the extract
    const std::string_view ident = NextField(rest);
    if (ident.empty()) throw RowError("navaid without ident");
    record.ident = RecordText(ident, MaxNavaidIdentBytes, "navaid ident");
    if (version >= 1100) {
        // The terminal area ("ENRT" for an en-route station) and the ICAO region ("K1").
        const std::string_view terminal = NextField(rest);
        if (NextField(rest).empty() || terminal.empty()) throw RowError("missing region columns");
    }
    record.name = RecordText(Trimmed(rest), MaxNameBytes, "navaid name");
    return record;
}

} // namespace

XPlaneImport ReadXPlaneAirports(const std::string& path) {
    LineReader reader(path);
    XPlaneImport import;
    ReadVersion(reader, import, "apt.dat", {1000, 1100, 1200});
    OpenAirport airport;
    std::string line;
    while (reader.Next(line)) {
        try {
            CheckOverlong(reader);
            if (!ReadAirportRow(airport, line, import.records)) break;
        } catch (const RowError& error) {
            Skip(reader, import, error);
        }
    }
    airport.Finish(import.records);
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
            if (std::optional<NavRecord> record = NavaidRow(code, rest, import.version))
                import.records.push_back(std::move(*record));
        } catch (const RowError& error) {
            Skip(reader, import, error);
        }
    }
    return import;
}
