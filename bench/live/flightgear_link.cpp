#include "flightgear_link.h"

#include "text_fields.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = FlightGearLink::Clock;
using namespace std::chrono_literals;

// How long a connection attempt and a batch of answers may take, and the pause before reconnecting.
constexpr auto ConnectTimeout = 1s;
constexpr auto AnswerTimeout = 1s;
constexpr auto RetryPause = 1s;
// An answer line is kept to this many characters and one more (a longer one is cut there, and read as
// too long): enough for any value we ask for, and memory stays bounded whatever the peer sends.
constexpr size_t MaxLine = 1024;
// Batches asked for and not yet answered at most: a simulator that stalls is not flooded.
constexpr size_t MaxBatchesInFlight = 3;

// The property of each value of a sample, in the order of SampleRanges.
constexpr const char* SampleProperties[] = {
    "/position/latitude-deg",
    "/position/longitude-deg",
    "/position/altitude-ft",
    "/orientation/heading-deg",
    "/velocities/groundspeed-kt",
    "/environment/magnetic-variation-deg",
    "/instrumentation/nav[0]/frequencies/selected-mhz",
    "/instrumentation/adf[0]/frequencies/selected-khz",
};
static_assert(std::size(SampleProperties) == std::size(SampleRanges));
constexpr size_t FieldCount = std::size(SampleProperties);

// The route manager's route: its size, and for each waypoint these (wp[i]/...), in this order.
constexpr const char* RouteSizeProperty = "/autopilot/route-manager/route/num";
constexpr const char* WaypointFields[] = {"id", "latitude-deg", "longitude-deg"};
constexpr size_t WaypointFieldCount = std::size(WaypointFields);
// Waypoints asked for at most (a longer route is cut there, and the status says so); how often an
// unchanged size is re-read.
constexpr size_t MaxRouteWaypoints = 200;
constexpr auto RoutePeriod = 1s;

