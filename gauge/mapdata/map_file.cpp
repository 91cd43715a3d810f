#include "mapdata/map_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters of one line that are read; the rest of a longer line is ignored.
constexpr size_t MaxLineLength = 511;
// The file is read in blocks of this size: half the reads that blocks of 64 kB take, and still a block
// the caches hold while its lines are read.
constexpr size_t ReadBlockSize = 128 * 1024;
// Characters after the end of every line that may be read (not used): numbers are read a word at a time.
constexpr size_t LinePadding = 8;
// Characters before the reader's block that may be read (not used): a number's digits are read in the
// word of 8 characters that ends with them.
constexpr size_t LookBehind = 8;

// Reads a text file line by line from large blocks: each line without its newline, cut to
// MaxLineLength characters, with LinePadding readable characters after it.
class LineReader {
public:
    explicit LineReader(std::FILE* file)
        : file(file), block(LookBehind + ReadBlockSize + LinePadding), characters(block.data() + LookBehind) {
    }

    // The next line in `line`, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line) {
        for (;;) {
            const char* start = characters + begin;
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

    // The unread characters of the block, from Cursor() up to Limit(), with LookBehind readable
    // characters before them and LinePadding after them: lines that lie whole in the block can be read
    // from there, without Next.
    const char* Cursor() const { return characters + begin; }
    const char* Limit() const { return characters + end; }

    // Moves past the characters up to `next`, the start of a line in the block.
    void SkipTo(const char* next) { begin = size_t(next - characters); }

private:
    // Moves the unread rest (shorter than a line) to the front and reads more behind it.
    void Refill() {
        const size_t rest = end - begin;
        std::memmove(characters, characters + begin, rest);
        begin = 0;
        end = rest;
        const size_t count = std::fread(characters + end, 1, ReadBlockSize - end, file);
        // In text mode a read may return less than asked without being at the end: only 0 ends.
        if (count == 0) atEnd = true;
        end += count;
    }

    void SkipPastNewline() {
        for (;;) {
            const char* start = characters + begin;
            if (const void* newline = std::memchr(start, '\n', end - begin)) {
                begin = size_t(static_cast<const char*>(newline) - characters) + 1;
                return;
            }
            begin = end;
            if (atEnd) return;
            Refill();
        }
    }

    std::FILE* file;
    std::vector<char> block;
    char* characters; // the characters read, after LookBehind characters of the block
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

// The characters among the 8 at p that are not digits, marked by the top bit of their bytes; each
// digit's value in its byte in `digits`. A borrow or carry between the word's bytes only ever starts at
// a character that is not a digit, so it changes nothing before the first such character.
[[gnu::always_inline]] inline uint64_t NotDigits(const char* p, uint64_t& digits) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    digits = word - EachByte('0');
    return (digits | (digits + EachByte(0x76))) & EachByte(0x80);
}

// How many digits come before the first character that is not one (0 to 8).
[[gnu::always_inline]] inline size_t DigitCount(uint64_t notDigits) {
    return size_t(std::countr_zero(notDigits)) / 8;
}

// How many of the 8 characters at p are digits before the first that is not (0 to 8), with each
// digit's value in its byte in `digits`.
[[gnu::always_inline]] inline size_t DigitRun(const char* p, uint64_t& digits) {
    return DigitCount(NotDigits(p, digits));
}

// The value of the 8 digits of a word of digit values, first in the lowest byte: pairs, fours, eights.
[[gnu::always_inline]] inline uint64_t EightDigitsValue(uint64_t digits) {
    const uint64_t v = digits * 10 + (digits >> 8);
    constexpr uint64_t Low = 0x000000FF000000FF;
    return uint32_t(
        ((v & Low) * (100 + (uint64_t(1000000) << 32)) + ((v >> 16) & Low) * (1 + (uint64_t(10000) << 32))) >>
        32);
}

// The value of the first `count` (1 to 8) digits of a word of digit values, first in the lowest byte:
// they are moved to the top of the word, with zeros (leading digits) below them.
[[gnu::always_inline]] inline uint64_t DigitsValue(uint64_t digits, size_t count) {
    return EightDigitsValue(digits << (8 * (8 - count)));
}

// How many of the characters at p, at most maxCount and 8, are digits before the first that is not;
// their value in `value`. Reads 8 characters at p. This and the readers below are inlined where they
// are used, where their results stay in registers.
[[gnu::always_inline]] inline size_t LeadingDigits(const char* p, size_t maxCount, uint64_t& value) {
    uint64_t digits;
    const size_t count = std::min(DigitRun(p, digits), maxCount);
    value = count == 0 ? 0 : DigitsValue(digits, count);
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

// The usual lines are also read where they lie in the reader's block, without looking for their end
// first: the readers below have no end, and take a line only when it ends with its newline right after
// its last number, so every character they decide by lies before that newline (no number reaches past
// one). The caller makes sure that the characters they may look at are there.

// A short integer as ReadSignedShortInteger reads it: an optional minus sign and 1 to 7 digits; returns
// where it ends, null for anything else. Looks at up to 9 characters from p and reads a word of 8
// characters starting at most 1 character from p.
[[gnu::always_inline]] inline const char* ReadUsualInteger(const char* p, int32_t& value) {
    const bool negative = *p == '-';
    p += int(negative);
    uint64_t digits;
    const size_t count = DigitRun(p, digits);
    if (count - 1 >= 7) return nullptr;
    const int32_t magnitude = int32_t(DigitsValue(digits, count));
    value = negative ? -magnitude : magnitude;
    return p + count;
}

#if defined(__SSE2__)
// Where the SSE2 registers are there, both numbers of a pair are read together: the line's characters
// are told apart sixteen at a time, and the digits of both numbers reduced in the same registers.

// Bits of the 32 characters at p, character i in bit i: those that are not digits (with every bit from
// 32 on, as if the characters after them were not), the points and the minus signs.
struct CharacterMasks {
    uint64_t notDigits;
    uint32_t points;
    uint32_t minusSigns;
};

[[gnu::always_inline]] inline CharacterMasks ClassifyCharacters(const char* p) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const auto digits = [](__m128i text) {
        const __m128i values = _mm_sub_epi8(text, _mm_set1_epi8('0'));
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
    };
    const auto equal = [](__m128i text, char c) {
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(text, _mm_set1_epi8(c))));
    };
    return {~uint64_t(digits(low) | digits(high) << 16), equal(low, '.') | equal(high, '.') << 16,
            equal(low, '-') | equal(high, '-') << 16};
}

