// Copying text into the fixed-size text fields of records: always bounded, always terminated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

// The length of the text held in a fixed field: up to its first NUL, or the whole field when it holds
// none. Never reads beyond the field.
template <size_t N> size_t FieldLength(const char (&field)[N]) {
    return size_t(std::find(field, field + N, '\0') - field);
}

// Copies the first length bytes of text into field, cut to N - 1 bytes, and terminates it.
template <size_t N> void CopyText(char (&field)[N], const char* text, size_t length) {
    length = std::min(length, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// Copies a NUL-terminated text into field, cut to N - 1 bytes, and terminates it.
template <size_t N> void CopyText(char (&field)[N], const char* text) {
    CopyText(field, text, std::strlen(text));
}
