#include "mapdata/clip.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// "%.2f" of the largest double takes 313 characters; five of them with the separators fit.
constexpr int TraceLineCapacity = 1600;

char* AppendText(char* out, const char* text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

// The digits of 00 to 99, two by two.
constexpr char TwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Appends 00 to 99.
char* AppendTwoDigits(char* out, uint32_t value) {
    std::memcpy(out, TwoDigits + 2 * value, 2);
    return out + 2;
}

// Appends the decimal digits of a whole number.
char* AppendWhole(char* out, uint64_t whole) {
    char digits[20];
    int count = 0;
    for (; whole != 0 || count == 0; whole /= 10)
        digits[count++] = char('0' + whole % 10);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// The text of a value as printf writes it with "%.2f", when it has at most 7 characters: "d.dd" to
// "-ddd.dd". Such a text is put together in one word, low byte first, without a branch on its length
// (the lengths vary from number to number in a trace line and would be mispredicted); the word's bytes
// past the text are zero.
struct ShortText {
    uint64_t word;
    int length;
};

// The texts of the whole numbers 0 to 999 with the point after them, low byte first, without and
// with a minus sign before them: "0." to "999." and "-0." to "-999.", at most 5 bytes, with the
// text's length in the top byte. The sign is looked up with the digits rather than put in front of
// them afterwards, which took as many instructions as the rest of the text.
constexpr int WholeTextLengthShift = 56;
constexpr uint64_t WholeTextBytes = (uint64_t(1) << 40) - 1;
constexpr std::array<uint64_t, 2000> WholeTexts = [] {
    std::array<uint64_t, 2000> texts{};
    for (uint32_t negative = 0; negative < 2; ++negative) {
        for (uint32_t whole = 0; whole < 1000; ++whole) {
            char digits[5] = {};
            uint64_t length = 0;
            if (negative) digits[length++] = '-';
            if (whole >= 100) digits[length++] = char('0' + whole / 100);
            if (whole >= 10) digits[length++] = char('0' + whole / 10 % 10);
            digits[length++] = char('0' + whole % 10);
            digits[length++] = '.';
            uint64_t word = length << WholeTextLengthShift;
            for (uint64_t i = 0; i < length; ++i)
                word |= uint64_t(uint8_t(digits[i])) << (8 * i);
            texts[1000 * negative + whole] = word;
        }
    }
    return texts;
}();

// The text of cents below 100,000 with the sign given.
[[gnu::always_inline]] inline ShortText ShortCentsText(uint32_t cents, bool negative) {
    static_assert(std::endian::native == std::endian::little, "the text is put together low byte first");
    const uint32_t whole = cents / 100;
    const uint64_t wholeText = WholeTexts[1000 * uint32_t(negative) + whole];
    const int wholeLength = int(wholeText >> WholeTextLengthShift);
    uint16_t pair;
    std::memcpy(&pair, TwoDigits + 2 * (cents - 100 * whole), 2);
    return {(wholeText & WholeTextBytes) | uint64_t(pair) << (8 * wholeLength), wholeLength + 2};
}

// A value's hundredfold rounded to a whole number as printf rounds it (correctly, ties to even),
// from |value| = mantissa * 2^exponent exactly (read from its bits), with integer arithmetic; false
// when it does not fit in 64 bits (|value| of 2^56 or more, never met on a map) or the value is not
// finite.
bool RoundedCents(double value, uint64_t& cents) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biasedExponent = int((bits >> 52) & 0x7FF);
    if (biasedExponent == 0x7FF) return false;
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1); // below 2^53 with the implicit bit
    int exponent = -1074;                                 // of a subnormal number
    if (biasedExponent != 0) {
        mantissa |= uint64_t(1) << 52;
        exponent = biasedExponent - 1075;
    }
    if (exponent > 3) return false;
    const uint64_t hundredfold = mantissa * 100; // below 2^60
    cents = 0;
    if (exponent >= 0) {
        cents = hundredfold << exponent;
    } else if (exponent > -61) {
        const int shift = -exponent;
        cents = hundredfold >> shift;
        const uint64_t rest = hundredfold & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        // Up above the half, and at the half to even; without a branch, which the digits would
        // mispredict half the time.
        cents += (uint64_t(rest > half) | (uint64_t(rest == half) & cents)) & 1;
    } // otherwise less than 2^-60 of a cent: 0
    return true;
}

