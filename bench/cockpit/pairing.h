// Pairing a tablet or a second screen with the cockpit served on another address than loopback. The
// terminal shows a link with a one-time code (and the link as a QR code); opening it gives that
// browser a session, an HttpOnly, SameSite=Strict cookie that holds until the server stops. Loopback
// is the pilot at this machine and needs none of it; on the other address every request needs the
// session, except opening the link.
//
// A code pairs one device, then a new code (and link) is announced for the next. Guessing is bounded:
// past MaxWrongCodesPerMinute wrong codes within a minute every attempt gets 429 until the minute is
// over, and the code is replaced.
#pragma once

#include "cockpit/http_server.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr int MaxWrongCodesPerMinute = 5;
constexpr const char* SessionCookie = "vemi_session";
constexpr const char* PairingPath = "/pair"; // ?code=CODE

class Pairing {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Paired, WrongCode, TooManyTries };
    struct Attempt {
        Outcome outcome;
        std::string session; // the new session's token, when paired
    };

    // `announce` gets each code after the first (Code()), from Pair, on a server thread.
    explicit Pairing(std::function<void(const std::string& code)> announce);

    Attempt Pair(const std::string& code, Clock::time_point now = Clock::now());
    bool IsSession(const std::string& token) const;
    std::string Code() const;

private:
    std::function<void(const std::string&)> announce_;
    mutable std::mutex mutex_;
    std::string code_;
    std::vector<Clock::time_point> wrong_; // wrong codes of the last minute
    std::set<std::string> sessions_;
};

// The server's gate: requests on loopback pass; on the other address, GET /pair?code=CODE pairs (303
// to the page, with the session cookie), and every other request needs a session (401 and a
// one-line page saying to open the pairing link).
std::optional<HttpAnswer> PairingGate(Pairing& pairing, const HttpRequest& request);

// The pairing links for devices, http://ADDRESS:PORT/pair?code=CODE: one for the address listened
// on, or for a wildcard address (0.0.0.0, ::) one for each address of this machine but loopback.
std::vector<std::string> PairingLinks(const std::string& address, int port, const std::string& code);

// The text as a QR code for a terminal: two rows of modules a line in block characters, with its
// quiet zone, drawn light on dark (ANSI colours when `colour`, else as the terminal shows text).
std::string TerminalQrCode(const std::string& text, bool colour);