// Into [0, 360).
double Wrap360(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

bool WaitFor(int socket, short events, Clock::time_point deadline, const std::atomic<bool>& stopping) {
    while (!stopping) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, int(std::min<long long>(left.count(), 100)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

// A name under the reserved top-level domain "invalid" never resolves: refused at once, as such names
// should be, without asking any name server.
bool ReservedInvalidName(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    constexpr std::string_view Domain = "invalid";
    if (host.size() < Domain.size()) return false;
    const std::string_view last = host.substr(host.size() - Domain.size());
    const bool named = std::equal(last.begin(), last.end(), Domain.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return named && (host.size() == Domain.size() || host[host.size() - Domain.size() - 1] == '.');
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = "";
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
    return text;
}

// A socket connected to `address`, or -1 with the reason.
int ConnectTo(const addrinfo& address, const std::atomic<bool>& stopping, std::string& reason) {
    const int socket = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        reason = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int result = ::connect(socket, address.ai_addr, address.ai_addrlen);
    // The reason a connect failed: its own error, the one found once the socket was writable, or
    // none when it was still in progress at the time-out.
    int failure = result == 0 ? 0 : errno;
    if (failure == EINPROGRESS) {
        failure = ETIMEDOUT;
        if (WaitFor(socket, POLLOUT, Clock::now() + ConnectTimeout, stopping)) {
            socklen_t length = sizeof failure;
            getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length);
        }
    }
    if (failure != 0) {
        reason = failure == ETIMEDOUT ? "timed out" : std::strerror(failure);
        ::close(socket);
        return -1;
    }
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

struct Connection {
    int socket = -1;
    std::string address; // numeric
};

// Connected to the first of the target's addresses (IPv6 and IPv4, in the resolver's order) that
// takes the connection; none, with the reason for each address, otherwise.
Connection Connect(const FollowTarget& target, const std::atomic<bool>& stopping, std::string& error) {
    const std::string where = "FlightGear at " + target.Name();
    if (ReservedInvalidName(target.host)) {
        error = where + ": unknown host (" + gai_strerror(EAI_NONAME) + ")";
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved =
        getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found);
    if (resolved != 0) {
        error = where + ": unknown host (" +
                (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)) + ")";
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    std::string reasons;
    for (const addrinfo* address = found; address != nullptr && !stopping; address = address->ai_next) {
        const std::string numeric = NumericAddress(address->ai_addr, address->ai_addrlen);
        std::string reason;
        const int socket = ConnectTo(*address, stopping, reason);
        if (socket >= 0) return {socket, numeric};
        reasons += (reasons.empty() ? "" : "; ") + (numeric == target.host ? "" : numeric + ": ") + reason;
    }
    error = "no simulator at " + target.Name() + " (" + reasons + ")";
    return {};
}

// Why not all of `text` was sent, or empty when it was.
std::string SendAll(int socket, std::string_view text, const std::atomic<bool>& stopping) {
    const auto deadline = Clock::now() + AnswerTimeout;
    while (!text.empty()) {
        if (!WaitFor(socket, POLLOUT, deadline, stopping)) return "took no request within a second";
        const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) return "closed the connection";
        if (sent < 0 && errno != EINTR && errno != EAGAIN)
            return std::string("send: ") + std::strerror(errno);
        if (sent > 0) text.remove_prefix(size_t(sent));
    }
    return "";
}

// One batch of questions sent: the sample's, the route's size, and perhaps the route's waypoints.
struct Batch {
    Clock::time_point at;
    std::optional<size_t> waypoints; // the route's waypoints asked for too, this many
    size_t Lines() const { return FieldCount + 1 + waypoints.value_or(0) * WaypointFieldCount; }
};

// The questions of every batch: the sample's properties and the route's size.
const std::string& SampleRequest() {
    static const std::string request = [] {
        std::string text;
        for (const char* property : SampleProperties)
            text += std::string("get ") + property + "\r\n";
        return text + "get " + RouteSizeProperty + "\r\n";
    }();
    return request;
}

std::string WaypointRequest(size_t waypoints) {
    std::string request;
    for (size_t i = 0; i < waypoints; ++i)
        for (const char* field : WaypointFields)
            request += "get /autopilot/route-manager/route/wp[" + std::to_string(i) + "]/" + field + "\r\n";
    return request;
}

// What a batch's route part says: a route read well, or why the one read was not taken.
struct RouteRead {
    std::optional<std::vector<SimulatorWaypoint>> route;
    std::string error; // the waypoints read failed their checks
    bool cut = false;  // FlightGear's route is longer than what was asked for
};

// The route part of a batch answered with `size` for the route's size. Nothing when the waypoints were
// not asked for, or the route changed size while they were read (the next batch asks again).
RouteRead ReadRoute(const Batch& batch, size_t size, const std::vector<std::string_view>& answers) {
    if (size == 0) return {std::vector<SimulatorWaypoint>{}, "", false}; // FlightGear has no route
    if (!batch.waypoints || std::min(size, MaxRouteWaypoints) != *batch.waypoints) return {};
    RouteRead read;
    read.route = ParseFlightGearRoute({answers.begin() + FieldCount + 1, answers.end()}, read.error);
    read.cut = size > MaxRouteWaypoints;
    return read;
}

// Hands a route read well on (counted when it differs from the last), or says why the last good one
// stays.
void TakeRoute(FlightGearLink::Status& status, RouteRead read, size_t size) {
    if (!read.error.empty()) {
        status.routeProblem = "FlightGear's route: " + read.error +
                              (status.route ? ": kept the last good route" : ": not taken");
        return;
    }
    if (!read.route) return;
    status.routeProblem = read.cut
                              ? "FlightGear's route has " + std::to_string(size) + " waypoints: the first " +
                                    std::to_string(MaxRouteWaypoints) + " are taken"
                              : "";
    if (status.route != read.route) {
        status.route = std::move(read.route);
        ++status.routeChanges;
    }
}

// FlightGear still starting answers some properties empty (the ground speed until its flight model
// runs, 20 s here) and the rest well: such a batch is in step, only not a sample yet. Each empty
// sample answer becomes a 0 (which every property takes) for the checks; gives the first property
// answered empty, or nothing.
std::string TakeEmptyAsZero(std::vector<std::string_view>& answers) {
    std::string unanswered;
    for (size_t i = 0; i < FieldCount && i < answers.size(); ++i)
        if (Trimmed(answers[i]).empty()) {
            if (unanswered.empty()) unanswered = SampleProperties[i];
            answers[i] = "0";
        }
    return unanswered;
}

} // namespace

const std::vector<std::string>& FlightGearProperties() {
    static const std::vector<std::string> properties = [] {
        std::vector<std::string> names;
        for (const char* property : SampleProperties)
            names.emplace_back(property);
        return names;
    }();
    return properties;
}

std::optional<SimulatorSample> ParseFlightGearAnswers(const std::vector<std::string_view>& answers,
                                                      std::string& error) {
    if (answers.size() != FieldCount) {
        error = "expected " + std::to_string(FieldCount) + " answers, got " + std::to_string(answers.size());
        return std::nullopt;
    }
    SimulatorSample sample;
    for (size_t i = 0; i < FieldCount; ++i) {
        const std::string_view text = Trimmed(answers[i]);
        const SampleRange& range = SampleRanges[i];
        // A longitude or heading comes as the simulator keeps it (-200 west of the date line, a heading of
        // -5 or 365): taken within a turn beyond its range either way, and brought into range below.
        const double turn = range.wraps ? 360 : 0;
        const std::optional<double> value = ParseFinite(text);
        if (!value || *value < range.low - turn || *value > range.high + turn) {
            error = std::string(SampleProperties[i]) + ": not a usable value: " + Quoted(text, 40);
            return std::nullopt;
        }
        sample.*range.value = *value;
    }
    sample.headingDeg = Wrap360(sample.headingDeg);
    sample.longitudeDeg = Wrap360(sample.longitudeDeg + 180.0) - 180.0;
    return sample;
}

std::optional<size_t> ParseFlightGearRouteSize(std::string_view answer, std::string& error) {
    const std::string_view text = Trimmed(answer);
    if (text.empty()) return 0;
    const std::optional<long> count = ParseWhole(text);
    if (!count || *count < 0 || *count > 10000) {
        error = std::string(RouteSizeProperty) + ": not a count: " + Quoted(text, 40);
        return std::nullopt;
    }
    return size_t(*count);
}

namespace {

// The waypoint's name as FlightGear answers it, or nothing with the reason. Any name FlightGear takes,
// blanks included, up to MaxWaypointName characters; control characters are no answer of its.
std::optional<std::string> WaypointName(std::string_view answer, const std::string& waypoint,
                                        std::string& error) {
    const std::string_view name = Trimmed(answer);
    if (name.empty())
        error = waypoint + " has no name";
    else if (name.size() > MaxLine)
        error = waypoint + "'s name is over " + std::to_string(MaxLine) + " characters";
    else if (name.size() > MaxWaypointName)
        error = waypoint + "'s name is " + std::to_string(name.size()) + " characters";
    else if (HasControlCharacter(name))
        error = waypoint + "'s name has control characters: " + Quoted(name, 40);
    else
        return std::string(name);
    return std::nullopt;
}

} // namespace

std::optional<std::vector<SimulatorWaypoint>>
ParseFlightGearRoute(const std::vector<std::string_view>& answers, std::string& error) {
    if (answers.size() % WaypointFieldCount != 0) {
        error = std::to_string(answers.size()) + " answers for whole waypoints";
        return std::nullopt;
    }
    std::vector<SimulatorWaypoint> route;
    for (size_t i = 0; i < answers.size(); i += WaypointFieldCount) {
        const std::string where = "waypoint " + std::to_string(i / WaypointFieldCount + 1);
        const std::optional<std::string> name = WaypointName(answers[i], where, error);
        if (!name) return std::nullopt;
        SimulatorWaypoint waypoint{*name};
        double* const values[] = {&waypoint.latitudeDeg, &waypoint.longitudeDeg};
        const double limits[] = {90, 180};
        for (size_t k = 0; k < 2; ++k) {
            const std::string_view text = Trimmed(answers[i + 1 + k]);
            const std::optional<double> value = ParseFinite(text);
            if (!value || std::abs(*value) > limits[k]) {
                error = where + " (" + Quoted(*name, 20) + "): not a usable " + WaypointFields[1 + k] + ": " +
                        Quoted(text, 40);
                return std::nullopt;
            }
            *values[k] = *value;
        }
        route.push_back(std::move(waypoint));
    }
    return route;
}

std::string FollowTarget::Name(std::string_view address) const {
    const bool ipv6 = host.find(':') != std::string::npos;
    const std::string name = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    return address.empty() || address == host ? name : name + " (" + std::string(address) + ")";
}

namespace {

std::optional<int> Port(std::string_view digits) {
    const std::optional<long> port = ParseWhole(digits);
    if (!port || *port <= 0 || *port > 65535) return std::nullopt;
    return int(*port);
}

// A host name or IPv4 address as a URL gives it (letters, digits, '-', '.', '_'), or, between the
// brackets, an IPv6 address (hexadecimal digits, ':', '.', and '%' for a zone).
bool PlausibleHost(std::string_view host, bool bracketed) {
    const std::string_view allowed = bracketed ? ":.%" : "-._";
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    }) && (!bracketed || host.find(':') != std::string_view::npos);
}

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT".
std::optional<FollowTarget> HostAndPort(std::string_view text) {
    const bool bracketed = text.starts_with('[');
    const size_t hostEnd = bracketed ? text.find(']') : text.find(':');
    if (hostEnd == std::string_view::npos && bracketed) return std::nullopt;
    const std::string_view host = bracketed ? text.substr(1, hostEnd - 1) : text.substr(0, hostEnd);
    std::string_view rest =
        hostEnd == std::string_view::npos ? "" : text.substr(hostEnd + (bracketed ? 1 : 0));
    if (!PlausibleHost(host, bracketed)) return std::nullopt;
    if (rest.empty()) return FollowTarget{std::string(host), DefaultFlightGearPort};
    if (!rest.starts_with(':')) return std::nullopt;
    const std::optional<int> port = Port(rest.substr(1));
    if (!port) return std::nullopt;
    return FollowTarget{std::string(host), *port};
}

} // namespace

