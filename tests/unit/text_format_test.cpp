#include "base/text_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace {

struct Formatted {
    std::string text;
    int result;
    bool operator==(const Formatted&) const = default;
};

void PrintTo(const Formatted& formatted, std::ostream* out) {
    *out << '"' << formatted.text << "\" (" << formatted.result << ')';
}

// A guard word after the buffer shows a write past its size.
constexpr char Guard = '#';

Formatted Ours(size_t size, const char* format, ...) {
    char buffer[512];
    std::memset(buffer, Guard, sizeof buffer);
    va_list arguments;
    va_start(arguments, format);
    const int result = FormatText(buffer, size, format, arguments);
    va_end(arguments);
    EXPECT_EQ(buffer[size], Guard) << format;
    return {size == 0 ? std::string() : std::string(buffer), result};
}

template <typename... Values> Formatted Library(size_t size, const char* format, Values... values) {
    char buffer[512];
    std::memset(buffer, Guard, sizeof buffer);
    const int result = std::snprintf(buffer, size, format, values...);
    return {size == 0 ? std::string() : std::string(buffer), result};
}

template <typename... Values> void ExpectSame(const char* format, Values... values) {
    for (size_t size : {size_t(128), size_t(0), size_t(1), size_t(4)})
        EXPECT_EQ(Ours(size, format, values...), Library(size, format, values...))
            << "format \"" << format << "\", buffer of " << size;
}

// The formats the read-outs use.
const char* const ReadOutFormats[] = {"%6.1f", "%03.0f", "%.2f", "%06.2f"};

TEST(TextFormat, ReadOutsAsTheCLibraryFormatsThem) {
    const double values[] = {0.0,   -0.0,    0.04,    0.05,   0.5,    1.5,       2.5,       9.95,  99.95,
                             359.5, 360.0,   -1.5,    -0.004, -0.5,   -37.5,     37.5,      0.125, 0.375,
                             108.0, 117.95,  1234.5,  1e6,    -1e6,   123456.75, 1e15,      -1e15, 1e22,
                             1e40,  DBL_MIN, DBL_MAX, 1e300,  -1e300, HUGE_VAL,  -HUGE_VAL, NAN,   -NAN};
    for (const char* format : ReadOutFormats)
        for (double value : values)
            ExpectSame(format, value);
    ExpectSame("FPL%d D %03.0f B %03.0f", 3, 12.5, 359.7);
    ExpectSame("%.2f B %03.0f D %03.0f", 117.95, 0.4, 85.5);
    ExpectSame("R %03.0f NM", 0.15625 * 30);
    ExpectSame("[%03.0f]", -0.2);
    const char ident[4] = {'E', 'N', 'B', 'R'}; // no zero at the end
    ExpectSame("%.*s D %03.0f B %03.0f", int(sizeof ident), ident, 4.5, 270.0);
    ExpectSame("%.*s|", 2, "ENZV");
    const char airportIdent[217] = "ENBR"; // as large as the host's field
    ExpectSame("%.*s D %03.0f B %03.0f", int(sizeof airportIdent), airportIdent, 9.5, 218.4);
}

TEST(TextFormat, FlagsWidthsAndPrecisionsAsTheCLibraryGivesThem) {
    for (int value : {0, 7, -7, 42, -12345, INT_MAX, INT_MIN})
        for (const char* format : {"%d", "%i", "%5d", "%-5d|", "%05d", "%-05d|", "%.3d", "%8.3d", "%08.3d",
                                   "%.0d", "%3.0d", "%*d", "%-*d|", "%0*d"}) {
            if (std::strchr(format, '*'))
                for (int width : {-6, 0, 6})
                    ExpectSame(format, width, value);
            else
                ExpectSame(format, value);
        }
    for (double value : {0.0, -0.0, 1.0 / 3, -2.0 / 3, 99.5, -99.5})
        for (const char* format :
             {"%f", "%.0f", "%10f", "%-10.3f|", "%010.3f", "%-010.3f|", "%.9f", "%*.*f", "%.*f", "%.40f"}) {
            if (std::strstr(format, "*.*"))
                ExpectSame(format, 9, 2, value);
            else if (std::strchr(format, '*'))
                for (int precision : {-1, 0, 3})
                    ExpectSame(format, precision, value);
            else
                ExpectSame(format, value);
        }
    for (const char* format : {"%s", "%8s|", "%-8s|", "%.2s|", "%8.2s|", "%.0s|"})
        ExpectSame(format, "NDB");
    ExpectSame("");
    ExpectSame("plain text, no conversions");
    ExpectSame("%%");
    ExpectSame("%100d|%.70d|%-90.3f|", 5, -6, 7.0);
    ExpectSame("100%% of %d%%", 99);
}

// Whatever is not formatted here is handed to the C library: the same text still.
TEST(TextFormat, OtherFormatsAreLeftToTheCLibrary) {
    ExpectSame("%x %u %c %e %g %+d % d %#.0f", 255, 7u, 'A', 1.5, 0.1, 3, 4, 2.0);
    ExpectSame("%ld %lld %5.1lf", 9L, 10LL, 2.25);
    ExpectSame("%05s|", "NDB");
    ExpectSame("%s", static_cast<const char*>(nullptr));
    ExpectSame("%.100f", 0.1);
    ExpectSame("%.2f", 1e60);
}

// Fixed precision rounds the exact binary value, ties to even, for any value.
TEST(TextFormat, RandomDoublesAndTiesRoundAsTheCLibraryRoundsThem) {
    std::mt19937_64 random(415);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 40);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 200000; ++i) {
        double value = std::ldexp(mantissa(random), exponent(random));
        // Every fourth value any bit pattern at all, NaNs and infinities included.
        if (i % 4 == 3) {
            const uint64_t word = bits(random);
            std::memcpy(&value, &word, sizeof value);
        }
        for (const char* format : ReadOutFormats)
            ASSERT_EQ(Ours(128, format, value), Library(128, format, value)) << format << " of " << value;
    }
    // Ties at each precision the read-outs use: halves, quarters and eighths of whole numbers.
    for (int eighths = -40000; eighths <= 40000; ++eighths) {
        const double value = eighths / 8.0;
        for (const char* format : ReadOutFormats)
            ASSERT_EQ(Ours(128, format, value), Library(128, format, value)) << format << " of " << value;
    }
    // Decimal halves such as 0.285, which lie just above or below half-way as doubles, and the doubles
    // on either side of them.
    for (int tenths = 0; tenths < 20000; ++tenths)
        for (double scale : {1.0, 10.0, 100.0}) {
            const double nearHalf = (tenths + 0.5) / scale;
            for (double value : {nearHalf, std::nextafter(nearHalf, 0.0), std::nextafter(nearHalf, 1e9)})
                for (const char* format : {"%.0f", "%.1f", "%.2f"})
                    ASSERT_EQ(Ours(128, format, value), Library(128, format, value))
                        << format << " of " << value;
        }
}

} // namespace
