/*
 * Lets a device on the network trade a one-time code for a session, and draws the link that
 * carries the code. A request enters at PairingGate, which passes loopback through, looks up the
 * session cookie and hands an opened link to Pair. Pair checks the code, replaces it and stores
 * the new session in the DeviceStore; the token goes back as the cookie that later requests are
 * judged by. The current code and the counts of wrong tries are shared by the server's threads
 * under one mutex. PairingLinks and TerminalQrCode touch none of that state.
 */
#include "cockpit/pairing.h"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

// Letters and digits that cannot be mistaken for each other when read off a screen.
constexpr char CodeAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr size_t CodeLength = 10; // 50 bits

// Each random byte picks one of 32 characters. 256 is a multiple of 32, so the remainder favours
// none of them; an alphabet of another size could.
std::string NewCode() {
    std::array<unsigned char, CodeLength> bytes{};
    RandomBytes(bytes.data(), bytes.size());
    std::string code;
    for (const unsigned char byte : bytes)
        code += CodeAlphabet[byte % 32];
    return code;
}

std::string NewSession() {
    return RandomHex(32);
}

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // The length is not hidden, and need not be: a code has CodeLength characters whatever its
    // value.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// `line` goes into the page as HTML, unescaped (PairedAnswer passes a link), so give it fixed text
// and nothing from the request.
HttpAnswer Page(int status, const std::string& line) {
    return TextAnswer(status, "<!DOCTYPE html><title>VEMI 415 cockpit</title><p>" + line + "</p>\n",
                      "text/html; charset=utf-8");
}

} // namespace

Pairing::Pairing(DeviceStore& devices, DeviceRole role, std::function<void(const std::string&)> announce)
    : devices_(devices), role_(role), announce_(std::move(announce)), code_(NewCode()) {}

// Call with mutex_ held: it changes wrong_. It prunes the records of each address, not just the
// one asking, so that addresses that never return are dropped too.
bool Pairing::MayTry(const std::string& address, Clock::time_point now) {
    for (auto entry = wrong_.begin(); entry != wrong_.end();) {
        std::erase_if(entry->second,
                      [&](Clock::time_point when) { return now - when >= std::chrono::minutes(1); });
        entry = entry->second.empty() ? wrong_.erase(entry) : std::next(entry);
    }
    // Goes by the latest wrong code of each address. back() needs a non-empty list, which the loop
    // above ensures by erasing emptied entries.
    while (wrong_.size() > MaxAddressesRemembered)
        wrong_.erase(std::min_element(wrong_.begin(), wrong_.end(), [](const auto& a, const auto& b) {
            return a.second.back() < b.second.back();
        }));
    // find, not [], so that asking leaves no empty entry behind.
    const auto entry = wrong_.find(address);
    return entry == wrong_.end() || entry->second.size() < size_t(MaxWrongCodesPerMinute);
}

Pairing::Attempt Pairing::Pair(const std::string& code, const std::string& address,
                               const std::string& userAgent, Clock::time_point now) {
    std::string announced;
    bool paired = false;
    {
        std::lock_guard lock(mutex_);
        // Comes before the comparison, so an address with 5 wrong codes in the last minute is
        // refused even with the right one. The refused try is not recorded and does not lengthen
        // the wait.
        if (!MayTry(address, now)) return {Outcome::TooManyTries, ""};
        paired = SameSecret(code, code_);
        if (!paired) {
            wrong_[address].push_back(now);
            // The 99th wrong code since the last replacement returns here; the 100th falls through
            // and has the code replaced, though it is still answered as wrong.
            if (++wrongSinceNewCode_ < MaxWrongCodesAtAll) return {Outcome::WrongCode, ""};
        }
        // Reached by a right code or by the 100th wrong one. Replacing the code under the same
        // lock as the comparison is what makes it pair one device: of two that send it at once,
        // the second is compared with the new code.
        wrongSinceNewCode_ = 0;
        code_ = announced = NewCode();
    }
    // Called after the lock is released, so the callback may itself call Code(); under the lock
    // that would deadlock.
    announce_(announced);
    if (!paired) return {Outcome::WrongCode, ""};
    const std::string session = NewSession();
    devices_.Add(session, userAgent, role_, UnixNow());
    return {Outcome::Paired, session};
}

std::optional<DeviceRole> Pairing::SessionRole(const std::string& token) {
    return devices_.Find(token, UnixNow());
}

std::string Pairing::Code() const {
    // Pair may replace code_ on another thread, so the copy is made under the lock.
    std::lock_guard lock(mutex_);
    return code_;
}