// Where a number lies from the first of the characters whose bits are given: an optional minus sign,
// whole digits, an optional point and fraction digits, up to the first character that is none of them
// (a second point or sign ends it). Positions count from that first character.
struct NumberPlace {
    uint32_t sign;     // 1 after a minus sign, else 0
    uint32_t point;    // the point's position; the end's without one
    uint32_t end;      // the position of the character after it
    uint32_t whole;    // digits before the point
    uint32_t fraction; // digits after it
};

[[gnu::always_inline]] inline NumberPlace PlaceNumber(uint64_t notDigits, uint32_t points,
                                                      uint32_t minusSigns) {
    NumberPlace number;
    number.sign = minusSigns & 1;
    const uint32_t firstPoint = points & (0u - points);
    number.end = uint32_t(std::countr_zero(notDigits & ~uint64_t(firstPoint | number.sign)));
    number.point = std::min(uint32_t(std::countr_zero(points)), number.end);
    number.whole = number.point - number.sign;
    number.fraction = number.end - number.point - uint32_t(number.point != number.end);
    return number;
}

// Each byte's digit value in the bytes that are set, zero elsewhere, from the 8-character words at
// `low` and `high`, in the lower and upper half.
[[gnu::always_inline]] inline __m128i DigitWords(const char* low, const char* high, uint32_t lowDigits,
                                                 uint32_t highDigits) {
    // The last n bytes of a word, n from 0 to 8.
    static constexpr uint64_t LastBytes[] = {0,
                                             0xFF00000000000000,
                                             0xFFFF000000000000,
                                             0xFFFFFF0000000000,
                                             0xFFFFFFFF00000000,
                                             0xFFFFFFFFFF000000,
                                             0xFFFFFFFFFFFF0000,
                                             0xFFFFFFFFFFFFFF00,
                                             0xFFFFFFFFFFFFFFFF};
    const auto words = [](const void* first, const void* second) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(first)),
                                  _mm_loadl_epi64(static_cast<const __m128i*>(second)));
    };
    return _mm_and_si128(_mm_sub_epi8(words(low, high), _mm_set1_epi8('0')),
                         words(&LastBytes[lowDigits], &LastBytes[highDigits]));
}

