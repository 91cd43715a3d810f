// A kinematic aircraft: flies a flight plan (great circles between waypoints, turning at the standard
// rate of 3 degrees a second), holds a heading along a great circle, or stays where it is placed.
#pragma once

#include "world/geodesy.h"

#include <string>
#include <vector>

struct Waypoint {
    std::string name;
    LatLon position;
};

struct AircraftState {
    LatLon position;
    double headingDeg; // true, 0..360
    double speedKt;    // ground speed
    double altitudeFt;
};

class Aircraft {
public:
    static constexpr double StandardRateDegPerS = 3.0;

    // Placed: stays at its position (speed is reported but not flown).
    static Aircraft Placed(AircraftState state);
    // Holds its heading along a great circle.
    static Aircraft Heading(AircraftState state);
    // Flies the plan from its position, waypoint after waypoint; a first waypoint within half a mile of
    // the start counts as passed. After the last one it holds its heading.
    static Aircraft FlyingPlan(AircraftState state, std::vector<Waypoint> plan);

    // Moves the aircraft by seconds of simulated time.
    void Advance(double seconds);

    const AircraftState& State() const { return state_; }
    // Index of the waypoint flown to; the plan's size once all are passed.
    size_t ActiveWaypoint() const { return active_; }
    const std::vector<Waypoint>& Plan() const { return plan_; }
    // Waypoints passed so far (indices), in order.
    const std::vector<size_t>& Passed() const { return passed_; }

private:
    enum class Mode { Placed, Heading, Plan };
    Aircraft(Mode mode, AircraftState state, std::vector<Waypoint> plan);
    void Steer(double seconds);

    Mode mode_;
    AircraftState state_;
    std::vector<Waypoint> plan_;
    size_t active_ = 0;
    double lastDistanceM_ = 0;
    std::vector<size_t> passed_;
};
