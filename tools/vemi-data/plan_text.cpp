/*
 * Cuts the input into lines and gives the readers their common checks and error form. The lines
 * are views, not copies, so the caller's text must outlive them. They are indexed from 0 while
 * messages count from 1, so readers add one to an index before reporting it.
 */
#include "plan_text.h"

#include "text_fields.h"

#include <cctype>
#include <cmath>

// Empty lines are kept so that the numbering matches the file. A line end at the very end adds no
// further line: "A\r\nB\n" gives "A" and "B".
TextLines::TextLines(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

size_t NextLine(const TextLines& text, size_t from) {
    while (from < text.lines.size() && Trimmed(text.lines[from]).empty())
        ++from;
    return from;
}

std::string Located(const std::string& source, int line, const std::string& message) {
    return source + ":" + std::to_string(line) + ": " + message;
}

void Fail(const std::string& source, int line, const std::string& message) {
    throw PlanError(Located(source, line, message));
}

double Coordinate(std::string_view text, double limit, const char* what, const std::string& source,
                  int line) {
    const std::optional<double> value = ParseFinite(text);
    if (!value) Fail(source, line, std::string(what) + " is not a number: " + Quoted(text));
    // The limits themselves pass: 90 is a latitude, 90.5 is not.
    if (std::fabs(*value) > limit)
        Fail(source, line,
             std::string(what) + " out of -" + std::to_string(int(limit)) + ".." +
                 std::to_string(int(limit)) + ": " + Quoted(text));
    return *value;
}

std::optional<std::string> UnusableText(std::string_view ident, std::string_view name) {
    if (HasControlCharacter(ident)) return "a control character in the ident " + Quoted(ident);
    if (HasControlCharacter(name)) return "a control character in the name " + Quoted(name);
    return std::nullopt;
}

std::optional<long> FmsVersionLine(std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    // The length is checked first because the loop below reads exactly 7 characters.
    if (fields.size() != 2 || fields[1].size() != 7) return std::nullopt;
    for (size_t i = 0; i < 7; ++i)
        if (std::tolower(static_cast<unsigned char>(fields[1][i])) != "version"[i]) return std::nullopt;
    return ParseWhole(fields[0]);
}
