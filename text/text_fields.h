// Text helpers shared by the readers of outside input (navigation data, flight plans, the simulator
// link, the cockpit's requests): one way to cut a row into fields, to read a number, to trim a field,
// to tell text from control characters, to show a field in a message and to warn of a skipped row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text without blanks at either end: spaces, tabs, carriage returns (a Windows line end left in a
// row), line feeds, form feeds and vertical tabs. A view into `text`.
std::string_view Trimmed(std::string_view text);

// The field as a message shows it: in double quotes, at most `shown` characters of it followed by "..."
// when it is longer, every control character as '?' (so a message is one line on any terminal).
std::string Quoted(std::string_view field, std::size_t shown = 60);

// Splits off the next field of `rest`: fields are separated by spaces and tabs. Empty when none is
// left; `rest` then is empty too, else it starts right after the field.
std::string_view NextField(std::string_view& rest);

// Every field of a line (NextField's fields, in order).
std::vector<std::string_view> SplitFields(std::string_view line);

// A finite decimal number filling the whole field ("+" before it allowed), or none: no blanks, no
// infinity, no NaN.
std::optional<double> ParseFinite(std::string_view field);

// A whole decimal number filling the whole field, or none.
std::optional<long> ParseWhole(std::string_view field);

// True when text holds a control character (below 0x20, or DEL), a tab or a zero byte among them:
// such text is no ident or name (a zero byte would cut the host's ident field short).
bool HasControlCharacter(std::string_view text);

// A name as read from a file whose fields are separated by blanks: each tab inside it a space.
std::string TabsAsSpaces(std::string_view name);

// The one form of the warning for a row a reader skips: "FILE:LINE: warning: row skipped: REASON".
std::string SkippedRowWarning(std::string_view file, long line, std::string_view reason);
