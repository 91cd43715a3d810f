// An XML plan file (GPX, FlightGear's route files) parsed with RapidXml, refused with its line when it
// is not well-formed or nested deeper than any plan, before the parser (which descends one call per
// nested element) could exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <rapidxml/rapidxml.hpp>

// Elements nested deeper than this are refused: a plan needs four.
constexpr int MaxXmlNesting = 64;

// How deep RapidXml's parse of `text` (with the flags XmlDocument parses with) nests elements, found
// by reading the text as the parser reads it: element tags with their quoted attribute values (a '>'
// or "/>" inside a value ends nothing), closing tags, and what nests nothing and is skipped whole,
// comments, CDATA sections, processing instructions and the XML declaration, DOCTYPE with its
// bracketed internal subset, other "<!" constructs. Reading stops where the parser would stop with an
// error, or at the first element nested deeper than `limit`.
struct XmlNesting {
    int deepest = 0;      // the deepest nesting reached (limit + 1 when it went past the limit)
    size_t deepestAt = 0; // the offset of the '<' of the first element that reached it
};
XmlNesting ScanXmlNesting(std::string_view text, int limit = MaxXmlNesting);

using XmlNode = rapidxml::xml_node<char>;

class XmlDocument {
public:
    // Parses a copy of text; throws PlanError "SOURCE:LINE: ..." when it is nested deeper than
    // MaxXmlNesting or is not well-formed XML.
    XmlDocument(std::string_view text, const std::string& source);
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    const XmlNode& Root() const { return document_; }
    const std::string& Source() const { return source_; }
    // The line of a node's name in the text.
    int Line(const XmlNode* node) const { return LineAt(node->name()); }
    // The line of the text's end.
    int LastLine() const { return LineAt(buffer_.data() + text_.size()); }
    [[noreturn]] void Fail(const XmlNode* node, const std::string& message) const;

private:
    int LineAt(const char* where) const;

    std::string_view text_;
    std::string source_;
    std::vector<char> buffer_;
    std::vector<size_t> newlines_; // the text's newlines, by offset: a place's line is found, not counted
    rapidxml::xml_document<char> document_;
};

// How deep elements nest below root (the document: 1 for a lone root element), walked without recursion:
// what ScanXmlNesting foretells of a text the parser accepts.
int TreeDepth(const XmlNode& root);

// An element's name without a namespace prefix ("gpx:rtept" is "rtept").
std::string_view LocalName(const XmlNode* node);

// The element children of `parent` named `name` (any name when empty), in order.
std::vector<const XmlNode*> Children(const XmlNode* parent, std::string_view name = {});

// The first element child named `name`, or null.
const XmlNode* Child(const XmlNode* parent, std::string_view name);

// An element's text (its text and CDATA, trimmed), or empty for none; XML's blanks (tab, line feed,
// carriage return) inside it are spaces, what is not ASCII is '?' (the instrument shows ASCII only).
std::string ElementText(const XmlNode* element);

// The document's first element; fails naming `what` the file should be when there is none.
const XmlNode* RootElement(const XmlDocument& xml, const char* what);
