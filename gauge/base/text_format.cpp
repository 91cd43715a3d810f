#include "base/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <system_error>

namespace {

// Widths and precisions above this go to the C library, which alone knows what to do about a text
// longer than an int can count.
constexpr int LongestField = 1 << 16;
// Room for a double in fixed notation up to 1e50 or so at the precisions in use; a longer one goes to
// the C library.
constexpr size_t FixedDigitsRoom = 80;

// The text as it grows: characters beyond the buffer's room are counted but not written.
class Output {
public:
    Output(char* buffer, size_t size) : buffer(buffer), size(size), room(size == 0 ? 0 : size - 1) {}

    // Character by character: the pieces of a read-out are a few characters long, too short to gain
    // from a call to memcpy or memset.
    void Append(const char* text, size_t length) {
        const size_t end = std::min(written + length, std::max(written, room));
        for (size_t i = written; i < end; ++i)
            buffer[i] = *text++;
        written += length;
    }
    void Repeat(char c, size_t count) {
        const size_t end = std::min(written + count, std::max(written, room));
        for (size_t i = written; i < end; ++i)
            buffer[i] = c;
        written += count;
    }
    int Finish() {
        if (size > 0) buffer[std::min(written, room)] = '\0';
        return int(written);
    }

private:
    char* buffer;
    size_t size, room;
    size_t written = 0;
};

struct Field {
    bool left = false; // the - flag: padding after the text
    bool zero = false; // the 0 flag: zeros between the sign and the digits
    int width = 0;
    int precision = -1; // none given
};

// A converted value in its field: the sign (empty or "-"), leading zeros the precision asks for and
// the digits, padded to the width with spaces, or with zeros when the 0 flag counts for it.
void PutField(Output& out, const Field& field, bool zeroFlagCounts, bool negative, size_t leadingZeros,
              const char* digits, size_t digitCount) {
    const size_t length = size_t(negative) + leadingZeros + digitCount;
    const size_t padding = size_t(field.width) > length ? size_t(field.width) - length : 0;
    const bool padWithZeros = !field.left && field.zero && zeroFlagCounts;
    if (!field.left && !padWithZeros) out.Repeat(' ', padding);
    if (negative) out.Append("-", 1);
    if (padWithZeros) out.Repeat('0', padding);
    out.Repeat('0', leadingZeros);
    out.Append(digits, digitCount);
    if (field.left) out.Repeat(' ', padding);
}

// Reads the digits of a width or precision; false when it is too long to be handled here.
bool ReadNumber(const char*& p, int& number) {
    number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p++ - '0');
        if (number > LongestField) return false;
    }
    return true;
}

// The digits of a whole number, last first, at least atLeast of them (zeros in front).
template <typename Whole> int ReversedDigits(char* digits, Whole number, int atLeast) {
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0 || count < atLeast);
    return count;
}

constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
// Below this every half of a whole number is a double.
constexpr double LargestScaled = 0x1p52;

// A magnitude in fixed notation with precision digits after the point, by the quick way that serves
// the read-outs: scaled by 10^precision in one rounded multiplication, then rounded to a whole number.
// Rounding the product never passes a double, and the halves between whole numbers are doubles: the
// rounded product lies on the same side of each half as the exact one, or on the half itself. Only
// then (a tie, or a product just off one) it cannot tell which whole number is nearest; for those, for
// large values and for long precisions this gives nullptr, and std::to_chars, which works from the
// exact value, decides.
char* FixedFromScaledValue(char* text, double magnitude, int precision) {
    if (precision >= int(std::size(PowersOfTen))) return nullptr;
    const double scaled = magnitude * PowersOfTen[precision];
    if (!(scaled < LargestScaled)) return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (fraction == 0.5) return nullptr;
    const uint64_t rounded = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    // Whole numbers of 32 bits are split into digits without 64-bit divisions, which 32-bit builds
    // call a library routine for.
    char digits[24];
    const int count = rounded <= UINT32_MAX ? ReversedDigits(digits, uint32_t(rounded), precision + 1)
                                            : ReversedDigits(digits, rounded, precision + 1);
    for (int i = count - 1; i >= 0; --i) {
        *text++ = digits[i];
        if (i == precision && precision > 0) *text++ = '.';
    }
    return text;
}

} // namespace

int FormatText(char* buffer, size_t size, const char* format, va_list arguments) {
    // The values are read from a copy, so that a format found unsupported half-way can still be handed
    // whole to the C library.
    va_list values;
    va_copy(values, arguments);
    Output out(buffer, size);
    bool handled = true;
    const char* p = format;
    while (handled && *p != '\0') {
        if (*p != '%') {
            const char* literal = p;
            while (*p != '\0' && *p != '%')
                ++p;
            out.Append(literal, size_t(p - literal));
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Append("%", 1);
            ++p;
            continue;
        }
        Field field;
        for (;; ++p) {
            if (*p == '-')
                field.left = true;
            else if (*p == '0')
                field.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            const int width = va_arg(values, int);
            // A negative width is the - flag and its magnitude.
            if (width < -LongestField || width > LongestField) {
                handled = false;
                break;
            }
            field.left = field.left || width < 0;
            field.width = width < 0 ? -width : width;
        } else if (!ReadNumber(p, field.width)) {
            handled = false;
            break;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int precision = va_arg(values, int);
                // A negative precision counts as none given.
                field.precision = precision < 0 ? -1 : precision;
                if (field.precision > LongestField) {
                    handled = false;
                    break;
                }
            } else if (!ReadNumber(p, field.precision)) {
                handled = false;
                break;
            }
        }
        switch (*p) {
        case 'd':
        case 'i': {
            const int value = va_arg(values, int);
            const unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
            char digits[16];
            size_t count = size_t(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
            // A zero precision prints no digits for zero.
            if (field.precision == 0 && value == 0) count = 0;
            const size_t leadingZeros = field.precision > int(count) ? size_t(field.precision) - count : 0;
            // With a precision the 0 flag is ignored.
            PutField(out, field, field.precision < 0, value < 0, leadingZeros, digits, count);
            break;
        }
        case 'f': {
            const double value = va_arg(values, double);
            const int precision = field.precision < 0 ? 6 : field.precision;
            if (!std::isfinite(value)) {
                handled = false;
                break;
            }
            // printf shows the sign of -0.0 and of negatives rounded to zero too.
            const bool negative = std::signbit(value);
            const double magnitude = std::fabs(value);
            char text[FixedDigitsRoom];
            char* end = FixedFromScaledValue(text, magnitude, precision);
            if (end == nullptr) {
                const auto [exactEnd, error] =
                    std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, precision);
                if (error != std::errc{}) {
                    handled = false; // too many digits for the buffer
                    break;
                }
                end = exactEnd;
            }
            PutField(out, field, true, negative, 0, text, size_t(end - text));
            break;
        }
        case 's': {
            const char* text = va_arg(values, const char*);
            // A null pointer and the 0 flag on a string are left to the C library's own ways.
            if (text == nullptr || field.zero) {
                handled = false;
                break;
            }
            // With a precision the text need not end in a zero: no more than that many are read.
            size_t length = 0;
            const size_t limit = field.precision < 0 ? SIZE_MAX : size_t(field.precision);
            while (length < limit && text[length] != '\0')
                ++length;
            PutField(out, field, false, false, 0, text, length);
            break;
        }
        default: // length modifiers, other flags and conversions
            handled = false;
            break;
        }
        ++p;
    }
    va_end(values);
    if (!handled) return std::vsnprintf(buffer, size, format, arguments);
    return out.Finish();
}
