#include "mapdata/map_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace {

// Characters of one line that are read; the rest of a longer line is ignored.
constexpr size_t MaxLineLength = 511;
// The file is read in blocks of this size.
constexpr size_t ReadBlockSize = 64 * 1024;
// Characters after the end of every line that may be read (not used): numbers are read a word at a time.
constexpr size_t LinePadding = 8;

// Reads a text file line by line from large blocks: each line without its newline, cut to
// MaxLineLength characters, with LinePadding readable characters after it.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file(file), block(ReadBlockSize + LinePadding) {}

    // The next line in `line`, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line) {
        for (;;) {
            const char* start = block.data() + begin;
            const size_t available = end - begin;
            if (const void* newline = std::memchr(start, '\n', available)) {
                const size_t length = size_t(static_cast<const char*>(newline) - start);
                line = {start, length < MaxLineLength ? length : MaxLineLength};
                begin += length + 1;
                return true;
            }
            if (available >= MaxLineLength) {
                // An overlong line: keep its first characters, drop the rest up to its newline.
                std::memcpy(cut, start, MaxLineLength);
                line = {cut, MaxLineLength};
                begin += MaxLineLength;
                SkipPastNewline();
                return true;
            }
            if (atEnd) {
                if (available == 0) return false;
                line = {start, available};
                begin = end;
                return true;
            }
            Refill();
        }
    }

private:
    // Moves the unread rest (shorter than a line) to the front and reads more behind it.
    void Refill() {
        const size_t rest = end - begin;
        std::memmove(block.data(), block.data() + begin, rest);
        begin = 0;
        end = rest;
        const size_t count = std::fread(block.data() + end, 1, ReadBlockSize - end, file);
        // In text mode a read may return less than asked without being at the end: only 0 ends.
        if (count == 0) atEnd = true;
        end += count;
    }

    void SkipPastNewline() {
        for (;;) {
            const char* start = block.data() + begin;
            if (const void* newline = std::memchr(start, '\n', end - begin)) {
                begin = size_t(static_cast<const char*>(newline) - block.data()) + 1;
                return;
            }
            begin = end;
            if (atEnd) return;
            Refill();
        }
    }

    std::FILE* file;
    std::vector<char> block;
    size_t begin = 0; // first unread character in block
    size_t end = 0;   // end of the characters read into block
    bool atEnd = false;
    char cut[MaxLineLength + LinePadding] = {};
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// White space other than the field separator, skipped at the start of a field.
bool IsOtherSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr uint64_t WholePowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

constexpr uint64_t EachByte(uint8_t value) {
    return 0x0101010101010101u * value;
}

static_assert(std::endian::native == std::endian::little,
              "digits are read a word at a time, first in the lowest byte");

// How many of the characters at p, at most maxCount and 8, are digits before the first that is not;
// their value in `value`. Reads 8 characters at p. A borrow or carry between the word's bytes only ever
// starts at a character that is not a digit, so it changes nothing before that character. This and
// the two readers below are inlined into the point loop, where their results stay in registers.
[[gnu::always_inline]] inline size_t LeadingDigits(const char* p, size_t maxCount, uint64_t& value) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t digits = word - EachByte('0'); // each digit's value in its byte
    const uint64_t notDigit = (digits | (digits + EachByte(0x76))) & EachByte(0x80);
    const size_t count = std::min(size_t(std::countr_zero(notDigit)) / 8, maxCount);
    if (count == 0) {
        value = 0;
        return 0;
    }
    // The digits to the top of the word, zeros (leading digits) below them; then pairs, fours, eights.
    uint64_t v = digits << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    constexpr uint64_t Low = 0x000000FF000000FF;
    v = ((v & Low) * (100 + (uint64_t(1000000) << 32)) + ((v >> 16) & Low) * (1 + (uint64_t(10000) << 32))) >>
        32;
    value = uint32_t(v);
    return count;
}

// The usual number, at most 15 digits with an optional point, from p up to the first character that
// is not part of it (before end), read exactly as from_chars reads it: the digits form an integer
// below 2^53 and the power of ten is exact, so their quotient is the correctly rounded value. Returns
// where the digits end; null for no digits or more than 15 (an exponent after them is the caller's
// to refuse). This reads a digit at a time; ReadShortDecimal reads the usual short parts a word at a time.
const char* ReadShortDecimalByDigits(const char* p, const char* end, double& magnitude) {
    uint64_t mantissa = 0;
    int digitCount = 0;
    int fractionDigits = 0;
    for (; p < end && IsDigit(*p); ++p, ++digitCount)
        mantissa = mantissa * 10 + uint64_t(*p - '0');
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p, ++digitCount, ++fractionDigits)
            mantissa = mantissa * 10 + uint64_t(*p - '0');
    }
    if (digitCount == 0 || digitCount > 15) return nullptr;
    magnitude = double(mantissa) / PowersOfTen[fractionDigits];
    return p;
}

