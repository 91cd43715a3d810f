// Following a running FlightGear live: before each frame, the link's newest sample places the aircraft
// (held between samples), gives the magnetic variation, and tunes the radios when the simulator's knobs
// moved. Airports, navaids and reception still come from the bench's world at that position.
//
// FlightGear's route becomes the flight plan whenever it changes, as a plan loaded in the cockpit
// does: each waypoint at FlightGear's position, an airport, VOR or NDB of the world when one with its
// ident lies within WaypointMatchNm of it (the nearest, of any kind: FlightGear's route does not say
// which a waypoint is; navdata/idents.h), a user waypoint otherwise. Without a route the
// scenario's plan is flown.
//
// Held, not dead-reckoned: samples come ten times a second, in which a 200 kt aircraft flies 10 m, a
// pixel at the closest range at most; a guess between samples would jump back on every turn.
#pragma once

#include "flightgear_link.h"
#include "run/flight.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the cockpit and the report say about the link.
struct FollowStatus {
    std::string source;     // "FlightGear at 127.0.0.1:5401", "FlightGear at gpu-box.local:5401 (192.0.2.7)"
    bool receiving = false; // a sample within the last second
    std::optional<double> secondsSinceUpdate; // none: no sample yet
    long updates = 0, badAnswers = 0, connections = 0;
    std::string lastError;
    // For people: "following FlightGear at ..." or "no simulator data (4 s ago)", then the route's
    // problem if it has one.
    std::string line;
    // For people: FlightGear's route: "PHNL" "HNL" "PHOG" (each ident quoted), "FlightGear has no
    // route" or "... not read yet".
    std::string route;
    // Why the route flown is not all of FlightGear's route as it is now (see FlightGearLink::Status).
    std::string routeProblem;
};

// Where the plan came from, as Flight::PlanSource says.
inline constexpr const char* RoutePlanSource = "from FlightGear's route";
inline constexpr const char* NoRoutePlanSource = "from the scenario: FlightGear has no route";

// FlightGear's route as the flight plan.
std::vector<ResolvedWaypoint> RoutePlan(const std::vector<SimulatorWaypoint>& route, const World& world);

// The status as the cockpit's state and fly's report give it.
nlohmann::ordered_json FollowJson(const FollowStatus& status);

// Update and ReapplyAfterReset from the thread that owns the flight; Status from any thread.
class SimulatorFollower {
public:
    // Starts following FlightGear's property server at `target`.
    explicit SimulatorFollower(const FollowTarget& target);
    // Replays a recorded flight (`source` names it): at each Update the samples and routes the live
    // run had by the flight's simulated time, without a simulator.
    SimulatorFollower(Recording recording, std::string source);
    ~SimulatorFollower();

    // Live (frames keep to the wall clock) or a replay (frames as fast as they are drawn).
    bool Live() const { return link_ != nullptr; }
    // What an Update handed on to the flight (a recording keeps it).
    struct Handed {
        std::optional<std::vector<SimulatorWaypoint>> route;
        std::optional<SimulatorSample> sample;
    };
    // Before a frame: hands a sample not yet applied to the flight, and a route not yet applied as its
    // plan. The radios are tuned only when the simulator's frequency changes, so that a frequency tuned
    // at the bench stays until the knob turns.
    Handed Update(Flight& flight);
    // After the flight's reset (its scenario's start, radios and plan): the next Update hands on the
    // last sample and route again, whether new or not, and tunes the simulator's frequencies.
    void ReapplyAfterReset() {
        navMhz_.reset();
        adfKhz_.reset();
        reapply_ = true;
    }
    FollowStatus Status() const;

private:
    // What the link has seen, or what the replay had by the flight's time.
    FlightGearLink::Status Read(const Flight& flight);

    std::string source_;
    std::unique_ptr<FlightGearLink> link_; // none when replaying
    Recording replay_;
    mutable std::mutex replayMutex_;
    FlightGearLink::Status replayStatus_; // what the replay handed on last

    long applied_ = 0;      // the link's update count last handed on
    long routeApplied_ = 0; // the link's route change count last handed on
    bool reapply_ = false;  // hand on the last sample and route even if not new
    std::optional<double> navMhz_, adfKhz_;
};

// A scenario's set-up for a flight that follows `follower` (none: the set-up as it is). Following, its
// aircraft fields are not used: until the first sample the aircraft is held at the start, not moving.
FlightSetup FollowingSetup(FlightSetup setup, const SimulatorFollower* follower);
