#include "mapdata/clip.h"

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

// Appends the decimal digits of a whole number; most are below 100 on a map.
char* AppendWhole(char* out, uint64_t whole) {
    if (whole < 10) {
        *out++ = char('0' + whole);
        return out;
    }
    if (whole < 100) return AppendTwoDigits(out, uint32_t(whole));
    char digits[20];
    int count = 0;
    for (; whole != 0; whole /= 10)
        digits[count++] = char('0' + whole % 10);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// Appends "%.2f" of value, the same text as printf gives (correctly rounded, ties to even), without
// printf's cost: |value| = mantissa * 2^exponent exactly (read from its bits), so value * 100 is
// rounded with integer arithmetic whenever it fits in 64 bits. Larger values, never met on a map, go
// to snprintf.
char* AppendFixed(char* out, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biasedExponent = int((bits >> 52) & 0x7FF);
    if (biasedExponent == 0x7FF) { // not finite
        if (std::isnan(value)) return AppendText(out, std::signbit(value) ? "-nan" : "nan");
        return AppendText(out, value < 0 ? "-inf" : "inf");
    }
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1); // below 2^53 with the implicit bit
    int exponent = -1074;                                 // of a subnormal number
    if (biasedExponent != 0) {
        mantissa |= uint64_t(1) << 52;
        exponent = biasedExponent - 1075;
    }
    if (exponent > 3) {
        const int length = std::snprintf(out, 320, "%.2f", value);
        return out + (length > 0 ? length : 0);
    }
    const uint64_t hundredfold = mantissa * 100; // below 2^60
    uint64_t cents = 0;
    if (exponent >= 0) {
        cents = hundredfold << exponent;
    } else if (exponent > -61) {
        const int shift = -exponent;
        cents = hundredfold >> shift;
        const uint64_t rest = hundredfold & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (cents & 1) != 0)) ++cents;
    } // otherwise less than 2^-60 of a cent: 0
    if ((bits >> 63) != 0) *out++ = '-';
    out = AppendWhole(out, cents / 100);
    *out++ = '.';
    return AppendTwoDigits(out, uint32_t(cents % 100));
}

// Appends "%.2f" of value, taking the text kept in `kept` when it is of the same value. A selection
// clips a line's segments in order, and each segment starts where the one before ended, so most lines
// begin with the two values the line before wrote last: copied, not formatted again. Texts are copied
// whole, all KeptTextLength bytes (the room behind a text holds at least as much), which is cheaper
// than a copy of a varying length.
char* AppendFixedKept(char* out, double value, const WrittenValue& kept) {
    if (kept.length > 0 && kept.bits == std::bit_cast<uint64_t>(value)) {
        std::memcpy(out, kept.text, KeptTextLength);
        return out + kept.length;
    }
    return AppendFixed(out, value);
}

// Appends "%.2f" of value and keeps its text in `kept` for the next line.
char* AppendFixedKeeping(char* out, double value, WrittenValue& kept) {
    char* end = AppendFixed(out, value);
    const size_t length = size_t(end - out);
    kept.bits = std::bit_cast<uint64_t>(value);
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
    out = AppendText(AppendFixedKept(out, p1.x, LastTraceEndX), " ");
    out = AppendText(AppendFixedKeeping(out, p2.x, LastTraceEndX), " ");
    out = AppendText(AppendFixedKept(out, p1.y, LastTraceEndY), " ");
    out = AppendText(AppendFixedKeeping(out, p2.y, LastTraceEndY), " m=");
    out = AppendText(AppendFixed(out, slope), "\n");
    const size_t length = size_t(out - line);
    if (OpenTraceBatches > 0)
        TraceBufferUsed += length;
    else
        std::fwrite(line, 1, length, stdout);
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

ClipTraceBatch::ClipTraceBatch() noexcept {
    ++OpenTraceBatches;
}

ClipTraceBatch::~ClipTraceBatch() {
    if (--OpenTraceBatches == 0) FlushTraceBuffer();
}
