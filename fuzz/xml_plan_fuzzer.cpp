// Any bytes as an XML plan file (GPX or a FlightGear route): vemi-data's readers must refuse the file or
// read it within a small stack, and the nesting guard must read the text as RapidXml does: wherever the
// parser accepts a file, the deepest element it built is as deep as the guard found.
#include "plan_input.h"
#include "xml_document.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

namespace {

// Far less than a program's stack: the elements the guard lets through must fit, a file nested a few
// thousand deep (what a fuzzed input can be) must not.
constexpr size_t StackBytes = 256 * 1024;

void* ReadOnSmallStack(void* argument) {
    const std::string_view text = *static_cast<const std::string_view*>(argument);
    try {
        ReadPlan(text, "fuzz");
    } catch (const PlanError&) {
    }
    const XmlNesting nesting = ScanXmlNesting(text, INT_MAX);
    if (nesting.deepest > MaxXmlNesting || text.find('\0') != std::string_view::npos) return nullptr;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        return nullptr;
    }
    if (TreeDepth(document) != nesting.deepest) std::abort();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ReadOnSmallStack, &text) != 0) std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return 0;
}