// As ReadShortDecimalByDigits, each part of fewer than 8 digits read at once. Reads up to 8 characters
// past end (see LinePadding).
[[gnu::always_inline]] inline const char* ReadShortDecimal(const char* p, const char* end,
                                                           double& magnitude) {
    uint64_t whole = 0;
    const size_t wholeDigits = LeadingDigits(p, size_t(end - p), whole);
    const char* q = p + wholeDigits;
    uint64_t fraction = 0;
    size_t fractionDigits = 0;
    if (q < end && *q == '.') {
        ++q;
        fractionDigits = LeadingDigits(q, size_t(end - q), fraction);
        q += fractionDigits;
    }
    if (wholeDigits == 8 || fractionDigits == 8) return ReadShortDecimalByDigits(p, end, magnitude);
    if (wholeDigits + fractionDigits == 0) return nullptr;
    magnitude = double(whole * WholePowersOfTen[fractionDigits] + fraction) / PowersOfTen[fractionDigits];
    return q;
}

// An optional minus sign and a short decimal (see ReadShortDecimal) from p; null when there is none.
[[gnu::always_inline]] inline const char* ReadSignedShortDecimal(const char* p, const char* end,
                                                                 double& value) {
    const bool negative = p < end && *p == '-';
    p = ReadShortDecimal(p + int(negative), end, value);
    if (p != nullptr && negative) value = -value;
    return p;
}

// The usual point line, "longitude latitude": two short decimals, each with an optional minus sign,
// one space between them, nothing after them but a carriage return. Read to the same values as Fields
// reads them, in one pass; false for any other line, which Fields then reads.
bool ReadUsualPoint(std::string_view line, Point2D& point) {
    const char* const end = line.data() + line.size();
    const char* p = ReadSignedShortDecimal(line.data(), end, point.x);
    if (p == nullptr || p == end || *p != ' ') return false;
    p = ReadSignedShortDecimal(p + 1, end, point.y);
    return p != nullptr && (p == end || (p + 1 == end && *p == '\r'));
}

// The fields of one line, separated by one or more spaces, read in order.
class Fields {
public:
    explicit Fields(std::string_view line) : rest(line) {}

    // The next field as an integer with optional sign; 0 when missing, not a number or beyond int32.
    int32_t Integer() {
        bool negative = false;
        const char* digits = NumberStart(Next(), negative);
        if (digits == nullptr || !IsDigit(*digits)) return 0;
        int64_t magnitude = 0;
        if (std::from_chars(digits, fieldEnd, magnitude).ec != std::errc()) return 0;
        const int64_t value = negative ? -magnitude : magnitude;
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return 0;
        return int32_t(value);
    }

    // The next field as a decimal number with optional sign, fraction and exponent; 0 when missing,
    // not a number, or beyond the range of a double.
    double Decimal() {
        bool negative = false;
        const char* digits = NumberStart(Next(), negative);
        if (digits == nullptr || !(IsDigit(*digits) || *digits == '.')) return 0.0;
        double magnitude = 0.0;
        if (!ShortDecimal(digits, magnitude) &&
            std::from_chars(digits, fieldEnd, magnitude, std::chars_format::general).ec != std::errc())
            return 0.0;
        return negative ? -magnitude : magnitude;
    }

private:
    // The next field; empty when none is left.
    std::string_view Next() {
        size_t start = 0;
        while (start < rest.size() && rest[start] == ' ')
            ++start;
        size_t stop = start;
        while (stop < rest.size() && rest[stop] != ' ')
            ++stop;
        const std::string_view field = rest.substr(start, stop - start);
        rest.remove_prefix(stop);
        return field;
    }

