#include "flightgear_link.h"

#include "text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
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
// An answer line longer than this is not one of ours: the session is out of step and starts again.
constexpr size_t MaxLine = 256;
// Batches asked for and not yet answered at most: a simulator that stalls is not flooded.
constexpr size_t MaxBatchesInFlight = 3;

struct Field {
    const char* property;
    double SimulatorSample::*value;
    double low, high;
};

// Each property with its range; headings and longitudes are taken as they come and brought into range.
constexpr Field Fields[] = {
    {"/position/latitude-deg", &SimulatorSample::latitudeDeg, -90, 90},
    {"/position/longitude-deg", &SimulatorSample::longitudeDeg, -360, 360},
    {"/position/altitude-ft", &SimulatorSample::altitudeFt, -2000, 150000},
    {"/orientation/heading-deg", &SimulatorSample::headingDeg, -720, 720},
    {"/velocities/groundspeed-kt", &SimulatorSample::groundSpeedKt, 0, 5000},
    {"/environment/magnetic-variation-deg", &SimulatorSample::magneticVariationDeg, -180, 180},
    {"/instrumentation/nav[0]/frequencies/selected-mhz", &SimulatorSample::navMhz, 0, 200},
    {"/instrumentation/adf[0]/frequencies/selected-khz", &SimulatorSample::adfKhz, 0, 2000},
};
constexpr size_t FieldCount = std::size(Fields);

// The route manager's route: its size, and for each waypoint these (wp[i]/...), in this order.
constexpr const char* RouteSizeProperty = "/autopilot/route-manager/route/num";
constexpr const char* WaypointFields[] = {"id", "latitude-deg", "longitude-deg"};
constexpr size_t WaypointFieldCount = std::size(WaypointFields);
// Waypoints asked for at most (a longer route is cut there); how often an unchanged size is re-read.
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

// A socket connected to 127.0.0.1:port, or -1 with the reason.
int Connect(int port, const std::atomic<bool>& stopping, std::string& error) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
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
        error = "no simulator at 127.0.0.1:" + std::to_string(port) + " (" +
                (failure == ETIMEDOUT ? "timed out" : std::strerror(failure)) + ")";
        ::close(socket);
        return -1;
    }
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

bool SendAll(int socket, std::string_view text, const std::atomic<bool>& stopping) {
    const auto deadline = Clock::now() + AnswerTimeout;
    while (!text.empty()) {
        if (!WaitFor(socket, POLLOUT, deadline, stopping)) return false;
        const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR && errno != EAGAIN) return false;
        if (sent > 0) text.remove_prefix(size_t(sent));
    }
    return true;
}

} // namespace

const std::vector<std::string>& FlightGearProperties() {
    static const std::vector<std::string> properties = [] {
        std::vector<std::string> names;
        for (const Field& field : Fields)
            names.emplace_back(field.property);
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
        double value = 0;
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
            !std::isfinite(value) || value < Fields[i].low || value > Fields[i].high) {
            error = std::string(Fields[i].property) + ": not a usable value: \"" +
                    std::string(text.substr(0, 40)) + "\"";
            return std::nullopt;
        }
        sample.*Fields[i].value = value;
    }
    sample.headingDeg = Wrap360(sample.headingDeg);
    sample.longitudeDeg = Wrap360(sample.longitudeDeg + 180.0) - 180.0;
    return sample;
}

std::optional<size_t> ParseFlightGearRouteSize(std::string_view answer, std::string& error) {
    const std::string_view text = Trimmed(answer);
    size_t count = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty()) return 0;
    if (status != std::errc() || end != text.data() + text.size() || count > 10000) {
        error = std::string(RouteSizeProperty) + ": not a count: \"" + std::string(text.substr(0, 40)) + "\"";
        return std::nullopt;
    }
    return count;
}

