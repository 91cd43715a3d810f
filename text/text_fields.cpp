#include "text_fields.h"

namespace {
constexpr std::string_view Blanks = " \t\r\n\f\v";
}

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