namespace {

// The redirect takes the browser off the pairing link, so reloading the page does not send a used
// code again.
HttpAnswer PairedAnswer() {
    HttpAnswer answer = Page(303, "Paired: <a href=\"/\">open the cockpit</a>.");
    answer.headers.emplace_back("Location", "/");
    return answer;
}

// The answer to a pairing link: the page with a new session, or why not.
HttpAnswer PairingAnswer(Pairing& pairing, const HttpRequest& request) {
    // A link without a code gives "", which SameSecret refuses by its length and Pair counts as a
    // wrong try.
    const Pairing::Attempt attempt =
        pairing.Pair(request.Param("code").value_or(""), request.peer, request.Header("User-Agent"));
    switch (attempt.outcome) {
    case Pairing::Outcome::Paired: {
        HttpAnswer answer = PairedAnswer();
        answer.headers.emplace_back("Set-Cookie",
                                    std::string(SessionCookie) + "=" + attempt.session +
                                        "; Path=/; Max-Age=" + std::to_string(PairingLifetimeSeconds) +
                                        "; HttpOnly; SameSite=Strict");
        return answer;
    }
    case Pairing::Outcome::WrongCode:
        break;
    case Pairing::Outcome::TooManyTries: {
        HttpAnswer busy = Page(429, "Too many wrong pairing codes from this device: wait a minute, then open "
                                    "the newest pairing link that vemi-bench serve shows.");
        // 60 seconds is the longest wait possible: a wrong code stops counting once it is a minute
        // old.
        busy.headers.emplace_back("Retry-After", "60");
        return busy;
    }
    }
    return Page(401, "This pairing code is not valid (each code pairs one device): open the newest "
                     "pairing link that vemi-bench serve shows.");
}

// What a viewer may send besides reading: key presses on the instrument. Everything else that
// changes the flight is the pilot's, also what is added later.
bool ViewerMay(const HttpRequest& request) {
    return request.method == "GET" || request.method == "HEAD" ||
           (request.method == "POST" && request.path == "/api/click");
}

} // namespace

std::optional<HttpAnswer> PairingGate(Pairing& pairing, HttpRequest& request) {
    request.role = RoleName(DeviceRole::Pilot);
    if (request.listener.loopback) return std::nullopt;
    const std::optional<DeviceRole> role = pairing.SessionRole(request.Cookie(SessionCookie));
    // Must come before the check for a session, which a new device does not have yet. A device
    // already paired is just sent on to the cockpit, without spending the code meant for the next
    // one.
    if (request.method == "GET" && request.path == PairingPath)
        return role ? PairedAnswer() : PairingAnswer(pairing, request);
    if (!role)
        return Page(401, "This device is not paired with the cockpit: open the pairing link that vemi-bench "
                         "serve shows (or scan its QR code).");
    request.role = RoleName(*role);
    if (*role == DeviceRole::Viewer && !ViewerMay(request))
        return ErrorAnswer(403,
                           "this device is paired as a viewer: it may press the instrument's keys; the "
                           "flight's controls are the pilot's (pair with serve --pair-control for them)");
    return std::nullopt;
}

std::vector<std::string> PairingLinks(const std::string& address, int port, const std::string& code) {
    const std::string tail = ":" + std::to_string(port) + PairingPath + "?code=" + code;
    const bool v6 = address.find(':') != std::string::npos;
    if (address != "0.0.0.0" && address != "::")
        return {"http://" + (v6 ? "[" + address + "]" : address) + tail};
    std::vector<std::string> links;
    ifaddrs* interfaces = nullptr;
    // A failure gives an empty list, not an exception, so callers must expect no links.
    if (getifaddrs(&interfaces) != 0) return links;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(interfaces, freeifaddrs);
    for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next) {
        // getifaddrs also lists interfaces that have no address.
        if (item->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (item->ifa_addr->sa_family == AF_INET) {
            const in_addr& ip = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr;
            if ((ntohl(ip.s_addr) >> 24) == 127) continue;
            inet_ntop(AF_INET, &ip, text, sizeof text);
            links.push_back("http://" + std::string(text) + tail);
        } else if (item->ifa_addr->sa_family == AF_INET6 && v6) {
            const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr)->sin6_addr;
            // A link-local address works only together with the name of an interface on the device
            // that opens it, so a link could not carry it.
            if (IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_LINKLOCAL(&ip)) continue;
            inet_ntop(AF_INET6, &ip, text, sizeof text);
            links.push_back("http://[" + std::string(text) + "]" + tail);
        }
    }
    return links;
}

std::string TerminalQrCode(const std::string& text, bool colour) {
    // Version 0 lets the library choose the smallest code that fits; the final 1 keeps the case of
    // letters, which the lower-case pairing code depends on.
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) throw std::runtime_error("cannot draw a QR code of " + text);
    constexpr int Quiet = 2; // modules of light border on each side
    const int size = code->width + 2 * Quiet;
    // Takes coordinates with the border included; whatever lies outside the code is light. Only
    // the lowest bit of a module's byte is its colour, the others are the library's own marks.
    auto dark = [&](int x, int y) {
        x -= Quiet, y -= Quiet;
        return x >= 0 && y >= 0 && x < code->width && y < code->width &&
               (code->data[y * code->width + x] & 1);
    };
    // Light modules are drawn with the text colour (light on a dark terminal, forced when `colour`).
    std::string out;
    for (int y = 0; y < size; y += 2) {
        if (colour) out += "\x1b[97;40m";
        for (int x = 0; x < size; ++x) {
            // The size is odd, so the last line has no second row: a code 21 modules wide gives 25
            // rows on 13 lines, and the lower half of the last one stays blank.
            const bool top = !dark(x, y), bottom = y + 1 < size && !dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        if (colour) out += "\x1b[0m";
        out += "\n";
    }
    return out;
}
