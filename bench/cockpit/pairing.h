// Pairing a tablet or a second screen with the cockpit served on another address than loopback. The
// terminal shows a link with a one-time code (and the link as a QR code); opening it gives that
// browser a session, an HttpOnly, SameSite=Strict cookie that lasts as its pairing does (kept in the
// DeviceStore, so across restarts of the server). Loopback is the pilot at this machine and needs none
// of it; on the other address every request needs the session, except opening the link. The codes
// pair viewers, or pilots when the server was told so (serve --pair-control).
//
// A code pairs one device, then a new code (and link) is announced for the next. Guessing is bounded
// per client address: past MaxWrongCodesPerMinute wrong codes within a minute that address gets 429
// until the minute is over, and no other address is held up by it (so the pilot can always pair, with
// the newest link). Addresses are cheap, so every MaxWrongCodesAtAll wrong codes from all of them
// together replace the code: a guess at a 50-bit code then never has more than that many tries.
#pragma once

#include "cockpit/device_store.h"
#include "cockpit/http_server.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

constexpr int MaxWrongCodesPerMinute = 5;
constexpr int MaxWrongCodesAtAll = 100;
// Client addresses whose wrong codes are remembered at once; past it the oldest are forgotten (the
// ceiling over all addresses still holds).
constexpr size_t MaxAddressesRemembered = 4096;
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

    // `announce` gets each code after the first (Code()), from Pair, on a server thread. Paired
    // devices get `role` and are kept in `devices` (not owned).
    Pairing(DeviceStore& devices, DeviceRole role, std::function<void(const std::string& code)> announce);

    // One try at pairing from a client address; `userAgent` names the device in the list of devices.
    Attempt Pair(const std::string& code, const std::string& address, const std::string& userAgent,
                 Clock::time_point now = Clock::now());
    // The role of a paired session, or nothing.
    std::optional<DeviceRole> SessionRole(const std::string& token);
    std::string Code() const;
    DeviceRole Role() const { return role_; }

private:
    // Forgets wrong codes older than a minute; true when the address may try again.
    bool MayTry(const std::string& address, Clock::time_point now);

    DeviceStore& devices_;
    DeviceRole role_;
    std::function<void(const std::string&)> announce_;
    mutable std::mutex mutex_;
    std::string code_;
    std::map<std::string, std::vector<Clock::time_point>> wrong_; // by address, in the last minute
    int wrongSinceNewCode_ = 0;
};

// The server's gate. Loopback passes as the pilot. On the other address: GET /pair?code=CODE pairs
// (303 to the page, with the session cookie); every other request needs a session (401 and a one-line
// page saying to open the pairing link); a viewer's session may send no POST but a key press (403 with
// the reason). Sets the request's role.
std::optional<HttpAnswer> PairingGate(Pairing& pairing, HttpRequest& request);

// The pairing links for devices, http://ADDRESS:PORT/pair?code=CODE: one for the address listened
// on, or for a wildcard address (0.0.0.0, ::) one for each address of this machine but loopback.
std::vector<std::string> PairingLinks(const std::string& address, int port, const std::string& code);

// The text as a QR code for a terminal: two rows of modules a line in block characters, with its
// quiet zone, drawn light on dark (ANSI colours when `colour`, else as the terminal shows text).
std::string TerminalQrCode(const std::string& text, bool colour);