    // Skips leading white space and the sign of a field; null when nothing is left after them.
    const char* NumberStart(std::string_view field, bool& negative) {
        const char* p = field.data();
        fieldEnd = p + field.size();
        while (p < fieldEnd && IsOtherSpace(*p))
            ++p;
        if (p < fieldEnd && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        return p < fieldEnd ? p : nullptr;
    }

    // The usual field: a short decimal without an exponent. False for anything else.
    bool ShortDecimal(const char* p, double& magnitude) const {
        p = ReadShortDecimal(p, fieldEnd, magnitude);
        return p != nullptr && !(p < fieldEnd && (*p == 'e' || *p == 'E'));
    }

    std::string_view rest;
    const char* fieldEnd = nullptr;
};

// An optional minus sign and at most 7 digits from p, read as Fields reads an integer; null for
// anything else. Reads up to 8 characters past end (see LinePadding).
const char* ReadSignedShortInteger(const char* p, const char* end, int32_t& value) {
    const bool negative = p < end && *p == '-';
    p += int(negative);
    uint64_t magnitude = 0;
    const size_t count = LeadingDigits(p, size_t(end - p), magnitude);
    if (count == 0 || count == 8) return nullptr;
    value = negative ? -int32_t(magnitude) : int32_t(magnitude);
    return p + count;
}

// The usual record line, "id lonLo latLo lonHi latHi pointCount": short integers and decimals, each
// with an optional minus sign, one space between them, nothing after them but a carriage return. Read
// to the same values as Fields reads them, in one pass; false for any other line.
bool ReadUsualRecord(std::string_view text, MapLine& line, int32_t& announcedPoints) {
    const char* const end = text.data() + text.size();
    const char* p = ReadSignedShortInteger(text.data(), end, line.id);
    for (double* edge : {&line.lonLo, &line.latLo, &line.lonHi, &line.latHi}) {
        if (p == nullptr || p == end || *p != ' ') return false;
        p = ReadSignedShortDecimal(p + 1, end, *edge);
    }
    if (p == nullptr || p == end || *p != ' ') return false;
    p = ReadSignedShortInteger(p + 1, end, announcedPoints);
    return p != nullptr && (p == end || (p + 1 == end && *p == '\r'));
}

// A record line's id and box into line; returns its point count.
int32_t ReadRecordLine(std::string_view text, MapLine& line) {
    int32_t announcedPoints = 0;
    if (ReadUsualRecord(text, line, announcedPoints)) return announcedPoints;
    Fields record(text);
    line.id = record.Integer();
    line.lonLo = record.Decimal();
    line.latLo = record.Decimal();
    line.lonHi = record.Decimal();
    line.latHi = record.Decimal();
    return record.Integer();
}

// A stored line needs a record line and a point line: at least this many bytes of file.
constexpr int64_t MinLineBytes = 13;

// The size of an open file in bytes; 0 when it cannot be told. Leaves the position at the start.
int64_t FileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size < 0 ? 0 : int64_t(size);
}

// Reads the records after the header into the store, lines and points growing as they are read. Throws
// std::bad_alloc (or std::length_error) when the storage cannot grow; lineCount and the stored lines
// then hold the records read in full before.
void ReadRecords(PointStore& store, LineReader& reader, int32_t announcedLines) {
    PointWriter writer(store.pointBlocks);
    std::string_view text;
    while (int64_t(store.lineCount) < announcedLines && reader.Next(text)) {
        MapLine line;
        line.index = store.lineCount;
        const int32_t announcedPoints = ReadRecordLine(text, line);
        writer.StartLine();
        try {
            while (int64_t(line.pointCount) < announcedPoints && reader.Next(text)) {
                // Selections count a line's points in 32 signed bits.
                if (line.pointCount == uint32_t(INT32_MAX)) throw std::length_error("map line");
                Point2D point;
                if (!ReadUsualPoint(text, point)) {
                    Fields fields(text);
                    point.x = fields.Decimal();
                    point.y = fields.Decimal();
                }
                writer.Append(point);
                ++line.pointCount;
            }
            if (line.pointCount > 0) {
                line.points = writer.LinePoints();
                store.lines.push_back(line);
            }
        } catch (...) {
            writer.DropLine(); // the line read in part is dropped
            throw;
        }
        ++store.lineCount;
    }
}

} // namespace

bool ReadMapFile(const char* path, PointStore& store) noexcept {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;

    const int64_t fileBytes = FileSize(file);
    bool headerRead = false;
    try {
        LineReader reader(file);
        std::string_view text;
        if (reader.Next(text)) {
            headerRead = true;
            Fields header(text);
            const int32_t announcedLines = header.Integer();
            const int32_t announcedSlices = header.Integer();
            store.reselectStep = header.Integer();
            store.sliceCount = announcedSlices < 1 ? 1u : uint32_t(announcedSlices);
            // Room for the announced lines up front, as far as the file can hold them (a stored line
            // needs at least MinLineBytes): the list is not copied as it grows.
            store.lines.reserve(size_t(std::clamp<int64_t>(announcedLines, 0, fileBytes / MinLineBytes)));
            ReadRecords(store, reader, announcedLines);
        }
    } catch (...) {
        // Out of memory: the lines read in full are kept.
    }
    std::fclose(file);
    if (headerRead) store.sliceSize = store.lineCount / store.sliceCount;
    BuildBoxes(store);
    return true;
}
