// The cockpit's HTTP/1.1 server, on Boost.Beast over Boost.Asio: a few threads serve every connection
// without blocking, so a request that waits (for the next frame) holds no thread, only its
// connection. Everything a client could make it hold is bounded here, before a handler sees a
// request:
//
// - The request line and headers: MaxRequestHeaderBytes (431). Then, before any body is read,
//   CheckRequestHeaders (request_guard.h) against the names the connection's listener answers to, and
//   the gate (pairing, say). The body: MaxRequestBody bytes as sent, with a length or chunked (413;
//   reading stops there).
// - Time: a whole request within RequestSeconds of its first byte; an idle connection is closed after
//   KeepAliveSeconds; an answer must be taken within RequestSeconds.
// - Connections: loopback and the devices' addresses each have their own cap (MaxConnections, or
//   fewer when the process may not open that many files; MaxDeviceConnections), so that devices on
//   the network cannot take the pilot's; past it a new connection is answered 503 at once and
//   closed, never queued.
// - Faults: an exception from the gate or the handler is answered 500; it never ends the process.
// Every refusal is {"error": message} and ends its connection (its body may be left unread); the
// client is given 200 ms to read the answer.
#pragma once

#include "cockpit/request_guard.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Connections served at once on loopback; past this (or the file limit) new ones get 503 at once.
constexpr size_t MaxConnections = 10000;
// The same for the addresses devices use (a few tablets), counted apart.
constexpr size_t MaxDeviceConnections = 1000;

// Who a connection came to: loopback, or an address that only paired devices may use.
struct Listener {
    bool loopback = true;
    std::vector<std::string> hosts; // the Host values accepted, lower case (HostNames)
};

struct HttpRequest : RequestHead {
    std::string target; // as sent: path and query
    std::string path;   // before '?'
    std::string query;  // after '?', or ""
    std::string body;
    Listener listener;
    std::string peer; // the client's address ("192.0.2.7", "2001:db8::7")
    std::string role; // what the gate let it do: "pilot" or "viewer"

    // A query parameter's value as sent (no decoding), or nothing.
    std::optional<std::string> Param(const std::string& name) const;
    // A cookie's value, or "".
    std::string Cookie(const std::string& name) const;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::shared_ptr<const std::string> body; // shared: many waiting requests get the same frame
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false; // end the connection after it (its body may be unread)
};
HttpAnswer TextAnswer(int status, std::string body, std::string contentType);
// {"error": message}
HttpAnswer ErrorAnswer(int status, const std::string& message);

// 0.0.0.0 or :: (any form): listening there takes every address of the machine, loopback too.
bool IsWildcardAddress(const std::string& address);

// Answers one request, once, from any thread, now or later.
using Reply = std::function<void(HttpAnswer)>;
// Serves a request whose headers and body have passed the checks. Throws nothing.
using Handler = std::function<void(const HttpRequest&, Reply)>;
// Runs after CheckRequestHeaders and before the body is read: an answer ends the request there. It may
// note what it found in the request (its role).
using Gate = std::function<std::optional<HttpAnswer>(HttpRequest&)>;

class HttpServer {
public:
    HttpServer(Handler handler, Gate gate);
    ~HttpServer(); // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (port 0: a free one chosen by the system) and returns the port. On
    // 127.0.0.1 the listener answers to the loopback names; on any other address it needs the gate's
    // leave (`loopback` false), and on a wildcard address (0.0.0.0, ::) each connection is judged by
    // the address it came to. Throws std::runtime_error when it cannot (the port is taken).
    int Listen(const std::string& address, int port);
    // Serves on `threads` threads until Stop; returns at once. Raises the process's limit of open
    // files (setrlimit) towards the cap first.
    void Start(int threads);
    void Stop();

    // The connections that may be open at once on loopback, and from devices (after Start).
    size_t ConnectionCap() const;
    size_t DeviceConnectionCap() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
