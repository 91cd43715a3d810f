/*
 * Turns what happens to a flight between frames into a single ordered stream that can be written
 * down and done again. Do applies an action to the flight and then hands it to the recorder, if
 * there is one; the schedule, the replay and Redraw all pass through it. BeforeFrame sets the
 * order within a frame: schedule, replay, then the follower, whose route and sample go to the
 * recorder directly. A recording begun in mid-flight opens with actions that rebuild the present
 * state, so a replay needs only the scenario and the file.
 */
#include "record/pilot.h"

#include <cmath>

namespace {

// How far a recorded airport or navaid may be from the world's record of it to be taken as that
// record: both come from the same navdata, so only the printed digits differ.
constexpr double SamePlaceNm = 0.1;

// The waypoint must have a kind, which is dereferenced here untested; ResolvedPlan calls this only
// for those that do. Ident and kind are both compared because other records may lie within the
// same tenth of a mile. The first match wins.
std::optional<size_t> RecordNamed(const RecordedWaypoint& waypoint, const World& world) {
    const std::vector<size_t> near = *waypoint.kind == NavKind::Airport
                                         ? world.AirportsWithin(waypoint.position, SamePlaceNm)
                                         : world.NavaidsWithin(waypoint.position, SamePlaceNm);
    for (const size_t index : near)
        if (world.Record(index).ident == waypoint.ident && world.Record(index).kind == *waypoint.kind)
            return index;
    return std::nullopt;
}

} // namespace

std::vector<RecordedWaypoint> RecordedPlan(const std::vector<ResolvedWaypoint>& plan, const World& world) {
    std::vector<RecordedWaypoint> recorded;
    for (const ResolvedWaypoint& item : plan) {
        RecordedWaypoint waypoint{item.waypoint.name, item.waypoint.position, std::nullopt};
        // A user waypoint has no record, so its kind stays empty, and that emptiness is what makes
        // ResolvedPlan skip the search and keep it as a user waypoint.
        if (item.record) waypoint.kind = world.Record(*item.record).kind;
        recorded.push_back(std::move(waypoint));
    }
    return recorded;
}

std::vector<ResolvedWaypoint> ResolvedPlan(const std::vector<RecordedWaypoint>& plan, const World& world) {
    std::vector<ResolvedWaypoint> resolved;
    for (const RecordedWaypoint& waypoint : plan) {
        const std::optional<size_t> record = waypoint.kind ? RecordNamed(waypoint, world) : std::nullopt;
        // A match takes the world's own ident and position instead of the recorded digits, so
        // rounding in the recording does not shift the waypoint.
        if (record)
            resolved.push_back({{world.Record(*record).ident,
                                 {world.Record(*record).latitudeDeg, world.Record(*record).longitudeDeg}},
                                record});
        else
            resolved.push_back({{waypoint.ident, waypoint.position}, std::nullopt});
    }
    return resolved;
}

Pilot::Pilot(Flight& flight, SchedulePlayer schedule, SimulatorFollower* follower, const Recording* replay)
    : flight_(flight), schedule_(std::move(schedule)), follower_(follower), replay_(replay) {}

// Place sets everything in one call, filling what the action leaves out from the flight's present
// state. The other kind touches only the values given, one setter at a time.
void Pilot::SetAircraft(const PilotAction& action) {
    if (action.kind == PilotAction::Kind::Place) {
        AircraftState state = flight_.GetAircraft().State();
        state = {action.position.value_or(state.position), action.headingDeg.value_or(state.headingDeg),
                 action.speedKt.value_or(state.speedKt), action.altitudeFt.value_or(state.altitudeFt)};
        flight_.Place(state, action.mode.value_or(flight_.Mode()), action.waypoint);
        return;
    }
    // In the cockpit's order: a heading given by hand leaves the plan.
    if (action.mode) flight_.SetMode(*action.mode);
    if (action.position) flight_.SetPosition(*action.position);
    // Whole turns are dropped: 370 becomes 10, and 360 becomes 0.
    if (action.headingDeg) flight_.SetHeading(std::fmod(*action.headingDeg, 360.0));
    if (action.speedKt) flight_.SetSpeed(*action.speedKt);
    if (action.altitudeFt) flight_.SetAltitude(*action.altitudeFt);
}

void Pilot::Do(const PilotAction& action) {
    using Kind = PilotAction::Kind;
    switch (action.kind) {
    case Kind::Click:
        flight_.Click(action.x, action.y);
        break;
    case Kind::Tune:
        if (action.navMhz) flight_.TuneNav(*action.navMhz);
        if (action.adfKhz) flight_.TuneAdf(*action.adfKhz);
        break;
    case Kind::Plan:
        flight_.SetPlan(ResolvedPlan(action.plan, flight_.GetWorld()), action.planSource);
        break;
    case Kind::Aircraft:
    case Kind::Place:
        SetAircraft(action);
        break;
    case Kind::Reset:
        flight_.Reset();
        // Following, the simulator's radios again rather than the scenario's.
        if (follower_ != nullptr) follower_->ReapplyAfterReset();
        // The player and its frame count go back together, so a click set for frame 10 falls due
        // again at frame 10 after the reset.
        schedule_.Restart();
        scheduleFrame_ = 0;
        break;
    case Kind::Redraw:
        flight_.Step(false);
        break;
    case Kind::Paused:
    case Kind::TimeScale:
        break; // the cockpit's clock: the flight's own time does not see them
    }
    // Pause and time scale change nothing in the flight but are recorded all the same, because a
    // replay has to pass them on to replayed_.
    if (recorder_) recorder_->Action(flight_.SimulatedSeconds(), action);
}

