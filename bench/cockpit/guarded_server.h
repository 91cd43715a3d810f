// The cockpit's HTTP server: cpp-httplib's request parsing and routing behind guards that every
// request passes before a route sees it, so that only this machine's own page can drive the cockpit
// and no client can exhaust it.
//
// - Origin: the Host header must be 127.0.0.1, localhost or [::1] with the port served (421
//   otherwise: a page on another name that resolves here, DNS rebinding, is not our origin); an
//   Origin header, when sent, must be one of those origins (403).
// - Bodies: a POST must be application/json (415), so that no page elsewhere can send it without
//   the browser asking first; no Content-Encoding is accepted (415: the library would inflate it
//   without a limit). The request line and headers may take MaxRequestHeaderBytes, the body MaxRequestBody
//   bytes as sent, with or without a length, chunked or not: reading stops there and the answer is
//   413 (431 for the headers).
// - Waiting: a request must arrive whole within RequestSeconds; an idle connection is kept for
//   KeepAliveSeconds at most, and gives its worker up when another connection waits and no worker is free.
//   A connection the library cannot watch (a socket number of FD_SETSIZE or more) gets 503.
// Every error answer is {"error": message} and ends its connection (a body may be left unread).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

// Largest request line and headers (bytes).
constexpr size_t MaxRequestHeaderBytes = 16 * 1024;
// Time for a whole request to arrive, and for an idle connection to send its next one.
constexpr int RequestSeconds = 5;
constexpr int KeepAliveSeconds = 2;
// Requests one connection may make before it is closed.
constexpr size_t RequestsPerConnection = 1000;

// Why a request is refused on its headers alone.
struct RequestRefusal {
    int status;
    std::string message;
};

// The origin and body checks above for a request to the cockpit served on `port`; nothing when it
// may go on.
std::optional<RequestRefusal> CheckRequestHeaders(const httplib::Request& request, int port);

class WorkerPool;

class GuardedServer : public httplib::Server {
public:
    // `workers` threads serve connections, each one connection at a time.
    explicit GuardedServer(size_t workers);

    // Binds 127.0.0.1:port (0: a free port chosen by the system) and returns the port; throws
    // std::runtime_error when it cannot (the port is taken).
    int Bind(int port);

    // Ends the connection once this answer is written (for an answer given before its request's body
    // was read). Only from a handler, on the thread serving the request.
    static void CloseAfterAnswer(httplib::Response& response);

private:
    bool process_and_close_socket(socket_t sock) override;
    void ServeConnection(int socket);

    int port_ = 0;
    WorkerPool* pool_ = nullptr; // made by the library when it starts listening, owned by it
};