// The 16-bit lanes of 2 digit values, the first in the lower byte, as the value of both; then each
// 32-bit lane of 2 such values as the value of both.
[[gnu::always_inline]] inline __m128i FourDigitValues(__m128i digits) {
    const __m128i pairs =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                      _mm_srli_epi16(digits, 8));
    return _mm_madd_epi16(pairs, _mm_set1_epi32(100 | 1 << 16));
}

// Two short decimals as ReadSignedShortDecimal reads them, each part of at most 7 digits, one space
// between them: their values in values[0] and values[1]. Returns where the second ends, at most 32
// characters from p; null for anything else. Reads 32 characters from p and up to 8 before it.
[[gnu::always_inline]] inline const char* ReadUsualDecimalPair(const char* p, double* values) {
    const CharacterMasks masks = ClassifyCharacters(p);
    NumberPlace first = PlaceNumber(masks.notDigits, masks.points, masks.minusSigns);
    // Between 1 and 7 digits in each part, one part possibly without.
    if ((first.whole | first.fraction) - 1 >= 7 || p[first.end] != ' ') return nullptr;
    const uint32_t start = first.end + 1; // at most 17
    NumberPlace second =
        PlaceNumber(masks.notDigits >> start, masks.points >> start, masks.minusSigns >> start);
    if ((second.whole | second.fraction) - 1 >= 7) return nullptr;
    second.point += start;
    second.end += start;

    // Each part's digits at the end of a word, the word before its point and the word before its end;
    // reduced to one number each: first's whole and fraction, second's whole and fraction.
    const __m128i firstDigits =
        DigitWords(p + first.point - 8, p + first.end - 8, first.whole, first.fraction);
    const __m128i secondDigits =
        DigitWords(p + second.point - 8, p + second.end - 8, second.whole, second.fraction);
    const __m128i parts =
        _mm_madd_epi16(_mm_packs_epi32(FourDigitValues(firstDigits), FourDigitValues(secondDigits)),
                       _mm_set1_epi32(10000 | 1 << 16));
    // Whole part times 10^fraction digits plus fraction, below 10^14: exact in the bits of a double
    // of 2^52, from which 2^52 is taken.
    const __m128i scales = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&WholePowersOfTen[first.fraction])),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&WholePowersOfTen[second.fraction])));
    const __m128i digits = _mm_add_epi64(_mm_mul_epu32(parts, scales), _mm_srli_epi64(parts, 32));
    const __m128d exact = _mm_sub_pd(
        _mm_castsi128_pd(_mm_or_si128(digits, _mm_set1_epi64x(0x4330000000000000))), _mm_set1_pd(0x1p52));
    // Below 2^53, the digits are exact in a double, whose quotient by an exact power of ten is the
    // correctly rounded value.
    const __m128d magnitudes = _mm_div_pd(
        exact, _mm_loadh_pd(_mm_load_sd(&PowersOfTen[first.fraction]), &PowersOfTen[second.fraction]));
    alignas(16) static constexpr uint64_t SignBits[][2] = {
        {0, 0}, {uint64_t(1) << 63, 0}, {0, uint64_t(1) << 63}, {uint64_t(1) << 63, uint64_t(1) << 63}};
    const __m128d signs =
        _mm_load_pd(reinterpret_cast<const double*>(SignBits[first.sign | second.sign << 1]));
    _mm_storeu_pd(values, _mm_or_pd(magnitudes, signs));
    return p + second.end;
}

// Characters that a usual point line may take from its start, its newline included: the 32 characters
// of a pair, the character after them and the newline after a carriage return.
constexpr ptrdiff_t UsualPointLineReach = 34;

// A point's coordinates, and a line's lower and upper box corners, are stored as pairs.
static_assert(offsetof(Point2D, y) == offsetof(Point2D, x) + sizeof(double));
static_assert(offsetof(MapLine, latLo) == offsetof(MapLine, lonLo) + sizeof(double));
static_assert(offsetof(MapLine, latHi) == offsetof(MapLine, lonHi) + sizeof(double));

// The usual point line at p, with UsualPointLineReach characters there and LookBehind before: read to
// the same values as ReadUsualPoint reads the line. Returns the start of the next line; null for any
// other line, which is then read as a line.
[[gnu::always_inline]] inline const char* ReadUsualPointLine(const char* p, Point2D& point) {
    p = ReadUsualDecimalPair(p, &point.x);
    if (p == nullptr) return nullptr;
    if (*p == '\n') return p + 1;
    return p[0] == '\r' && p[1] == '\n' ? p + 2 : nullptr;
}

