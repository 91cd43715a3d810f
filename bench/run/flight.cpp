#include "flight.h"

#include "run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The instrument library, loaded and unloaded with the platform's loader.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("cannot load the instrument: ") + dlerror());
    }
    ~PluginLibrary() { dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    template <typename Fn> Fn Export(const char* name) const {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("the instrument has no export ") + name);
        return reinterpret_cast<Fn>(symbol);
    }

private:
    void* handle_;
};

// Sends the process's standard output (the instrument's clip trace) to a file or nowhere for as long
// as it lives; "-" leaves it alone.
class TraceRedirect {
public:
    explicit TraceRedirect(const std::string& path) {
        if (path == "-") return;
        std::fflush(stdout);
        const int target =
            open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (target < 0) throw std::runtime_error(path + ": cannot create the trace file");
        saved_ = dup(STDOUT_FILENO);
        dup2(target, STDOUT_FILENO);
        close(target);
    }
    ~TraceRedirect() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    TraceRedirect(const TraceRedirect&) = delete;
    TraceRedirect& operator=(const TraceRedirect&) = delete;

private:
    int saved_ = -1;
};

// Goes into a directory and back out again.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

void PrepareMapFiles(const RunOptions& options) {
    const fs::path run = options.runDirectory;
    fs::create_directories(run / "data");
    fs::create_directories(run / "saved simulations");
    const std::pair<std::string, const char*> maps[] = {{options.coastFile, "world_coast.dat"},
                                                        {options.riverFile, "rivers.dat"}};
    for (const auto& [source, name] : maps) {
        fs::remove(run / "data" / name);
        if (!source.empty()) fs::copy_file(source, run / "data" / name);
    }
}

Aircraft MakeAircraft(FlightMode mode, AircraftState state, const std::vector<ResolvedWaypoint>& plan) {
    std::vector<Waypoint> waypoints;
    for (const ResolvedWaypoint& item : plan)
        waypoints.push_back(item.waypoint);
    switch (mode) {
    case FlightMode::Placed:
        return Aircraft::Placed(state);
    case FlightMode::Plan:
        if (!waypoints.empty()) return Aircraft::FlyingPlan(state, waypoints);
        return Aircraft::Heading(state);
    case FlightMode::Heading:
        break;
    }
    return Aircraft::Heading(state);
}

FlightMode ScenarioMode(const Scenario& scenario, const ResolvedScenario& resolved) {
    return scenario.placed         ? FlightMode::Placed
           : resolved.plan.empty() ? FlightMode::Heading
                                   : FlightMode::Plan;
}

AircraftState ScenarioState(const Scenario& scenario, const ResolvedScenario& resolved) {
    return {resolved.start, scenario.headingDeg, scenario.placed ? 0.0 : scenario.speedKt,
            scenario.altitudeFt};
}

} // namespace

struct Flight::Lifecycle {
    Lifecycle(const std::string& tracePath, const fs::path& runDirectory, const std::string& libraryPath)
        : trace(tracePath), inRun(runDirectory), library(libraryPath) {}
    TraceRedirect trace;
    WorkingDirectory inRun;
    PluginLibrary library; // its map files are read as it loads, in the run directory
    std::vector<void*> callbacks = std::vector<void*>(CallbackTableSlots, nullptr);
    InstanceRecord* instance = nullptr;
    DrawCallbackFn draw = nullptr;
    MouseCallbackFn mouse = nullptr;
    ResetCallbackFn reset = nullptr;
    bool finished = false;

    void* Callback(int32_t slot) const {
        if (callbacks[size_t(slot)] == nullptr)
            throw std::runtime_error("the instrument left callback slot " + std::to_string(slot) + " empty");
        return callbacks[size_t(slot)];
    }
};

std::string SituationText(const std::vector<ResolvedWaypoint>& plan, const World& world,
                          bool signedLongitudes) {
    std::string text = "[Situation]\nTitle=vemi-bench flight plan\n\n[FlightPlan]\n";
    for (const ResolvedWaypoint& item : plan) {
        double longitude = SignedLongitude(item.waypoint.position.longitudeDeg) * ArcSecondsPerDegree;
        if (!signedLongitudes && longitude < 0) longitude += 1296000.0;
        const double latitude = item.waypoint.position.latitudeDeg * ArcSecondsPerDegree;
        const NavRecord* record = item.record ? &world.Record(*item.record) : nullptr;
        char block[512];
        if (record != nullptr && record->kind == NavKind::Airport)
            std::snprintf(block, sizeof block,
                          "<wpnt>\nsarw\n<llps>\n%.4f,%.4f,%.1f\n<name>\n%s\n<dbky>\n%s\n<endo>\n", latitude,
                          longitude, record->elevationFt, record->name.c_str(), record->ident.c_str());
        else if (record != nullptr)
            std::snprintf(block, sizeof block, "<wpnt>\nsnav\n<llps>\n%.4f,%.4f,%.1f\n<name>\n%s\n<endo>\n",
                          latitude, longitude, record->elevationFt, record->ident.c_str());
        else
            std::snprintf(block, sizeof block, "<wpnt>\nusrw\n<llps>\n%.4f,%.4f,0.0\n<name>\n%s\n<endo>\n",
                          latitude, longitude, item.waypoint.name.c_str());
        text += block;
    }
    return text;
}

