#include "base/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

    void Append(const char* text, size_t length) {
        if (written < room) std::memcpy(buffer + written, text, std::min(length, room - written));
        written += length;
    }
    void Repeat(char c, size_t count) {
        if (written < room) std::memset(buffer + written, c, std::min(count, room - written));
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
            char text[FixedDigitsRoom];
            const auto [end, error] =
                std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
            if (error != std::errc{}) {
                handled = false; // too many digits for the buffer
                break;
            }
            // to_chars gives the sign of -0.0 and of negatives rounded to zero, as printf does.
            const bool negative = text[0] == '-';
            const char* digits = text + int(negative);
            PutField(out, field, true, negative, 0, digits, size_t(end - digits));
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