// The short text of a value, when it has one (see ShortText). The hundredfold of the value, rounded
// once in floating point, is within a millionth of the exact one, so it decides the rounding to cents
// wherever it lies further than that from a half; nearer (2.675, say), the exact cents are counted.
[[gnu::always_inline]] inline bool ShortFixed(double value, ShortText& text) {
    const double hundredfold = std::fabs(value) * 100.0;
    if (!(hundredfold < 99999.0)) return false; // long, or not a number
    uint32_t cents = uint32_t(hundredfold);
    const double rest = hundredfold - double(cents);
    if (std::fabs(rest - 0.5) > 1e-6) {
        cents += uint32_t(rest > 0.5);
    } else {
        uint64_t exactCents = 0;
        RoundedCents(value, exactCents);
        cents = uint32_t(exactCents);
    }
    // The sign of every negative value, -0 and those that round to 0 included, as printf writes it.
    text = ShortCentsText(cents, std::signbit(value));
    return true;
}

char* AppendShortText(char* out, const ShortText& text) {
    std::memcpy(out, &text.word, sizeof text.word); // the room behind a text holds these bytes
    return out + text.length;
}

// Appends "%.2f" of value, the same text as printf gives, without printf's cost but for values of
// 2^56 or more.
char* AppendFixed(char* out, double value) {
    ShortText text;
    if (ShortFixed(value, text)) return AppendShortText(out, text);
    uint64_t cents = 0;
    if (!RoundedCents(value, cents)) {
        if (std::isnan(value)) return AppendText(out, std::signbit(value) ? "-nan" : "nan");
        if (std::isinf(value)) return AppendText(out, value < 0 ? "-inf" : "inf");
        const int length = std::snprintf(out, 320, "%.2f", value);
        return out + (length > 0 ? length : 0);
    }
    if (std::signbit(value)) *out++ = '-';
    out = AppendWhole(out, cents / 100);
    *out++ = '.';
    return AppendTwoDigits(out, uint32_t(cents % 100));
}

// Appends "%.2f" of value, taking the text kept in `kept` when it is of the same value. A selection
// clips a line's segments in order, and each segment starts where the one before ended, so most lines
// begin with the two values the line before wrote last: copied, not formatted again. A short text is
// copied as the one word it was kept as (a wider load of a word just stored waits for the store);
// longer texts are copied whole, all KeptTextLength bytes (the room behind a text holds at least as
// much).
char* AppendFixedKept(char* out, double value, const WrittenValue& kept) {
    if (kept.length == 0 || kept.bits != std::bit_cast<uint64_t>(value)) return AppendFixed(out, value);
    if (kept.length <= sizeof(uint64_t))
        std::memcpy(out, kept.text, sizeof(uint64_t));
    else
        std::memcpy(out, kept.text, KeptTextLength);
    return out + kept.length;
}

// Appends "%.2f" of value and keeps its text in `kept` for the next line.
char* AppendFixedKeeping(char* out, double value, WrittenValue& kept) {
    kept.bits = std::bit_cast<uint64_t>(value);
    ShortText text;
    if (ShortFixed(value, text)) {
        std::memcpy(kept.text, &text.word, sizeof text.word);
        kept.length = size_t(text.length);
        return AppendShortText(out, text);
    }
    char* end = AppendFixed(out, value);
    const size_t length = size_t(end - out);
    kept.length = length <= KeptTextLength ? length : 0;
    std::memcpy(kept.text, out, KeptTextLength);
    return end;
}

void FlushTraceBuffer() {
    if (TraceBufferUsed > 0) std::fwrite(TraceBuffer, 1, TraceBufferUsed, stdout);
    TraceBufferUsed = 0;
}

// "p1.x p2.x p1.y p2.y m=slope\n" in one write, or into the batch's buffer: the trace runs for every
// iteration of every clip.
void WriteTraceLine(const Point2D& p1, const Point2D& p2, double slope) {
    // Written in place at the end of the batch's buffer, or on the stack without a batch.
    char alone[TraceLineCapacity];
    if (OpenTraceBatches > 0 && TraceBufferUsed + TraceLineCapacity > TraceBufferCapacity) FlushTraceBuffer();
    char* const line = OpenTraceBatches > 0 ? TraceBuffer + TraceBufferUsed : alone;
    char* out = line;
    out = AppendFixedKept(out, p1.x, LastTraceEndX);
    *out++ = ' ';
    out = AppendFixedKeeping(out, p2.x, LastTraceEndX);
    *out++ = ' ';
    out = AppendFixedKept(out, p1.y, LastTraceEndY);
    *out++ = ' ';
    out = AppendFixedKeeping(out, p2.y, LastTraceEndY);
    std::memcpy(out, " m=", 3);
    out = AppendFixed(out + 3, slope);
    *out++ = '\n';
    const size_t length = size_t(out - line);
    if (OpenTraceBatches > 0)
        TraceBufferUsed += length;
    else
        std::fwrite(line, 1, length, stdout);
}

// The texts of a point's coordinates, when both are short (see ShortText).
struct PointTexts {
    ShortText x, y;
    bool known = false;
};

