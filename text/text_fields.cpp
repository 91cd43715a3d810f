#include "text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
constexpr std::string_view Blanks = " \t\r\n\f\v";
constexpr std::string_view FieldSeparators = " \t";
} // namespace

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

std::string Quoted(std::string_view field, std::size_t shown) {
    std::string text(field.substr(0, shown));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "\"" + text + (field.size() > shown ? "...\"" : "\"");
}

std::string_view NextField(std::string_view& rest) {
    const size_t start = rest.find_first_not_of(FieldSeparators);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(FieldSeparators), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::string_view field = NextField(line); !field.empty(); field = NextField(line))
        fields.push_back(field);
    return fields;
}

std::optional<double> ParseFinite(std::string_view field) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long> ParseWhole(std::string_view field) {
    long value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string TabsAsSpaces(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::string SkippedRowWarning(std::string_view file, long line, std::string_view reason) {
    return std::string(file) + ":" + std::to_string(line) + ": warning: row skipped: " + std::string(reason);
}