FollowTarget ParseFollowTarget(std::string_view target) {
    constexpr std::string_view Name = "flightgear", Url = "flightgear://";
    if (target == Name) return {"127.0.0.1", DefaultFlightGearPort};
    std::optional<FollowTarget> found;
    if (target.starts_with(Url))
        found = HostAndPort(target.substr(Url.size()));
    else if (target.starts_with("flightgear:"))
        if (const std::optional<int> port = Port(target.substr(Name.size() + 1)))
            found = {"127.0.0.1", *port};
    if (found) return *found;
    throw std::invalid_argument("expected flightgear, flightgear:PORT or flightgear://HOST[:PORT] (an IPv6 "
                                "address in brackets), found " +
                                Quoted(target));
}

struct FlightGearLink::Session {
    int socket = -1;
    std::string peer;                    // for people: "127.0.0.1:5401", "gpu-box.local:5401 (192.0.2.7)"
    std::deque<Batch> asked;             // sent, not answered yet, oldest first
    std::vector<std::string> lines;      // answers to the oldest batch so far
    std::string partial;                 // the line being received, kept to MaxLine + 1 characters
    std::optional<size_t> routeSize;     // as last answered
    std::optional<size_t> routeReadSize; // waypoints asked for in the last route read
    Clock::time_point routeDue, next;    // when an unchanged route is read again; the next batch
};

