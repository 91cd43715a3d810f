/*
 * Decides from a request's method and headers alone whether it may go on. CheckRequestHeaders
 * compares Host and Origin with the list of names its caller passes, which HostNames and
 * LoopbackHosts build in lower case, then looks at how the body is encoded and typed. The first
 * check that fails gives the refusal, and nothing is kept between requests.
 */
#include "cockpit/request_guard.h"

#include "text_fields.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string RequestHead::Header(const std::string& name) const {
    for (const auto& [field, value] : headers)
        if (SameName(field, name)) return value;
    return "";
}

// Header gives "" both for a missing header and for an empty one; the count tells them apart and
// shows repeats.
size_t RequestHead::HeaderCount(const std::string& name) const {
    return size_t(std::count_if(headers.begin(), headers.end(),
                                [&](const auto& header) { return SameName(header.first, name); }));
}

std::vector<std::string> HostNames(const std::string& name, int port) {
    std::vector<std::string> names = {name + ":" + std::to_string(port)};
    if (port == 80) names.push_back(name);
    return names;
}

std::vector<std::string> LoopbackHosts(int port) {
    std::vector<std::string> names;
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
        for (std::string& host : HostNames(name, port))
            names.push_back(std::move(host));
    return names;
}

std::optional<RequestRefusal> CheckRequestHeaders(const RequestHead& request,
                                                  const std::vector<std::string>& hosts) {
    auto isOurs = [&](const std::string& host) {
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    };
    const std::string ours = hosts.empty() ? "" : hosts.front();

    const std::string host = Lowercase(request.Header("Host"));
    // The whole value is compared, port included. A repeated Host is refused even when its first
    // value is ours, since readers could differ on which one counts.
    if (request.HeaderCount("Host") != 1 || !isOurs(host))
        return RequestRefusal{421,
                              "Host " + Quoted(host, 80) + " is not this cockpit: open http://" + ours + "/"};
    if (request.HeaderCount("Origin") > 0) {
        const std::string origin = Lowercase(request.Header("Origin"));
        if (request.HeaderCount("Origin") != 1 || origin.rfind("http://", 0) != 0 ||
            !isOurs(origin.substr(7)))
            return RequestRefusal{403, "requests from " + Quoted(origin, 80) +
                                           " are not accepted; only this cockpit's own page may send them"};
    }
    if (request.HeaderCount("Content-Encoding") > 0)
        return RequestRefusal{415, "Content-Encoding " + Quoted(request.Header("Content-Encoding"), 80) +
                                       " not accepted: send the body uncompressed"};
    const bool chunked = request.HeaderCount("Transfer-Encoding") > 0;
    // Only the single word passes: "gzip, chunked" gets 501.
    if (chunked && (request.HeaderCount("Transfer-Encoding") != 1 ||
                    Lowercase(request.Header("Transfer-Encoding")) != "chunked"))
        return RequestRefusal{501, "Transfer-Encoding " + Quoted(request.Header("Transfer-Encoding"), 80) +
                                       " not supported"};
    // "Content-Length: 0" counts as no body, so a GET that sends it needs no Content-Type.
    const bool hasBody =
        chunked || (request.HeaderCount("Content-Length") > 0 && request.Header("Content-Length") != "0");
    if (request.method == "POST" || hasBody) {
        std::string type = request.Header("Content-Type");
        // "Application/JSON ; charset=utf-8" is cut to "application/json " and then trimmed to
        // match. For a missing type find_last_not_of gives npos, npos + 1 is 0, and the type stays
        // empty and is refused.
        type = Lowercase(type.substr(0, type.find(';')));
        type.erase(type.find_last_not_of(" \t") + 1);
        if (type != "application/json")
            return RequestRefusal{415, "Content-Type " + Quoted(request.Header("Content-Type"), 80) +
                                           ": the body must be application/json"};
    }
    return std::nullopt;
}
