/*
 * Flies one aircraft in front of a loaded instrument, frame by frame. The constructor writes the
 * plan file, makes the host and then loads and starts the instrument; Step draws frames until
 * Finish shuts it down. Clicks, tunings and resets wait in pending_ until the next Step, while
 * changes to the aircraft take effect at once, mostly through RebuildAircraft, which makes it anew
 * from mode_ and plan_. The host refers to the same aircraft_, so it sees those changes without
 * being told.
 */
#include "run/flight.h"

#include "instrument.h"
#include "run/run_directory.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

Aircraft MakeAircraft(FlightMode mode, AircraftState state, const std::vector<ResolvedWaypoint>& plan) {
    std::vector<Waypoint> waypoints;
    for (const ResolvedWaypoint& item : plan)
        waypoints.push_back(item.waypoint);
    switch (mode) {
    case FlightMode::Placed:
        return Aircraft::Placed(state);
    case FlightMode::Plan:
        // A plan without waypoints cannot be flown, so the aircraft holds its heading instead.
        if (!waypoints.empty()) return Aircraft::FlyingPlan(state, waypoints);
        return Aircraft::Heading(state);
    case FlightMode::Heading:
        break;
    }
    return Aircraft::Heading(state);
}

} // namespace

// The order of the members matters: the trace and the working directory are in place before the
// instrument is loaded, and are given up only after it is gone, since members are destroyed in
// reverse.
struct Flight::Lifecycle {
    Lifecycle(const std::string& tracePath, const fs::path& runDirectory, const std::string& libraryPath,
              void* const* serviceTable)
        : trace(tracePath), inRun(runDirectory), instrument(libraryPath, serviceTable) {}
    TraceRedirect trace;
    WorkingDirectory inRun;
    Instrument instrument; // its map files are read as it loads, in the run directory
    bool finished = false;
};

std::vector<PlanPoint> SituationPlan(const std::vector<ResolvedWaypoint>& plan, const World& world) {
    std::vector<PlanPoint> points;
    for (const ResolvedWaypoint& item : plan) {
        PlanPoint point;
        point.latitudeDeg = item.waypoint.position.latitudeDeg;
        point.longitudeDeg = SignedLongitude(item.waypoint.position.longitudeDeg);
        // A waypoint with no record in the world is the user's own and has just its name; one with
        // a record takes ident, name and elevation from there.
        const NavRecord* record = item.record ? &world.Record(*item.record) : nullptr;
        if (record == nullptr) {
            point.kind = WaypointKind::User;
            point.ident = item.waypoint.name;
        } else {
            point.kind = record->kind == NavKind::Airport ? WaypointKind::Airport : WaypointKind::Navaid;
            point.ident = record->ident;
            point.name = record->name;
            point.altitudeFt = record->elevationFt;
        }
        points.push_back(point);
    }
    return points;
}

FlightSetup SetupOf(const Scenario& scenario, const World& world) {
    const ResolvedScenario resolved = Resolve(scenario, world);
    FlightSetup setup;
    setup.aircraft = {resolved.start, scenario.headingDeg, scenario.placed ? 0.0 : scenario.speedKt,
                      scenario.altitudeFt};
    // Placed wins over a plan. The plan is still kept in the setup, so it is written to the plan
    // file even though the aircraft does not fly it.
    setup.mode = scenario.placed         ? FlightMode::Placed
                 : resolved.plan.empty() ? FlightMode::Heading
                                         : FlightMode::Plan;
    setup.plan = resolved.plan;
    // A frequency not given becomes 0, which means off.
    setup.navMhz = scenario.navMhz.value_or(0);
    setup.adfKhz = scenario.adfKhz.value_or(0);
    setup.fps = scenario.fps;
    setup.signedLongitudes = scenario.signedLongitudes;
    return setup;
}