std::optional<std::vector<SimulatorWaypoint>>
ParseFlightGearRoute(const std::vector<std::string_view>& answers, std::string& error) {
    if (answers.size() % WaypointFieldCount != 0) {
        error = "route: " + std::to_string(answers.size()) + " answers for whole waypoints";
        return std::nullopt;
    }
    std::vector<SimulatorWaypoint> route;
    for (size_t i = 0; i < answers.size(); i += WaypointFieldCount) {
        const std::string where = "route waypoint " + std::to_string(i / WaypointFieldCount);
        SimulatorWaypoint waypoint;
        waypoint.ident = std::string(Trimmed(answers[i]));
        // Any name FlightGear takes, blanks included; control characters are no answer of its.
        const bool printable = std::all_of(waypoint.ident.begin(), waypoint.ident.end(), [](char c) {
            return static_cast<unsigned char>(c) >= ' ' && c != 127;
        });
        if (waypoint.ident.empty() || waypoint.ident.size() > 64 || !printable) {
            error = where + ": not an ident: \"" + waypoint.ident.substr(0, 40) + "\"";
            return std::nullopt;
        }
        double* const values[] = {&waypoint.latitudeDeg, &waypoint.longitudeDeg};
        const double limits[] = {90, 180};
        for (size_t k = 0; k < 2; ++k) {
            const std::string_view text = Trimmed(answers[i + 1 + k]);
            const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *values[k]);
            if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
                !std::isfinite(*values[k]) || std::abs(*values[k]) > limits[k]) {
                error = where + " " + waypoint.ident + ": not a usable " + WaypointFields[1 + k] + ": \"" +
                        std::string(text.substr(0, 40)) + "\"";
                return std::nullopt;
            }
        }
        route.push_back(std::move(waypoint));
    }
    return route;
}

int ParseFollowTarget(std::string_view target) {
    constexpr std::string_view Name = "flightgear";
    if (target == Name) return DefaultFlightGearPort;
    if (target.substr(0, Name.size() + 1) == "flightgear:") {
        const std::string_view digits = target.substr(Name.size() + 1);
        int port = 0;
        const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (!digits.empty() && status == std::errc() && end == digits.data() + digits.size() && port > 0 &&
            port < 65536)
            return port;
    }
    throw std::invalid_argument("expected flightgear or flightgear:PORT, found \"" + std::string(target) +
                                "\"");
}

FlightGearLink::FlightGearLink(int port, double updatesPerSecond)
    : port_(port), period_(1.0 / updatesPerSecond), thread_([this] { Run(); }) {}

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
        const int socket = Connect(port_, stopping_, error);
        if (socket >= 0) {
            Record([](Status& status) {
                status.connected = true;
                ++status.connections;
            });
            error = Session(socket);
            ::close(socket);
        }
        Record([&](Status& status) {
            status.connected = false;
            status.lastError = error;
        });
        for (const auto until = Clock::now() + RetryPause; !stopping_ && Clock::now() < until;)
            std::this_thread::sleep_for(50ms);
    }
}