Flight::Flight(const Scenario& scenario, const World& world, const RunOptions& options)
    : scenario_(scenario), world_(world), options_(options), resolved_(Resolve(scenario, world)),
      plan_(resolved_.plan), mode_(ScenarioMode(scenario, resolved_)),
      aircraft_(MakeAircraft(mode_, ScenarioState(scenario, resolved_), plan_)), period_(1.0 / scenario.fps) {
    options_.runDirectory = fs::absolute(options.runDirectory).string();
    PrepareMapFiles(options_);
    WritePlanFile();
    const std::string libraryPath = fs::absolute(options.libraryPath).string();
    HostOptions hostOptions{fs::absolute(options.assetDirectory).string(),
                            scenario.signedLongitudes,
                            options.width,
                            options.height,
                            options.stride,
                            options.quiet};
    host_ = std::make_unique<BenchHost>(world, aircraft_, hostOptions);
    if (scenario.navMhz) host_->TuneNav(*scenario.navMhz);
    if (scenario.adfKhz) host_->TuneAdf(*scenario.adfKhz);

    lifecycle_ = std::make_unique<Lifecycle>(options.tracePath, options_.runDirectory, libraryPath);
    Lifecycle& life = *lifecycle_;
    const PluginLibrary& library = life.library;
    if (library.Export<DLLGetSDKVersionFn>("DLLGetSDKVersion")() != SdkVersion)
        startFaults_.push_back("the instrument reports an SDK version other than 200");
    const int32_t reference = 1;
    // The answers the simulator relies on; anything else is a fault of the run.
    if (library.Export<DLLInitPrivateFn>("DLLInitPrivate")(host_->ServiceTable(), reference) != reference ||
        library.Export<DLLGetReferenceNumberFn>("DLLGetReferenceNumber")() != reference)
        startFaults_.push_back("the instrument does not keep the reference number");
    GaugeInfoRecord info{};
    if (library.Export<DLLInitFn>("DLLInit")(life.callbacks.data(), &info, uintptr_t(0x415)) != 1)
        startFaults_.push_back("DLLInit did not return 1");
    reinterpret_cast<CreateCallbackFn>(life.Callback(CreateCallbackSlot))(GaugeKindCode, GaugeIdentityCode,
                                                                          &life.instance);
    if (life.instance == nullptr) throw std::runtime_error("the instrument created no instance");
    if (reinterpret_cast<MessageCallbackFn>(life.Callback(MessageCallbackSlot))(life.instance, 0,
                                                                                BindMessageCode) != 1)
        startFaults_.push_back("the instrument did not take the \"mes1\" message");
    life.reset = reinterpret_cast<ResetCallbackFn>(life.Callback(ResetCallbackSlot));
    life.reset();
    life.draw = reinterpret_cast<DrawCallbackFn>(life.Callback(DrawCallbackSlot));
    life.mouse = reinterpret_cast<MouseCallbackFn>(life.Callback(MouseCallbackSlot));
}

Flight::~Flight() {
    Finish();
}

void Flight::Finish() {
    if (lifecycle_ == nullptr || lifecycle_->finished) return;
    lifecycle_->finished = true;
    reinterpret_cast<DestroyCallbackFn>(lifecycle_->Callback(DestroyCallbackSlot))(lifecycle_->instance);
    lifecycle_->library.Export<DLLKillFn>("DLLKill")();
}