FlightGearLink::FlightGearLink(FollowTarget target, double updatesPerSecond)
    : target_(std::move(target)), period_(1.0 / updatesPerSecond), thread_([this] { Run(); }) {}

FlightGearLink::~FlightGearLink() {
    stopping_ = true;
    thread_.join();
}

FlightGearLink::Status FlightGearLink::Read() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void FlightGearLink::Record(const std::function<void(Status&)>& change) {
    std::lock_guard lock(mutex_);
    change(status_);
}

void FlightGearLink::Run() {
    while (!stopping_) {
        std::string error;
        const Connection connection = Connect(target_, stopping_, error);
        if (connection.socket >= 0) {
            Record([&](Status& status) {
                status.connected = true;
                status.address = connection.address;
                ++status.connections;
            });
            const std::string peer = target_.Name(connection.address);
            error = "FlightGear at " + peer + " " + RunSession(connection.socket, peer);
            ::close(connection.socket);
        }
        Record([&](Status& status) {
            status.connected = false;
            status.lastError = error;
        });
        for (const auto until = Clock::now() + RetryPause; !stopping_ && Clock::now() < until;)
            std::this_thread::sleep_for(50ms);
    }
}

std::string FlightGearLink::RunSession(int socket, const std::string& peer) {
    Session session;
    session.socket = socket;
    session.peer = peer;
    session.next = session.routeDue = Clock::now();
    // Data mode: values without prompts.
    if (std::string failed = SendAll(socket, "data\r\n", stopping_); !failed.empty()) return failed;
    while (!stopping_) {
        if (std::string failed = SendDueBatch(session); !failed.empty()) return failed;
        if (!session.asked.empty() && Clock::now() - session.asked.front().at > AnswerTimeout)
            return "gave no answer within a second";
        if (std::string ended = Receive(session); !ended.empty()) return ended;
    }
    return "no longer followed";
}