Flight::Flight(FlightSetup setup, const World& world, const RunOptions& options)
    : setup_(std::move(setup)), world_(world), options_(options),
      run_(options.runDirectory, options.coastFile, options.riverFile), plan_(setup_.plan),
      mode_(setup_.mode), aircraft_(MakeAircraft(mode_, setup_.aircraft, plan_)), period_(1.0 / setup_.fps) {
    WritePlanFile();
    // Made absolute before Lifecycle enters the run directory; a relative path would be looked up
    // from there afterwards.
    const std::string libraryPath = fs::absolute(options.libraryPath).string();
    HostOptions hostOptions{fs::absolute(options.assetDirectory).string(),
                            setup_.signedLongitudes,
                            options.width,
                            options.height,
                            options.stride,
                            options.quiet};
    host_ = std::make_unique<BenchHost>(world, aircraft_, hostOptions);
    // Both receivers are tuned before the instrument is loaded, so it finds the right frequencies
    // from its first call on.
    host_->TuneNav(setup_.navMhz);
    host_->TuneAdf(setup_.adfKhz);

    lifecycle_ =
        std::make_unique<Lifecycle>(options.tracePath, run_.Path(), libraryPath, host_->ServiceTable());
    // The answers the simulator relies on; anything else is a fault of the run.
    startFaults_ = lifecycle_->instrument.Start(1, uintptr_t(0x415));
    if (lifecycle_->instrument.instance == nullptr)
        throw std::runtime_error("the instrument created no instance");
}

Flight::~Flight() {
    Finish();
}

void Flight::Finish() {
    // Makes a second call harmless: the destructor calls this even when the owner has already done
    // so.
    if (lifecycle_ == nullptr || lifecycle_->finished) return;
    lifecycle_->finished = true;
    // The instance goes first and the library's own shutdown second, the reverse of how they came
    // up.
    lifecycle_->instrument.Destroy();
    lifecycle_->instrument.Kill();
}

std::vector<std::string> Flight::Faults() const {
    std::vector<std::string> faults = startFaults_;
    faults.insert(faults.end(), host_->Faults().begin(), host_->Faults().end());
    // What is still held counts as a fault only after Finish; until then the instrument may
    // rightly be using it. Call Finish first to get the full list.
    if (lifecycle_ == nullptr || !lifecycle_->finished) return faults;
    if (host_->ListsOutstanding() > 0)
        faults.push_back(std::to_string(host_->ListsOutstanding()) +
                         " airport or navaid lists never handed back");
    if (host_->MemoryBlocksOutstanding() > 0)
        faults.push_back(std::to_string(host_->MemoryBlocksOutstanding()) + " memory blocks never freed");
    if (host_->FontsLoaded() > 0 || host_->BitmapsLoaded() > 0)
        faults.push_back("fonts or bitmaps still loaded after DLLKill");
    return faults;
}

Flight::StepResult Flight::Step(bool advanceTime) {
    if (lifecycle_->finished) throw std::logic_error("Flight::Step after Finish");
    // frame_ counts every draw, simulatedFrames_ only those that moved time on. The time is a
    // product and not a running sum, so rounding does not build up: 90 such frames at 30 a second
    // give 3 s. A redraw passes 0 as the time elapsed.
    host_->BeginFrame(frame_, double(simulatedFrames_) * period_, advanceTime ? period_ : 0.0);
    // Inputs are handed over in the order they were given, before the draw, so this frame already
    // shows their effect.
    for (const Input& input : pending_) {
        switch (input.kind) {
        case Input::Kind::Click:
            lifecycle_->instrument.Click(input.x, input.y);
            // Logs the frame in which the click reached the instrument, which may be later than
            // the call to Click.
            clicks_.push_back({frame_, input.x, input.y});
            break;
        case Input::Kind::Nav:
            host_->TuneNav(input.value);
            break;
        case Input::Kind::Adf:
            host_->TuneAdf(input.value);
            break;
        case Input::Kind::Reset:
            lifecycle_->instrument.Reset();
            break;
        }
    }
    pending_.clear();
    StepResult result;
    // Counted between the inputs and the draw, so that sounds caused by a click can be told from
    // those of the draw.
    result.soundsBeforeDraw = host_->Sounds().size();
    const auto begin = std::chrono::steady_clock::now();
    lifecycle_->instrument.Draw(host_->SurfaceRecord());
    const auto end = std::chrono::steady_clock::now();
    result.drawMicroseconds = std::chrono::duration<double, std::micro>(end - begin).count();
    ++frame_;
    // The aircraft moves after the draw, so the first frame shows it where it started.
    if (advanceTime) {
        aircraft_.Advance(period_);
        ++simulatedFrames_;
    }
    return result;
}

void Flight::Click(int32_t x, int32_t y) {
    pending_.push_back({Input::Kind::Click, x, y, 0});
}

