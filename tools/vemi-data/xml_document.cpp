#include "xml_document.h"

#include "plan_text.h"
#include "text_fields.h"

#include <algorithm>

namespace {

// The reading of ScanXmlNesting, one step for each construct, as RapidXml's parse functions read them
// (rapidxml.hpp: parse, parse_node, parse_element, parse_node_attributes, parse_node_contents,
// parse_comment, parse_cdata, parse_pi, parse_xml_declaration, parse_doctype). Each step gives false
// where the parser would stop with an error.
class NestingScanner {
public:
    explicit NestingScanner(std::string_view text) : text_(text.substr(0, text.find('\0'))) {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3; // the parser skips a byte-order mark
    }

    XmlNesting Scan(int limit) {
        XmlNesting nesting;
        std::vector<std::string_view> open; // the names of the elements open at at_
        while (NextTag(!open.empty())) {
            const size_t tag = at_++; // at '<', then past it
            if (!open.empty() && At(at_) == '/') {
                if (!CloseTag(open.back())) break;
                open.pop_back();
            } else if (At(at_) == '?' || At(at_) == '!') {
                if (!SkipUnnested()) break;
            } else {
                std::string_view name;
                bool empty = false;
                if (!StartTag(name, empty)) break;
                const int depth = int(open.size()) + 1;
                if (depth > nesting.deepest) nesting = {depth, tag};
                if (depth > limit) break;
                if (!empty) open.push_back(name);
            }
        }
        return nesting;
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // An element name: anything but blanks, '/', '>', '?' and the end (the parser's node_name_pred).
    static bool IsNameChar(char c) { return c != '\0' && !IsBlank(c) && c != '/' && c != '>' && c != '?'; }
    // An attribute name: neither '<', '=' nor '!' either (attribute_name_pred).
    static bool IsAttributeNameChar(char c) { return IsNameChar(c) && c != '<' && c != '=' && c != '!'; }

    char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    bool StartsAt(size_t i, std::string_view s) const {
        return i <= text_.size() && text_.substr(i).starts_with(s);
    }
    void SkipBlanks() {
        while (IsBlank(At(at_)))
            ++at_;
    }
    std::string_view Name() {
        const size_t start = at_;
        while (IsNameChar(At(at_)))
            ++at_;
        return text_.substr(start, at_ - start);
    }
    bool SkipPast(std::string_view end) {
        const size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // To the next '<': outside the root only blanks may come before it; inside an element, data,
    // which runs to the next '<' (a character reference never reaches past one).
    bool NextTag(bool inElement) {
        if (inElement) {
            at_ = text_.find('<', at_);
            return at_ != std::string_view::npos;
        }
        SkipBlanks();
        return At(at_) == '<';
    }

    // "</NAME>", past the "<": the name must be the open element's.
    bool CloseTag(std::string_view openName) {
        ++at_;
        if (Name() != openName) return false;
        SkipBlanks();
        return At(at_++) == '>';
    }

    // An element's start tag past the '<': its name, its attributes with their quoted values, then '>'
    // or "/>" (empty).
    bool StartTag(std::string_view& name, bool& empty) {
        name = Name();
        if (name.empty()) return false;
        SkipBlanks();
        while (IsAttributeNameChar(At(at_))) {
            while (IsAttributeNameChar(At(at_)))
                ++at_;
            SkipBlanks();
            if (At(at_++) != '=') return false;
            SkipBlanks();
            const char quote = At(at_++);
            if (quote != '"' && quote != '\'') return false;
            if (!SkipPast(std::string_view(&quote, 1))) return false;
            SkipBlanks();
        }
        empty = At(at_) == '/';
        if (empty) ++at_;
        return At(at_++) == '>';
    }

    // What begins "<?" or "<!", past the '<': nothing in it nests.
    bool SkipUnnested() {
        if (At(at_) == '?') {
            ++at_;
            const bool declaration = (At(at_) | 0x20) == 'x' && (At(at_ + 1) | 0x20) == 'm' &&
                                     (At(at_ + 2) | 0x20) == 'l' && IsBlank(At(at_ + 3));
            if (declaration) at_ += 4;
            return SkipPast("?>");
        }
        if (StartsAt(at_, "!--")) {
            at_ += 3;
            return SkipPast("-->");
        }
        if (StartsAt(at_, "![CDATA[")) {
            at_ += 8;
            return SkipPast("]]>");
        }
        if (StartsAt(at_, "!DOCTYPE") && IsBlank(At(at_ + 8))) {
            at_ += 9;
            return SkipDoctype();
        }
        ++at_; // any other "<!": to the next '>'
        return SkipPast(">");
    }

    // A DOCTYPE's rest to its '>', with a '>' inside its bracketed (and nested) internal subset.
    bool SkipDoctype() {
        while (At(at_) != '>') {
            if (At(at_) == '\0') return false;
            if (At(at_++) != '[') continue;
            for (int brackets = 1; brackets > 0; ++at_) {
                const char c = At(at_);
                if (c == '\0') return false;
                brackets += c == '[' ? 1 : c == ']' ? -1 : 0;
            }
        }
        ++at_;
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

} // namespace

XmlNesting ScanXmlNesting(std::string_view text, int limit) {
    return NestingScanner(text).Scan(limit);
}

XmlDocument::XmlDocument(std::string_view text, const std::string& source)
    : text_(text), source_(source), buffer_(text.begin(), text.end()) {
    buffer_.push_back('\0');
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        newlines_.push_back(at);
    const XmlNesting nesting = ScanXmlNesting(text);
    if (nesting.deepest > MaxXmlNesting)
        ::Fail(source_, LineAt(buffer_.data() + nesting.deepestAt),
               "elements nested deeper than " + std::to_string(MaxXmlNesting));
    try {
        document_.parse<rapidxml::parse_validate_closing_tags>(buffer_.data());
    } catch (const rapidxml::parse_error& error) {
        ::Fail(source_, LineAt(error.where<char>()), std::string("not well-formed XML: ") + error.what());
    }
}

// The line of a place in the parsed copy: the original's newlines before it, which the parser does not
// move. Looked up rather than counted from the start, so that a plan of many waypoints is not read in
// time growing with their square.
int XmlDocument::LineAt(const char* where) const {
    const size_t offset = std::min(size_t(std::max<std::ptrdiff_t>(0, where - buffer_.data())), text_.size());
    return 1 + int(std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin());
}

void XmlDocument::Fail(const XmlNode* node, const std::string& message) const {
    ::Fail(source_, Line(node), message);
}

int TreeDepth(const XmlNode& root) {
    int deepest = 0;
    std::vector<std::pair<const XmlNode*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        for (const XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
            if (child->type() == rapidxml::node_element) {
                deepest = std::max(deepest, depth + 1);
                pending.emplace_back(child, depth + 1);
            }
    }
    return deepest;
}

std::string_view LocalName(const XmlNode* node) {
    const std::string_view name(node->name(), node->name_size());
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::vector<const XmlNode*> Children(const XmlNode* parent, std::string_view name) {
    std::vector<const XmlNode*> found;
    for (const XmlNode* child = parent->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && (name.empty() || LocalName(child) == name))
            found.push_back(child);
    return found;
}

const XmlNode* Child(const XmlNode* parent, std::string_view name) {
    const std::vector<const XmlNode*> found = Children(parent, name);
    return found.empty() ? nullptr : found.front();
}

std::string ElementText(const XmlNode* element) {
    std::string text;
    if (element == nullptr) return text;
    for (const XmlNode* child = element->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
            text.append(child->value(), child->value_size());
    std::string ascii;
    for (const char c : Trimmed(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue; // one '?' for a whole UTF-8 sequence
        ascii += byte >= 0x80 ? '?' : c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    return ascii;
}

const XmlNode* RootElement(const XmlDocument& xml, const char* what) {
    const std::vector<const XmlNode*> roots = Children(&xml.Root());
    if (roots.empty()) Fail(xml.Source(), 1, std::string("not a ") + what + " file: no element");
    return roots.front();
}
