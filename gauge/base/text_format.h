// printf-style formatting of the read-outs without the C library's general formatter, which spends
// most of a frame's text time on its multi-precision conversion of doubles.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into buffer exactly as std::vsnprintf does: the same characters, cut to size - 1 and ended
// by a zero when size > 0, and the same result, the length of the whole text. Handled here: literal
// text, "%%" and the conversions d, i, f and s with the flags - and 0, a width and a precision (either
// may be *). A finite double is rounded from its exact binary value, ties to even, as printf rounds
// it. Any other format, a non-finite value and the rare field too long for the fast way are handed to
// std::vsnprintf.
int FormatText(char* buffer, size_t size, const char* format, va_list arguments);
