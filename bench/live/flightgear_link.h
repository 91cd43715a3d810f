// The aircraft as a running FlightGear flies it, read live from its property server.
//
// FlightGear is started with its property server in socket form, for example
//   fgfs --props=socket,bi,30,,5401,tcp
// (FlightGear listens on every address of its computer, whatever address the option names), and the
// link connects to it, on this computer or another one named by host name or address. It switches the
// session to data mode (values without prompts) and asks for the properties below ten times a second,
// as one batch of pipelined "get" lines. It asks on that schedule even while earlier batches are
// unanswered (up to three): a simulator drawing few frames a second answers late, but answers every
// batch. It reconnects by itself when the simulator is not running yet, has stopped or was restarted.
//
// Each batch also asks for the size of the route manager's route; once a second, and whenever that
// size changed, a batch asks for the route's waypoints too.
//
// Answers carry no names: they are matched to the properties by their order and count alone. A batch
// whose position answers fail their checks (not a number, not finite, out of range) is counted and
// never handed on, and ends the session: a lost or extra line would otherwise shift every later batch.
// A batch with some answers empty and the rest good is FlightGear still starting: no sample, the
// session goes on. A batch whose route part fails its checks (a waypoint name FlightGear takes and we
// do not) keeps its position and radios; the route stays the last good one and the status says why.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The simulator's state at one moment.
struct SimulatorSample {
    double latitudeDeg = 0, longitudeDeg = 0; // -90..90, -180..180 (east positive)
    double altitudeFt = 0;                    // above sea level
    double headingDeg = 0;                    // true, 0..360
    double groundSpeedKt = 0;
    double magneticVariationDeg = 0; // east positive
    double navMhz = 0;               // NAV1's selected frequency
    double adfKhz = 0;               // ADF1's selected frequency
};

// What each value of a sample may be, in the order a recording lists them: the one rule for the link's
// answers (a longitude or heading is brought into range first) and for a recording's samples.
struct SampleRange {
    double SimulatorSample::*value;
    double low, high;
    bool wraps = false; // an angle the link takes within a turn beyond the range and brings into it
};
inline constexpr SampleRange SampleRanges[] = {
    {&SimulatorSample::latitudeDeg, -90, 90},
    {&SimulatorSample::longitudeDeg, -180, 180, true},
    {&SimulatorSample::altitudeFt, -2000, 150000},
    {&SimulatorSample::headingDeg, 0, 360, true},
    {&SimulatorSample::groundSpeedKt, 0, 5000},
    {&SimulatorSample::magneticVariationDeg, -180, 180},
    {&SimulatorSample::navMhz, 0, 200},
    {&SimulatorSample::adfKhz, 0, 2000},
};

// One waypoint of FlightGear's route (its route manager's), where FlightGear places it.
struct SimulatorWaypoint {
    std::string ident;                        // as FlightGear names it: "PHNL", "HNL", "WP1"
    double latitudeDeg = 0, longitudeDeg = 0; // -90..90, -180..180
    bool operator==(const SimulatorWaypoint&) const = default;
};

// The properties asked for, in the order of their answers.
const std::vector<std::string>& FlightGearProperties();

// One batch of answers (one line each, in the order of FlightGearProperties) as a sample; nothing,
// with the reason in `error`, for garbage, a value that is not finite or out of range.
std::optional<SimulatorSample> ParseFlightGearAnswers(const std::vector<std::string_view>& answers,
                                                      std::string& error);

// The route's size as the route manager answers it: empty (no route manager) is 0; nothing, with the
// reason, for anything but a count up to 10,000.
std::optional<size_t> ParseFlightGearRouteSize(std::string_view answer, std::string& error);
// The answers for `count` waypoints (ident, latitude, longitude for each, in order) as the route;
// nothing, with the reason ("waypoint 3's name is 80 characters"), for an empty name, one with control
// characters or longer than MaxWaypointName, or a position that is not a number or out of range.
std::optional<std::vector<SimulatorWaypoint>>
ParseFlightGearRoute(const std::vector<std::string_view>& answers, std::string& error);
constexpr size_t MaxWaypointName = 64;

// Where FlightGear's property server is: a host name or an address (IPv6 without brackets), and a port.
struct FollowTarget {
    std::string host;
    int port = 0;
    // For people: "gpu-box.local:5401", "127.0.0.1:5401", "[::1]:5401"; with the address a name led
    // to, when it is another: "gpu-box.local:5401 (192.0.2.7)".
    std::string Name(std::string_view address = {}) const;
    bool operator==(const FollowTarget&) const = default;
};
constexpr int DefaultFlightGearPort = 5401;
// As given to --follow: "flightgear" and "flightgear:PORT" (this computer, 127.0.0.1), or
// "flightgear://HOST[:PORT]" with a host name, an IPv4 address or an IPv6 address in brackets. Throws
// std::invalid_argument, saying what was expected, otherwise.
FollowTarget ParseFollowTarget(std::string_view target);

class FlightGearLink {
public:
    using Clock = std::chrono::steady_clock;

    // What the link has seen so far.
    struct Status {
        std::optional<SimulatorSample> last;
        Clock::time_point lastAt{}; // when `last` arrived
        double lastAnswerMs = 0;    // from asking for `last` to its last answer line
        bool connected = false;
        std::string address; // the address of the last connection, numeric: "192.0.2.7", "::1"
        long updates = 0;    // samples taken
        long badAnswers = 0; // batches ignored (each ends its session): garbage, out of range
        // FlightGear's route as last read well (none: not read yet; empty: FlightGear has no route),
        // and how many times it was read different from before.
        std::optional<std::vector<SimulatorWaypoint>> route;
        long routeChanges = 0;
        // Why `route` is not all of FlightGear's route as it is now, for people ("FlightGear's route:
        // waypoint 3's name is 80 characters: kept the last good route"); empty when it is.
        std::string routeProblem;
        long connections = 0;  // successful connects, the first included
        std::string lastError; // why the last batch or connection failed, naming the host and port
    };

    // Starts following FlightGear at `target` at `updatesPerSecond`.
    explicit FlightGearLink(FollowTarget target, double updatesPerSecond = 10);
    ~FlightGearLink(); // stops
    FlightGearLink(const FlightGearLink&) = delete;
    FlightGearLink& operator=(const FlightGearLink&) = delete;

    Status Read() const;

    const FollowTarget& Target() const { return target_; }

private:
    struct Session; // what one connection has asked and received so far
    void Run();
    // One connected session: asks until an error or stop; gives the reason it ended.
    std::string RunSession(int socket, const std::string& peer);
    // Sends the next batch when it is due; why the simulator took it not, or empty.
    std::string SendDueBatch(Session& session);
    // Waits for answers or the next batch's time, and takes what came; the reason the session must
    // end, or empty.
    std::string Receive(Session& session);
    std::string TakeBatch(Session& session);
    void Record(const std::function<void(Status&)>& change);

    const FollowTarget target_;
    const std::chrono::duration<double> period_;
    std::atomic<bool> stopping_ = false;
    mutable std::mutex mutex_;
    Status status_;
    std::thread thread_;
};