// Characters that a usual record line may take from its start, its newline included: an integer of a
// sign and 7 digits, a space, two pairs with a space after each (from where the second pair starts, 32
// characters are read), an integer read in a word of 8 characters from its first digit, a carriage
// return and a newline (85).
constexpr ptrdiff_t UsualRecordLineReach = 85;

// The usual record line at p, with UsualRecordLineReach characters there and LookBehind before: read
// to the same values as ReadUsualRecord reads the line. Returns the start of the next line; null for
// any other line, which is then read as a line.
const char* ReadUsualRecordLine(const char* p, MapLine& line, int32_t& announcedPoints) {
    p = ReadUsualInteger(p, line.id);
    if (p == nullptr || *p != ' ') return nullptr;
    p = ReadUsualDecimalPair(p + 1, &line.lonLo);
    if (p == nullptr || *p != ' ') return nullptr;
    p = ReadUsualDecimalPair(p + 1, &line.lonHi);
    if (p == nullptr || *p != ' ') return nullptr;
    p = ReadUsualInteger(p + 1, announcedPoints);
    if (p == nullptr) return nullptr;
    if (*p == '\n') return p + 1;
    return p[0] == '\r' && p[1] == '\n' ? p + 2 : nullptr;
}
#else
// All bits of the bytes before the first character that is not a digit, when there is one.
[[gnu::always_inline]] inline uint64_t BytesOfDigits(uint64_t notDigits) {
    return (notDigits ^ (notDigits - 1)) >> 8;
}

// A short decimal as ReadSignedShortDecimal reads it, each part of at most 7 digits; returns where it
// ends, null for anything else (ReadSignedShortDecimal then reads it). Looks at up to 17 characters
// from p and reads words of 8 characters starting up to 10 characters from p.
[[gnu::always_inline]] inline const char* ReadUsualDecimal(const char* p, double& value) {
    const bool negative = *p == '-';
    p += int(negative);
    uint64_t wholeDigits;
    const uint64_t afterWhole = NotDigits(p, wholeDigits);
    const size_t wholeCount = DigitCount(afterWhole);
    const char* q = p + wholeCount;
    // The fraction's digits are looked at whether or not there is a point, and kept only after one.
    const bool point = *q == '.';
    uint64_t fractionDigits;
    const uint64_t afterFraction = NotDigits(q + 1, fractionDigits);
    const size_t fractionCount = point ? DigitCount(afterFraction) : 0;
    // Between 1 and 7 digits in each part, one part possibly without.
    if ((wholeCount | fractionCount) - 1 >= 7) return nullptr;
    q += int(point) + fractionCount;
    // Below 2^53, the digits are exact in a double, whose quotient by an exact power of ten is the
    // correctly rounded value, whichever power of ten the digits were scaled to.
    double magnitude;
    if (wholeCount + fractionCount <= 8) {
        // All digits in one word, zeros after them: their value times 10^(8 - digit count).
        const uint64_t fraction = point ? fractionDigits & BytesOfDigits(afterFraction) : 0;
        const uint64_t digits = (wholeDigits & BytesOfDigits(afterWhole)) | fraction << (8 * wholeCount);
        magnitude = double(int64_t(EightDigitsValue(digits))) / PowersOfTen[8 - wholeCount];
    } else {
        const uint64_t whole = DigitsValue(wholeDigits, wholeCount);
        const uint64_t fraction = DigitsValue(fractionDigits, fractionCount);
        magnitude =
            double(int64_t(whole * WholePowersOfTen[fractionCount] + fraction)) / PowersOfTen[fractionCount];
    }
    // The sign bit set as negation sets it, without a branch.
    value = std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | uint64_t(negative) << 63);
    return q;
}

// Characters that a usual point line may take from its start, its newline included: two numbers of a
// sign and 7 + 1 + 7 characters, the space between them and a carriage return (35). Its last word of 8
// characters starts at most 26 characters from the line's start.
constexpr ptrdiff_t UsualPointLineReach = 35;

// The usual point line at p, with UsualPointLineReach characters there: read to the same values as
// ReadUsualPoint reads the line. Returns the start of the next line; null for any other line, which
// is then read as a line.
[[gnu::always_inline]] inline const char* ReadUsualPointLine(const char* p, Point2D& point) {
    p = ReadUsualDecimal(p, point.x);
    if (p == nullptr || *p != ' ') return nullptr;
    p = ReadUsualDecimal(p + 1, point.y);
    if (p == nullptr) return nullptr;
    if (*p == '\n') return p + 1;
    return p[0] == '\r' && p[1] == '\n' ? p + 2 : nullptr;
}

