// Text helpers shared by the readers of outside input (navigation data, flight plans, the simulator
// link, the cockpit's requests): one way to trim a field and one way to show it in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text without blanks at either end: spaces, tabs, carriage returns (a Windows line end left in a
// row), line feeds, form feeds and vertical tabs. A view into `text`.
std::string_view Trimmed(std::string_view text);

// The field as a message shows it: in double quotes, at most `shown` characters of it followed by "..."
// when it is longer, every control character as '?' (so a message is one line on any terminal).
std::string Quoted(std::string_view field, std::size_t shown = 60);
