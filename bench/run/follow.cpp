#include "run/follow.h"

#include "text_fields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// A sample older than this means the simulator has stopped sending (ten missed updates).
constexpr double StaleSeconds = 1.0;

} // namespace

FlightSetup FollowingSetup(FlightSetup setup, const SimulatorFollower* follower) {
    if (follower == nullptr) return setup;
    setup.mode = FlightMode::Placed;
    setup.aircraft.speedKt = 0;
    return setup;
}

SimulatorFollower::SimulatorFollower(const FollowTarget& target)
    : source_("FlightGear at " + target.Name()), link_(std::make_unique<FlightGearLink>(target)) {}

SimulatorFollower::SimulatorFollower(Recording recording, std::string source)
    : source_(std::move(source)), replay_(std::move(recording)) {}

SimulatorFollower::~SimulatorFollower() = default;

FlightGearLink::Status SimulatorFollower::Read(const Flight& flight) {
    if (link_) return link_->Read();
    // Taken by the live run before the frame at this time: the same frame takes it here.
    const double now = flight.SimulatedSeconds() + flight.FramePeriod() / 2;
    const auto samples =
        std::partition_point(replay_.samples.begin(), replay_.samples.end(),
                             [&](const Recording::Sample& item) { return item.seconds <= now; });
    const auto routes =
        std::partition_point(replay_.routes.begin(), replay_.routes.end(),
                             [&](const Recording::Route& item) { return item.seconds <= now; });
    std::lock_guard lock(replayMutex_);
    FlightGearLink::Status& status = replayStatus_;
    status.connected = true;
    status.connections = 1;
    if (samples != replay_.samples.begin()) {
        if (status.updates != samples - replay_.samples.begin()) status.lastAt = FlightGearLink::Clock::now();
        status.last = std::prev(samples)->sample;
    }
    status.updates = samples - replay_.samples.begin();
    if (routes != replay_.routes.begin()) status.route = std::prev(routes)->waypoints;
    status.routeChanges = routes - replay_.routes.begin();
    return status;
}

std::vector<ResolvedWaypoint> RoutePlan(const std::vector<SimulatorWaypoint>& route, const World& world) {
    std::vector<ResolvedWaypoint> plan;
    for (const SimulatorWaypoint& waypoint : route) {
        const LatLon position{waypoint.latitudeDeg, waypoint.longitudeDeg};
        plan.push_back({{waypoint.ident, position}, world.FindWaypoint(waypoint.ident, position)});
    }
    return plan;
}

SimulatorFollower::Handed SimulatorFollower::Update(Flight& flight) {
    Handed handed;
    const FlightGearLink::Status status = Read(flight);
    if (status.route && (status.routeChanges != routeApplied_ || reapply_)) {
        routeApplied_ = status.routeChanges;
        handed.route = *status.route;
        if (!status.route->empty())
            flight.SetPlan(RoutePlan(*status.route, flight.GetWorld()), RoutePlanSource);
        else
            flight.SetPlan(flight.ScenarioPlan(), NoRoutePlanSource);
    }
    const bool reapply = std::exchange(reapply_, false);
    if (!status.last || (status.updates == applied_ && !reapply)) return handed;
    applied_ = status.updates;
    const SimulatorSample& sample = *status.last;
    handed.sample = sample;
    flight.Follow({{sample.latitudeDeg, sample.longitudeDeg},
                   sample.headingDeg,
                   sample.groundSpeedKt,
                   sample.altitudeFt},
                  sample.magneticVariationDeg);
    if (navMhz_ != sample.navMhz) flight.TuneNav(sample.navMhz);
    if (adfKhz_ != sample.adfKhz) flight.TuneAdf(sample.adfKhz);
    navMhz_ = sample.navMhz;
    adfKhz_ = sample.adfKhz;
    return handed;
}

FollowStatus SimulatorFollower::Status() const {
    FlightGearLink::Status link;
    if (link_) {
        link = link_->Read();
    } else {
        std::lock_guard lock(replayMutex_);
        link = replayStatus_;
    }
    FollowStatus status;
    // Where a name led, once connected: "FlightGear at gpu-box.local:5401 (192.0.2.7)".
    status.source = link_ ? "FlightGear at " + link_->Target().Name(link.address) : source_;
    status.updates = link.updates;
    status.badAnswers = link.badAnswers;
    status.connections = link.connections;
    status.lastError = link.lastError;
    if (link.last)
        status.secondsSinceUpdate =
            std::chrono::duration<double>(FlightGearLink::Clock::now() - link.lastAt).count();
    status.receiving = status.secondsSinceUpdate && *status.secondsSinceUpdate < StaleSeconds;
    if (status.receiving)
        status.line = "following " + status.source;
    else if (status.secondsSinceUpdate)
        status.line =
            "no simulator data (" + std::to_string(long(std::floor(*status.secondsSinceUpdate))) + " s ago)";
    else
        status.line = "no simulator data (none yet)";
    status.routeProblem = link.routeProblem;
    if (!status.routeProblem.empty()) status.line += "; " + status.routeProblem;
    if (!link.route)
        status.route = "FlightGear's route not read yet";
    else if (link.route->empty())
        status.route = "FlightGear has no route";
    else {
        status.route = "FlightGear's route:";
        for (const SimulatorWaypoint& waypoint : *link.route)
            status.route += " " + Quoted(waypoint.ident);
    }
    return status;
}

nlohmann::ordered_json FollowJson(const FollowStatus& status) {
    return {{"source", status.source},
            {"receiving", status.receiving},
            {"seconds_since_update", status.secondsSinceUpdate ? nlohmann::json(*status.secondsSinceUpdate)
                                                               : nlohmann::json(nullptr)},
            {"updates", status.updates},
            {"bad_answers", status.badAnswers},
            {"connections", status.connections},
            {"last_error", status.lastError},
            {"line", status.line},
            {"route", status.route},
            {"route_problem", status.routeProblem}};
}
