#include "world/aircraft.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A waypoint counts as passed when the aircraft comes this close, or starts to move away from it
// inside the capture radius (a standard-rate turn at 250 kt has a radius of about 1.3 NM).
constexpr double PassedM = 0.2 * MetresPerNm;
constexpr double CaptureM = 2.0 * MetresPerNm;

} // namespace

Aircraft::Aircraft(Mode mode, AircraftState state, std::vector<Waypoint> plan)
    : mode_(mode), state_(state), plan_(std::move(plan)) {
    state_.headingDeg = Normalised360(state_.headingDeg);
    state_.position.longitudeDeg = SignedLongitude(state_.position.longitudeDeg);
    if (mode_ != Mode::Plan) return;
    if (!plan_.empty() && Inverse(state_.position, plan_.front().position).distanceM < 0.5 * MetresPerNm) {
        passed_.push_back(0);
        active_ = 1;
    }
    if (active_ < plan_.size()) {
        const BearingDistance toNext = Inverse(state_.position, plan_[active_].position);
        lastDistanceM_ = toNext.distanceM;
    }
}

Aircraft Aircraft::Placed(AircraftState state) {
    return Aircraft(Mode::Placed, state, {});
}

Aircraft Aircraft::Heading(AircraftState state) {
    return Aircraft(Mode::Heading, state, {});
}

Aircraft Aircraft::FlyingPlan(AircraftState state, std::vector<Waypoint> plan) {
    return Aircraft(Mode::Plan, state, std::move(plan));
}

void Aircraft::Steer(double seconds) {
    if (mode_ != Mode::Plan || active_ >= plan_.size()) return;
    const BearingDistance toNext = Inverse(state_.position, plan_[active_].position);
    const bool movingAway = toNext.distanceM > lastDistanceM_;
    if (toNext.distanceM < PassedM || (toNext.distanceM < CaptureM && movingAway)) {
        passed_.push_back(active_);
        ++active_;
        if (active_ >= plan_.size()) return;
        lastDistanceM_ = Inverse(state_.position, plan_[active_].position).distanceM;
        return Steer(seconds);
    }
    lastDistanceM_ = toNext.distanceM;
    const double turn = AngleDifference(toNext.bearingDeg - state_.headingDeg);
    const double limit = StandardRateDegPerS * seconds;
    state_.headingDeg = Normalised360(state_.headingDeg + std::clamp(turn, -limit, limit));
}

void Aircraft::Advance(double seconds) {
    if (mode_ == Mode::Placed || seconds <= 0) return;
    Steer(seconds);
    const double distanceM = state_.speedKt * MetresPerNm / 3600.0 * seconds;
    const Destination next = Direct(state_.position, state_.headingDeg, distanceM);
    state_.position = next.position;
    // Along a great circle the true heading changes as the aircraft goes.
    state_.headingDeg = next.finalBearingDeg;
}
