#include "situation_file.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// Printable ASCII without the tag characters, blanks at the ends dropped, at most `limit` characters.
std::string CleanText(const std::string& text, size_t limit) {
    std::string clean;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '<' && c != '>') clean += c;
    }
    const size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1).substr(0, limit);
    // The instrument reads a name from its first ASCII letter or digit: one without any would be empty.
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    return std::any_of(clean.begin(), clean.end(), alphanumeric) ? clean : "";
}

void AppendNumber(std::string& text, double value, int decimals) {
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    text.append(buffer, result.ptr);
}

const char* BlockType(WaypointKind kind) {
    switch (kind) {
    case WaypointKind::Airport:
        return "sarw";
    case WaypointKind::Navaid:
        return "snav";
    case WaypointKind::Fix:
        return "wywy";
    case WaypointKind::User:
        return "usrw";
    }
    return "usrw";
}

} // namespace

std::string FormatSituationFile(const std::vector<PlanPoint>& plan, const SituationForm& form) {
    std::string text = "; flight plan written by " + form.writer + "\n";
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlanPoint& point = plan[i];
        if (!point.positioned) throw std::logic_error("waypoint " + point.ident + " has no position");
        const std::string fallback = "WPT" + std::to_string(i + 1);
        std::string ident = CleanText(point.ident, 31);
        if (ident.empty()) ident = fallback;
        text += "<wpnt>\n";
        text += BlockType(point.kind);
        text += "\n<llps>\n";
        AppendNumber(text, point.latitudeDeg * 3600, 3);
        text += ',';
        double longitude = point.longitudeDeg * 3600;
        if (!form.signedLongitudes && longitude < 0) longitude += 1296000.0;
        AppendNumber(text, longitude, 3);
        text += ',';
        AppendNumber(text, point.altitudeFt, 0);
        text += "\n<name>\n";
        if (point.kind == WaypointKind::Airport) {
            const std::string name = CleanText(point.name, 255);
            text += name.empty() ? ident : name;
            text += "\n<dbky>\n";
            text += CleanText(ident, 23);
        } else {
            text += ident;
        }
        text += "\n<endo>\n";
    }
    return text;
}
