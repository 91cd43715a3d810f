// The checks every request to the cockpit passes on its request line and headers alone, before any
// body is read, so that only the cockpit's own page can drive it:
//
// - Host must be one of the names the connection's listener serves (on 127.0.0.1: 127.0.0.1, localhost
//   or [::1] with the port served; on a second address: that address and port); 421 otherwise: a page
//   on another name that resolves here (DNS rebinding) is not our origin. An Origin header, when
//   sent, must be http:// and one of those names (403).
// - A POST, or any request with a body, must be application/json (415), so that no page elsewhere can
//   send it without the browser asking first; no Content-Encoding is accepted (415: bodies are never
//   inflated); Transfer-Encoding only chunked (501).
// No library types: the server fills a RequestHead, and so can a fuzzer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Largest request line and headers together (bytes); more gets 431.
constexpr size_t MaxRequestHeaderBytes = 16 * 1024;
// Time for a whole request to arrive from its first byte, and for an idle connection to send the
// first byte of its next one (seconds).
constexpr int RequestSeconds = 5;
constexpr int KeepAliveSeconds = 2;
// Requests one connection may make before it is closed.
constexpr size_t RequestsPerConnection = 1000;

// A request's method and header lines as received (names in any case, in order, repeats kept).
struct RequestHead {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of the named header (any case), or "".
    std::string Header(const std::string& name) const;
    size_t HeaderCount(const std::string& name) const;
};

// Why a request is refused on its headers alone.
struct RequestRefusal {
    int status;
    std::string message;
};

// The Host values that name `name` (lower case) at `port`: "name:port", and also "name" alone on port
// 80 (browsers leave the default port out of Host and Origin). The first is the one named in messages.
std::vector<std::string> HostNames(const std::string& name, int port);
// The names a listener on loopback answers to: 127.0.0.1, localhost and [::1] at the port.
std::vector<std::string> LoopbackHosts(int port);

// The checks above; nothing when the request may go on.
std::optional<RequestRefusal> CheckRequestHeaders(const RequestHead& request,
                                                  const std::vector<std::string>& hosts);

std::string Lowercase(std::string text);
