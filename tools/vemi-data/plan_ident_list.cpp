// A plain list of idents: separated by blanks, commas or line ends; '#' starts a comment.
#include "plan_text.h"
#include "text_fields.h"

#include <algorithm>
#include <cctype>

std::vector<PlanPoint> ReadIdentList(const TextLines& text, const std::string& source,
                                     PlanWarnings& warnings) {
    std::vector<PlanPoint> points;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        // Without a '#', find gives npos and substr takes the whole line. The line is copied
        // because the commas are overwritten, and the fields below are views into that copy, so an
        // ident must become its own string before the next line.
        std::string line(text.lines[i].substr(0, text.lines[i].find('#')));
        std::replace(line.begin(), line.end(), ',', ' ');
        for (const std::string_view field : SplitFields(line)) {
            // This must come before the letter check: a control character costs just its own
            // ident, while any other bad character ends the reading with an error.
            if (const std::optional<std::string> reason = UnusableText(field, {})) {
                warnings.push_back(SkippedRowWarning(source, long(i) + 1, *reason));
                continue;
            }
            const bool valid = field.size() <= 8 && std::all_of(field.begin(), field.end(), [](char c) {
                                   return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                               });
            if (!valid)
                Fail(source, int(i) + 1, "not an ident (letters and digits, at most 8): " + Quoted(field));
            PlanPoint point;
            point.ident = std::string(field);
            std::transform(point.ident.begin(), point.ident.end(), point.ident.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            // ResolveIdents looks up just the points marked this way; left positioned, the ident
            // would keep coordinates that no input gave.
            point.positioned = false;
            point.sourceLine = int(i) + 1;
            points.push_back(point);
        }
    }
    // A list whose idents were all skipped ends here too.
    if (points.empty()) Fail(source, 1, "no idents");
    return points;
}