// Writes the trace line of a segment that lies inside the rectangle into the open batch, the same line
// as WriteTraceLine writes: with p1's texts from `texts` when they are known there (p1 ended the
// segment before), else found; and leaves p2's texts there, for the next segment. False, writing
// nothing and forgetting the texts, when a coordinate's text is not short.
bool WriteInsideTraceLine(const Point2D& p1, const Point2D& p2, double slope, PointTexts& texts) {
    if (!texts.known && !(ShortFixed(p1.x, texts.x) && ShortFixed(p1.y, texts.y))) return false;
    PointTexts end;
    if (!ShortFixed(p2.x, end.x) || !ShortFixed(p2.y, end.y)) {
        texts.known = false;
        return false;
    }
    if (TraceBufferUsed + TraceLineCapacity > TraceBufferCapacity) FlushTraceBuffer();
    char* const line = TraceBuffer + TraceBufferUsed;
    char* out = AppendShortText(line, texts.x);
    *out++ = ' ';
    out = AppendShortText(out, end.x);
    *out++ = ' ';
    out = AppendShortText(out, texts.y);
    *out++ = ' ';
    out = AppendShortText(out, end.y);
    std::memcpy(out, " m=", 3);
    ShortText slopeText;
    out = ShortFixed(slope, slopeText) ? AppendShortText(out + 3, slopeText) : AppendFixed(out + 3, slope);
    *out++ = '\n';
    TraceBufferUsed += size_t(out - line);
    texts = end;
    texts.known = true;
    return true;
}

} // namespace

uint8_t ComputeOutCode(Point2D p, Point2D min, Point2D max) {
    uint8_t code = 0;
    if (p.x < min.x) code |= OutsideMinX;
    if (p.x > max.x) code |= OutsideMaxX;
    if (p.y < min.y) code |= OutsideMinY;
    if (p.y > max.y) code |= OutsideMaxY;
    return code;
}

bool ClipSegment(Point2D& p1, Point2D& p2, Point2D min, Point2D max) {
    // The slope survives from one iteration to the next; a segment vertical from the start never gets
    // one and prints 0.00.
    double m = 0.0;
    for (;;) {
        uint8_t c1 = ComputeOutCode(p1, min, max);
        uint8_t c2 = ComputeOutCode(p2, min, max);
        bool decided = true;
        bool accepted = false;
        if ((c1 | c2) == 0) {
            accepted = true;
        } else if ((c1 & c2) != 0) {
            accepted = false;
        } else {
            decided = false;
            if (c1 == 0) {
                // Always move the outer point: with the first point inside, the ends change places.
                std::swap(p1, p2);
                std::swap(c1, c2);
            }
        }
        if (p1.x != p2.x) m = (p2.y - p1.y) / (p2.x - p1.x);
        WriteTraceLine(p1, p2, m);
        if (decided) return accepted;

        if (c1 & OutsideMinX) {
            p1.y = p1.y + m * (min.x - p1.x);
            p1.x = min.x;
        } else if (c1 & OutsideMaxX) {
            p1.y = p1.y + m * (max.x - p1.x);
            p1.x = max.x;
        } else if (c1 & OutsideMinY) {
            if (p1.x != p2.x) p1.x = p1.x + (min.y - p1.y) / m;
            p1.y = min.y;
        } else if (c1 & OutsideMaxY) {
            if (p1.x != p2.x) p1.x = p1.x + (max.y - p1.y) / m;
            p1.y = max.y;
        }
    }
}

// The texts kept for AppendFixedKept need no update here: they stay the texts of the values they
// were kept with.
void ClipLine(const Point2D* points, uint32_t count, Point2D* slots, Point2D min, Point2D max) {
    uint8_t endCode = count > 0 ? ComputeOutCode(points[0], min, max) : 0;
    PointTexts texts; // of the start of the next segment, when the segment before was inside
    for (uint32_t j = 0; j + 1 < count; ++j) {
        Point2D start = points[j];
        Point2D end = points[j + 1];
        const uint8_t startCode = endCode; // the code of the end before: each point's is found once
        endCode = ComputeOutCode(end, min, max);
        if ((startCode | endCode) == 0) {
            // Inside: ClipSegment would accept it at once, with this trace line.
            const double slope = start.x != end.x ? (end.y - start.y) / (end.x - start.x) : 0.0;
            if (OpenTraceBatches == 0 || !WriteInsideTraceLine(start, end, slope, texts)) {
                texts.known = false;
                WriteTraceLine(start, end, slope);
            }
        } else {
            texts.known = false;
            if (!ClipSegment(start, end, min, max)) start = end = Point2D{0.0, 0.0};
        }
        slots[j] = start;
        slots[j + 1] = end;
    }
}

ClipTraceBatch::ClipTraceBatch() noexcept {
    ++OpenTraceBatches;
}

ClipTraceBatch::~ClipTraceBatch() {
    if (--OpenTraceBatches == 0) FlushTraceBuffer();
}