std::vector<std::string> Flight::Faults() const {
    std::vector<std::string> faults = startFaults_;
    faults.insert(faults.end(), host_->Faults().begin(), host_->Faults().end());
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
    host_->BeginFrame(frame_, double(simulatedFrames_) * period_, advanceTime ? period_ : 0.0);
    for (const Input& input : pending_) {
        switch (input.kind) {
        case Input::Kind::Click:
            lifecycle_->mouse(0, 0, input.x, input.y);
            ++clicksDelivered_;
            break;
        case Input::Kind::Nav:
            host_->TuneNav(input.value);
            break;
        case Input::Kind::Adf:
            host_->TuneAdf(input.value);
            break;
        case Input::Kind::Reset:
            lifecycle_->reset();
            break;
        }
    }
    pending_.clear();
    StepResult result;
    result.soundsBeforeDraw = host_->Sounds().size();
    const auto begin = std::chrono::steady_clock::now();
    lifecycle_->draw(lifecycle_->instance, host_->SurfaceRecord());
    const auto end = std::chrono::steady_clock::now();
    result.drawMicroseconds = std::chrono::duration<double, std::micro>(end - begin).count();
    ++frame_;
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

std::vector<ScenarioClick> Flight::ApplyScheduled(long frame) {
    const Scenario& scenario = scenario_;
    for (; nextTuning_ < scenario.tunings.size() && scenario.tunings[nextTuning_].frame == frame;
         ++nextTuning_) {
        const ScenarioTuning& tuning = scenario.tunings[nextTuning_];
        if (tuning.navMhz) TuneNav(*tuning.navMhz);
        if (tuning.adfKhz) TuneAdf(*tuning.adfKhz);
    }
    if (scenario.tuneEvery > 0 && frame > 0 && frame % scenario.tuneEvery == 0) {
        if (!scenario.navCycle.empty()) TuneNav(scenario.navCycle[cycleTune_ % scenario.navCycle.size()]);
        if (!scenario.adfCycle.empty()) TuneAdf(scenario.adfCycle[cycleTune_ % scenario.adfCycle.size()]);
        ++cycleTune_;
    }
    std::vector<ScenarioClick> listed;
    for (; nextClick_ < scenario.clicks.size() && scenario.clicks[nextClick_].frame == frame; ++nextClick_) {
        const ScenarioClick& click = scenario.clicks[nextClick_];
        Click(click.x, click.y);
        listed.push_back(click);
    }
    if (scenario.clickEvery > 0 && frame > 0 && frame % scenario.clickEvery == 0) {
        const ScenarioClick& click = scenario.clickCycle[cycleClick_++ % scenario.clickCycle.size()];
        Click(click.x, click.y);
    }
    return listed;
}

void Flight::RebuildAircraft(AircraftState state, size_t firstWaypoint) {
    // The host keeps a reference to aircraft_, so it is assigned in place; a plan is flown on from the
    // waypoint given (the one flown to when the speed or altitude changes).
    const std::vector<ResolvedWaypoint> rest(plan_.begin() + long(std::min(firstWaypoint, plan_.size())),
                                             plan_.end());
    aircraft_ = MakeAircraft(mode_, state, rest);
}

size_t Flight::ActiveWaypoint() const {
    return plan_.size() - (aircraft_.Plan().size() - aircraft_.ActiveWaypoint());
}

void Flight::SetHeading(double degrees) {
    AircraftState state = aircraft_.State();
    state.headingDeg = degrees;
    if (mode_ == FlightMode::Plan) mode_ = FlightMode::Heading; // a heading given by hand leaves the plan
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
    if (mode == mode_) return;
    mode_ = mode;
    RebuildAircraft(aircraft_.State(), 0);
}

void Flight::SetPosition(LatLon position) {
    AircraftState state = aircraft_.State();
    state.position = position;
    RebuildAircraft(state, ActiveWaypoint());
}

void Flight::WritePlanFile() const {
    const fs::path situation = fs::path(options_.runDirectory) / "saved simulations" / "vemi_fpl.sit";
    fs::remove(situation);
    if (plan_.empty()) return; // no plan: the instrument shows "NO FPL"
    const fs::path temporary = situation.string() + ".new";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << SituationText(plan_, world_, scenario_.signedLongitudes);
        if (!file) throw std::runtime_error(situation.string() + ": cannot write");
    }
    fs::rename(temporary, situation);
}

void Flight::SetPlan(const std::vector<ResolvedWaypoint>& plan) {
    plan_ = plan;
    WritePlanFile();
    RebuildAircraft(aircraft_.State(), 0);
    ResetInstrument();
}

void Flight::Reset() {
    plan_ = resolved_.plan;
    mode_ = ScenarioMode(scenario_, resolved_);
    aircraft_ = MakeAircraft(mode_, ScenarioState(scenario_, resolved_), plan_);
    WritePlanFile();
    TuneNav(scenario_.navMhz.value_or(0));
    TuneAdf(scenario_.adfKhz.value_or(0));
    nextClick_ = nextTuning_ = cycleClick_ = cycleTune_ = 0;
    ResetInstrument();
}