void Pilot::Redraw() {
    Do(PilotAction{});
}

void Pilot::PlayReplay(double until, std::vector<std::string>* notes) {
    if (replay_ == nullptr) return;
    // Stops at the first action later than `until`, so the actions must be in time order.
    // nextReplayed_ only moves forward, and each action is done once.
    for (; nextReplayed_ < replay_->actions.size() && replay_->actions[nextReplayed_].seconds <= until;
         ++nextReplayed_) {
        const PilotAction& action = replay_->actions[nextReplayed_].action;
        Do(action);
        if (replayed_) replayed_(action);
        if (notes != nullptr && action.kind != PilotAction::Kind::Redraw)
            notes->push_back(DescribeAction(action));
    }
}

void Pilot::BeforeFrame(std::vector<std::string>* notes) {
    // Play returns the clicks for the notes and leaves the actions to do in due_. The count rises
    // after the call, so the first frame is frame 0.
    for (const ScenarioClick& click : schedule_.Play(scheduleFrame_++, due_))
        if (notes != nullptr) notes->push_back(DescribeAction(ClickAction(click.x, click.y, click.zone)));
    for (const PilotAction& action : due_)
        Do(action);
    due_.clear();
    // Taken by the live run before the frame at this time: the same frame takes it here.
    PlayReplay(flight_.SimulatedSeconds() + flight_.FramePeriod() / 2, notes);
    if (follower_ == nullptr) return;
    const SimulatorFollower::Handed handed = follower_->Update(flight_);
    if (recorder_ && handed.route) recorder_->Route(flight_.SimulatedSeconds(), *handed.route);
    if (recorder_ && handed.sample) recorder_->Sample(flight_.SimulatedSeconds(), *handed.sample);
}

// Actions recorded after the last frame have no later BeforeFrame to take them. The half period
// allows for rounding in the times, as it does there.
void Pilot::FinishReplay() {
    if (replay_ != nullptr) PlayReplay(replay_->endSeconds + flight_.FramePeriod() / 2, nullptr);
}

std::optional<double> Pilot::ReplayLength() const {
    if (replay_ == nullptr) return std::nullopt;
    return replay_->endSeconds;
}

// Half a frame early counts as done, so a clock that falls just short through rounding does not
// cost an extra frame: with a 0.05 s period and an end at 10 s, it is true from 9.975 s.
bool Pilot::ReplayDone() const {
    return replay_ != nullptr &&
           flight_.SimulatedSeconds() >= replay_->endSeconds - flight_.FramePeriod() / 2;
}

void Pilot::StartRecording(std::unique_ptr<FlightRecorder> recorder) {
    recorder_ = std::move(recorder);
    recordingStart_ = flight_.SimulatedSeconds();
    recorder_->StartAt(recordingStart_);
    // Before the first frame the flight is still where a replay begins, so nothing needs to be
    // brought over.
    if (flight_.FramesRun() == 0) return;
    // The flight as it is: a replay starts from the scenario and is brought here before its first frame.
    const double now = recordingStart_;
    // These go straight to the recorder, not through Do, since the flight is already in this
    // state. The plan comes before the place, which names the active waypoint.
    PilotAction plan = ActionOf(PilotAction::Kind::Plan);
    plan.plan = RecordedPlan(flight_.Plan(), flight_.GetWorld());
    plan.planSource = flight_.PlanSource();
    recorder_->Action(now, plan);
    const AircraftState& state = flight_.GetAircraft().State();
    PilotAction place = ActionOf(PilotAction::Kind::Place);
    place.mode = flight_.Mode();
    place.position = state.position;
    // Adding a turn first brings a small negative heading into range: -10 is recorded as 350.
    place.headingDeg = std::fmod(state.headingDeg + 360.0, 360.0);
    place.speedKt = state.speedKt;
    place.altitudeFt = state.altitudeFt;
    place.waypoint = flight_.ActiveWaypoint();
    recorder_->Action(now, place);
    PilotAction tune = ActionOf(PilotAction::Kind::Tune);
    tune.navMhz = flight_.Host().NavMhz();
    tune.adfKhz = flight_.Host().AdfKhz();
    recorder_->Action(now, tune);
    // The clicks so far set the instrument's pages and layers: each again, with a frame drawn after it.
    for (const DeliveredClick& click : flight_.Clicks()) {
        recorder_->Action(now, ClickAction(click.x, click.y));
        recorder_->Action(now, PilotAction{});
    }
}

std::string Pilot::StopRecording() {
    if (!recorder_) return "";
    // Frames are counted from the time since recording began, rounded because the division is
    // rarely exact: 12.5 s to 20 s at 0.05 s a frame gives 150.
    recorder_->End(flight_.SimulatedSeconds(),
                   std::lround((flight_.SimulatedSeconds() - recordingStart_) / flight_.FramePeriod()));
    // Taken after End, so that it reports a finished recording, and before reset destroys the
    // recorder and closes the file.
    const std::string line = recorder_->Line();
    recorder_.reset();
    return line;
}