// Batches are sent on the schedule whether or not the one before was answered: FlightGear answers a
// batch one or two of its frames after it arrives (about 50 ms at 30 frames a second), so one batch
// at a time would fall below ten updates a second whenever it hitches or draws slowly. The answers
// come in the order asked.
std::string FlightGearLink::SendDueBatch(Session& session) {
    const auto now = Clock::now();
    if (now < session.next || session.asked.size() >= MaxBatchesInFlight) return "";
    Batch batch{now, std::nullopt};
    std::string request = SampleRequest();
    // One route read at a time: none while a batch asking for the waypoints is unanswered.
    const bool routeAsked = std::any_of(session.asked.begin(), session.asked.end(),
                                        [](const Batch& asked) { return asked.waypoints.has_value(); });
    if (session.routeSize && !routeAsked &&
        (now >= session.routeDue ||
         session.routeReadSize != std::min(*session.routeSize, MaxRouteWaypoints))) {
        batch.waypoints = std::min(*session.routeSize, MaxRouteWaypoints);
        request += WaypointRequest(*batch.waypoints);
        session.routeDue = now + RoutePeriod;
    }
    if (std::string failed = SendAll(session.socket, request, stopping_); !failed.empty()) return failed;
    session.asked.push_back(batch);
    session.next += std::chrono::duration_cast<Clock::duration>(period_);
    if (session.next < now) session.next = now;
    return "";
}

std::string FlightGearLink::Receive(Session& session) {
    auto until = session.asked.empty() ? session.next : session.asked.front().at + AnswerTimeout;
    if (session.asked.size() < MaxBatchesInFlight) until = std::min(until, session.next);
    if (!WaitFor(session.socket, POLLIN, until, stopping_)) return "";
    char buffer[4096];
    const ssize_t got = ::recv(session.socket, buffer, sizeof buffer, 0);
    if (got == 0) return "closed the connection";
    if (got < 0 && errno == ECONNRESET) return "closed the connection (reset)";
    if (got < 0) return errno == EINTR || errno == EAGAIN ? "" : std::string("read: ") + std::strerror(errno);
    for (std::string_view bytes(buffer, size_t(got)); !bytes.empty();) {
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        session.partial.append(piece.substr(0, MaxLine + 1 - std::min(MaxLine + 1, session.partial.size())));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        if (session.asked.empty()) return "answered what was not asked: out of step";
        session.lines.push_back(std::move(session.partial));
        session.partial.clear();
        if (session.lines.size() < session.asked.front().Lines()) continue;
        if (std::string ended = TakeBatch(session); !ended.empty()) return ended;
    }
    return "";
}

// The oldest batch, all answered: a sample, and perhaps the route, handed on.
std::string FlightGearLink::TakeBatch(Session& session) {
    const Batch batch = session.asked.front();
    session.asked.pop_front();
    std::vector<std::string_view> answers(session.lines.begin(), session.lines.end());
    const std::string unanswered = TakeEmptyAsZero(answers);
    std::string error;
    const std::optional<SimulatorSample> sample =
        ParseFlightGearAnswers({answers.begin(), answers.begin() + FieldCount}, error);
    const std::optional<size_t> size =
        sample ? ParseFlightGearRouteSize(answers[FieldCount], error) : std::nullopt;
    // Answers that fail their checks may be answers to other questions, shifted by a lost or an
    // extra line: nothing later in this session can be trusted.
    if (!size) {
        Record([&](Status& status) {
            ++status.badAnswers;
            status.lastError = error;
        });
        return "answered out of step (" + error + ")";
    }
    RouteRead read = ReadRoute(batch, *size, answers);
    if (batch.waypoints) session.routeReadSize = batch.waypoints;
    session.routeSize = size;
    session.lines.clear();
    const auto now = Clock::now();
    Record([&](Status& status) {
        if (unanswered.empty()) {
            status.last = sample;
            status.lastAt = now;
            status.lastAnswerMs = std::chrono::duration<double, std::milli>(now - batch.at).count();
            ++status.updates;
        } else {
            status.lastError = "FlightGear at " + session.peer + " has no value yet for " + unanswered +
                               " (still starting?)";
        }
        TakeRoute(status, std::move(read), *size);
    });
    return "";
}