std::string FlightGearLink::Session(int socket) {
    // Data mode: values without prompts.
    if (!SendAll(socket, "data\r\n", stopping_)) return "the simulator takes no requests";
    std::string sampleRequest;
    for (const Field& field : Fields)
        sampleRequest += std::string("get ") + field.property + "\r\n";
    sampleRequest += std::string("get ") + RouteSizeProperty + "\r\n";
    // Batches are sent on the schedule whether or not the one before was answered: FlightGear answers
    // a batch one or two of its frames after it arrives (about 50 ms at 30 frames a second), so one
    // batch at a time would fall below ten updates a second whenever it hitches or draws slowly. The
    // answers come in the order asked.
    struct Batch {
        Clock::time_point at;
        std::optional<size_t> waypoints; // the route's waypoints asked for too, this many
        size_t Lines() const { return FieldCount + 1 + waypoints.value_or(0) * WaypointFieldCount; }
    };
    std::deque<Batch> asked;        // sent, not answered yet, oldest first
    std::vector<std::string> lines; // answers to the oldest batch so far
    std::string received;
    std::optional<size_t> routeSize; // as last answered
    bool routeAsked = false;         // a batch asking for the waypoints is unanswered
    auto routeDue = Clock::now();    // when an unchanged route is read again
    auto next = Clock::now();
    while (!stopping_) {
        auto now = Clock::now();
        if (now >= next && asked.size() < MaxBatchesInFlight) {
            Batch batch{now, std::nullopt};
            std::string request = sampleRequest;
            const std::optional<std::vector<SimulatorWaypoint>> route = Read().route;
            if (routeSize && !routeAsked &&
                (now >= routeDue || !route || route->size() != std::min(*routeSize, MaxRouteWaypoints))) {
                batch.waypoints = std::min(*routeSize, MaxRouteWaypoints);
                for (size_t i = 0; i < *batch.waypoints; ++i)
                    for (const char* field : WaypointFields)
                        request += "get /autopilot/route-manager/route/wp[" + std::to_string(i) + "]/" +
                                   field + "\r\n";
                routeAsked = true;
                routeDue = now + RoutePeriod;
            }
            if (!SendAll(socket, request, stopping_)) return "the simulator stopped taking requests";
            asked.push_back(batch);
            next += std::chrono::duration_cast<Clock::duration>(period_);
            if (next < now) next = now;
        }
        for (size_t end; !asked.empty() && (end = received.find('\n')) != std::string::npos;) {
            lines.push_back(received.substr(0, end));
            received.erase(0, end + 1);
            const Batch batch = asked.front();
            if (lines.size() < batch.Lines()) continue;
            asked.pop_front();
            const std::vector<std::string_view> answers(lines.begin(), lines.end());
            std::string error;
            const std::optional<SimulatorSample> sample =
                ParseFlightGearAnswers({answers.begin(), answers.begin() + FieldCount}, error);
            const std::optional<size_t> size =
                sample ? ParseFlightGearRouteSize(answers[FieldCount], error) : std::nullopt;
            std::optional<std::vector<SimulatorWaypoint>> route; // read in this batch
            bool good = size.has_value();
            if (good && batch.waypoints) {
                routeAsked = false;
                // Unless the route changed size while it was read (the next batch asks again).
                if (std::min(*size, MaxRouteWaypoints) == *batch.waypoints) {
                    route = ParseFlightGearRoute({answers.begin() + FieldCount + 1, answers.end()}, error);
                    good = route.has_value();
                }
            }
            if (good && *size == 0) route.emplace(); // FlightGear has no route
            now = Clock::now();
            Record([&](Status& status) {
                if (!good) {
                    ++status.badAnswers;
                    status.lastError = error;
                    return;
                }
                status.last = sample;
                status.lastAt = now;
                status.lastAnswerMs = std::chrono::duration<double, std::milli>(now - batch.at).count();
                ++status.updates;
                if (route && status.route != route) {
                    status.route = std::move(route);
                    ++status.routeChanges;
                }
            });
            // Answers that fail their checks may be answers to other questions, shifted by a lost or
            // an extra line: nothing later in this session can be trusted.
            if (!good) return "answers out of step (" + error + ")";
            routeSize = size;
            lines.clear();
        }
        if (received.size() > MaxLine) return "an answer line too long: out of step";
        if (!asked.empty() && now - asked.front().at > AnswerTimeout) return "no answer within a second";
        // Wait for answers, or until the next batch is due.
        auto until = asked.empty() ? next : asked.front().at + AnswerTimeout;
        if (asked.size() < MaxBatchesInFlight) until = std::min(until, next);
        if (!WaitFor(socket, POLLIN, until, stopping_)) continue;
        char buffer[4096];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0) return "the simulator closed the connection";
        if (got < 0 && errno != EINTR && errno != EAGAIN) return std::string("read: ") + std::strerror(errno);
        if (got > 0) received.append(buffer, size_t(got));
    }
    return "stopped";
}