// Characters that a usual record line may take from its start, its newline included: two integers of
// a sign and 7 digits, four numbers of a sign and 7 + 1 + 7 characters, the 5 spaces between them and
// a carriage return (87). Its last word of 8 characters starts at most 78 characters from its start.
constexpr ptrdiff_t UsualRecordLineReach = 87;

// The usual record line at p, with UsualRecordLineReach characters there: read to the same values as
// ReadUsualRecord reads the line. Returns the start of the next line; null for any other line, which
// is then read as a line.
const char* ReadUsualRecordLine(const char* p, MapLine& line, int32_t& announcedPoints) {
    p = ReadUsualInteger(p, line.id);
    for (double* edge : {&line.lonLo, &line.latLo, &line.lonHi, &line.latHi}) {
        if (p == nullptr || *p != ' ') return nullptr;
        p = ReadUsualDecimal(p + 1, *edge);
    }
    if (p == nullptr || *p != ' ') return nullptr;
    p = ReadUsualInteger(p + 1, announcedPoints);
    if (p == nullptr) return nullptr;
    if (*p == '\n') return p + 1;
    return p[0] == '\r' && p[1] == '\n' ? p + 2 : nullptr;
}

#endif

// Reads at most `count` usual point lines from `next`, each with UsualPointLineReach characters before
// limit, into points; moves next past them and returns how many were read. A function of its own: the
// loop keeps its values in registers.
[[gnu::noinline]] size_t ReadUsualPointLines(const char*& next, const char* limit, Point2D* points,
                                             size_t count) {
    const char* p = next;
    size_t read = 0;
    while (read < count && limit - p >= UsualPointLineReach) {
        const char* const lineEnd = ReadUsualPointLine(p, points[read]);
        if (lineEnd == nullptr) break;
        p = lineEnd;
        ++read;
    }
    next = p;
    return read;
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

// Points read in the reader's block before they are stored together.
constexpr size_t PointBatch = 64;
// The room for this many lines is made the process's at once, as the lines come (see
// PrepareForWriting): at most this many lines ahead of the lines stored.
constexpr size_t LinesPrepared = 1024;

// Reads the records after the header into the store, lines and points growing as they are read. Throws
// std::bad_alloc (or std::length_error) when the storage cannot grow; lineCount and the stored lines
// then hold the records read in full before.
void ReadRecords(PointStore& store, LineReader& reader, int32_t announcedLines) {
    PointWriter writer(store.pointBlocks);
    std::string_view text;
    Point2D batch[PointBatch];
    while (int64_t(store.lineCount) < announcedLines) {
        MapLine line;
        line.index = store.lineCount;
        int32_t announcedPoints = 0;
        const char* const next = reader.Limit() - reader.Cursor() >= UsualRecordLineReach
                                     ? ReadUsualRecordLine(reader.Cursor(), line, announcedPoints)
                                     : nullptr;
        if (next != nullptr) {
            reader.SkipTo(next);
        } else {
            if (!reader.Next(text)) break;
            announcedPoints = ReadRecordLine(text, line);
        }
        writer.StartLine();
        try {
            while (int64_t(line.pointCount) < announcedPoints) {
                // The usual point lines that lie whole in the reader's block are read where they are,
                // a batch at a time.
                const char* cursor = reader.Cursor();
                const size_t count = ReadUsualPointLines(
                    cursor, reader.Limit(), batch,
                    size_t(std::min<int64_t>(PointBatch, announcedPoints - int64_t(line.pointCount))));
                reader.SkipTo(cursor);
                writer.Append(std::span<const Point2D>(batch, count));
                line.pointCount += uint32_t(count);
                if (count == PointBatch) continue;
                if (int64_t(line.pointCount) == announcedPoints) break;
                // Any other line, and the last lines of the block, are read line by line.
                if (!reader.Next(text)) break;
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
                if (store.lines.size() % LinesPrepared == 0 && store.lines.size() < store.lines.capacity()) {
                    const size_t count = std::min(LinesPrepared, store.lines.capacity() - store.lines.size());
                    PrepareForWriting(store.lines.data() + store.lines.size(), count * sizeof(MapLine));
                }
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
    // The reader reads in blocks of its own: without the stream's buffer, each is one read of the file,
    // not a read of whole buffers and one more for the rest, copied again from the stream's buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);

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