void Flight::TuneNav(double mhz) {
    pending_.push_back({Input::Kind::Nav, 0, 0, mhz});
}

void Flight::TuneAdf(double khz) {
    pending_.push_back({Input::Kind::Adf, 0, 0, khz});
}

void Flight::ResetInstrument() {
    pending_.push_back({Input::Kind::Reset, 0, 0, 0});
}

void Flight::RebuildAircraft(AircraftState state, size_t firstWaypoint) {
    // The host keeps a reference to aircraft_, so it is assigned in place; a plan is flown on from the
    // waypoint given (the one flown to when the speed or altitude changes).
    const std::vector<ResolvedWaypoint> rest(plan_.begin() + long(std::min(firstWaypoint, plan_.size())),
                                             plan_.end());
    // A first waypoint past the end leaves no waypoints, and in plan mode the aircraft then holds
    // its heading.
    aircraft_ = MakeAircraft(mode_, state, rest);
}

// The aircraft may hold only the tail of plan_, so its own index is counted back from the end.
// With 5 waypoints, rebuilt from index 2, it holds 3; when its own index is 1 the answer is 5 - (3
// - 1) = 3.
size_t Flight::ActiveWaypoint() const {
    return plan_.size() - (aircraft_.Plan().size() - aircraft_.ActiveWaypoint());
}

void Flight::SetHeading(double degrees) {
    AircraftState state = aircraft_.State();
    state.headingDeg = degrees;
    if (mode_ == FlightMode::Plan) mode_ = FlightMode::Heading; // a heading given by hand leaves the plan
    // The mode is no longer Plan here, so the waypoint given has no effect. A placed aircraft
    // stays placed and only turns.
    RebuildAircraft(state, 0);
}

void Flight::SetSpeed(double knots) {
    AircraftState state = aircraft_.State();
    state.speedKt = knots;
    RebuildAircraft(state, ActiveWaypoint());
}

void Flight::SetAltitude(double feet) {
    AircraftState state = aircraft_.State();
    state.altitudeFt = feet;
    RebuildAircraft(state, ActiveWaypoint());
}

void Flight::SetMode(FlightMode mode) {
    // Setting the same mode again must not rebuild, as that would send a flight back to its first
    // waypoint.
    if (mode == mode_) return;
    mode_ = mode;
    RebuildAircraft(aircraft_.State(), 0);
}

void Flight::SetPosition(LatLon position) {
    AircraftState state = aircraft_.State();
    state.position = position;
    RebuildAircraft(state, ActiveWaypoint());
}

// The waypoint is an index into the current plan_, so a new plan has to be set before this call;
// SetPlan afterwards would start again at the first.
void Flight::Place(AircraftState state, FlightMode mode, size_t waypoint) {
    mode_ = mode;
    RebuildAircraft(state, waypoint);
}

// Takes the state as it comes and leaves plan_ alone. The aircraft is placed so that it does not
// fly on by itself between two calls.
void Flight::Follow(AircraftState state, double magneticVariationDeg) {
    mode_ = FlightMode::Placed;
    aircraft_ = Aircraft::Placed(state);
    host_->SetMagneticVariation(magneticVariationDeg);
}

void Flight::WritePlanFile() const {
    run_.WritePlan(SituationPlan(plan_, world_), setup_.signedLongitudes);
}

void Flight::SetPlan(const std::vector<ResolvedWaypoint>& plan, std::string source) {
    plan_ = plan;
    planSource_ = std::move(source);
    // The file is written at once but the reset is queued, so by the time the instrument is reset
    // the new plan is there. The mode stays as it was: a flight on a heading does not start to
    // follow the plan.
    WritePlanFile();
    RebuildAircraft(aircraft_.State(), 0);
    ResetInstrument();
}

// Brings back the setup's plan, mode, aircraft and tuning, but not the frame counters, so
// simulated time runs on. Inputs already waiting are still delivered first, then the tunings and
// last the instrument's reset.
void Flight::Reset() {
    plan_ = setup_.plan;
    planSource_ = ScenarioPlanSource;
    mode_ = setup_.mode;
    aircraft_ = MakeAircraft(mode_, setup_.aircraft, plan_);
    WritePlanFile();
    TuneNav(setup_.navMhz);
    TuneAdf(setup_.adfKhz);
    ResetInstrument();
}
