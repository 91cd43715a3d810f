#include "run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const size_t index =
        std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - (share > 0 ? 1 : 0));
    std::nth_element(values.begin(), values.begin() + long(index), values.end());
    return values[index];
}

const TextDrawn* TextAt(const std::vector<TextDrawn>& texts, int32_t x, int32_t y) {
    const TextDrawn* found = nullptr;
    for (const TextDrawn& text : texts)
        if (text.x == x && text.y == y) found = &text;
    return found;
}

std::string FirstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

void PrepareRunDirectory(const Scenario& scenario, const ResolvedScenario& resolved, const World& world,
                         const RunOptions& options) {
    const fs::path run = options.runDirectory;
    fs::create_directories(run / "data");
    fs::create_directories(run / "saved simulations");
    const std::pair<std::string, const char*> maps[] = {{options.coastFile, "world_coast.dat"},
                                                        {options.riverFile, "rivers.dat"}};
    for (const auto& [source, name] : maps) {
        fs::remove(run / "data" / name);
        if (!source.empty()) fs::copy_file(source, run / "data" / name);
    }
    const fs::path situation = run / "saved simulations" / "vemi_fpl.sit";
    fs::remove(situation);
    if (resolved.plan.empty()) return; // no plan: the instrument shows "NO FPL"
    std::ofstream file(situation, std::ios::binary);
    file << SituationText(resolved.plan, world, scenario.signedLongitudes);
    if (!file) throw std::runtime_error(situation.string() + ": cannot write");
}

} // namespace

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

RunResult RunScenario(const Scenario& scenario, const World& world, const RunOptions& options,
                      const FrameSink& sink) {
    const ResolvedScenario resolved = Resolve(scenario, world);
    AircraftState state{resolved.start, scenario.headingDeg, scenario.placed ? 0.0 : scenario.speedKt,
                        scenario.altitudeFt};
    std::vector<Waypoint> plan;
    for (const ResolvedWaypoint& item : resolved.plan)
        plan.push_back(item.waypoint);
    Aircraft aircraft = scenario.placed         ? Aircraft::Placed(state)
                        : resolved.plan.empty() ? Aircraft::Heading(state)
                                                : Aircraft::FlyingPlan(state, plan);

    PrepareRunDirectory(scenario, resolved, world, options);
    const std::string libraryPath = fs::absolute(options.libraryPath).string();
    HostOptions hostOptions{fs::absolute(options.assetDirectory).string(),
                            scenario.signedLongitudes,
                            options.width,
                            options.height,
                            options.stride,
                            options.quiet};
    BenchHost host(world, aircraft, hostOptions);
    if (scenario.navMhz) host.TuneNav(*scenario.navMhz);
    if (scenario.adfKhz) host.TuneAdf(*scenario.adfKhz);

    RunResult result;
    // Filled in advance, so that the resident memory measured during the run does not grow with it.
    std::vector<double> drawMicroseconds(size_t(scenario.frames), 0.0);
    const double period = 1.0 / scenario.fps;
    result.framePeriodUs = period * 1e6;
    auto event = [&](long frame, std::string text) {
        result.events.push_back({frame, frame * period, std::move(text)});
    };
    {
        TraceRedirect trace(options.tracePath);
        WorkingDirectory inRun(options.runDirectory);
        PluginLibrary library(libraryPath); // its map files are read as it loads, here
        if (library.Export<DLLGetSDKVersionFn>("DLLGetSDKVersion")() != SdkVersion)
            result.faults.push_back("the instrument reports an SDK version other than 200");
        const int32_t reference = 1;
        // The answers the simulator relies on; anything else is a fault of the run.
        if (library.Export<DLLInitPrivateFn>("DLLInitPrivate")(host.ServiceTable(), reference) != reference ||
            library.Export<DLLGetReferenceNumberFn>("DLLGetReferenceNumber")() != reference)
            result.faults.push_back("the instrument does not keep the reference number");
        std::vector<void*> callbacks(CallbackTableSlots, nullptr);
        GaugeInfoRecord info{};
        if (library.Export<DLLInitFn>("DLLInit")(callbacks.data(), &info, uintptr_t(0x415)) != 1)
            result.faults.push_back("DLLInit did not return 1");
        auto callback = [&](int32_t slot) {
            if (callbacks[size_t(slot)] == nullptr)
                throw std::runtime_error("the instrument left callback slot " + std::to_string(slot) +
                                         " empty");
            return callbacks[size_t(slot)];
        };
        InstanceRecord* instance = nullptr;
        reinterpret_cast<CreateCallbackFn>(callback(CreateCallbackSlot))(GaugeKindCode, GaugeIdentityCode,
                                                                         &instance);
        if (instance == nullptr) throw std::runtime_error("the instrument created no instance");
        if (reinterpret_cast<MessageCallbackFn>(callback(MessageCallbackSlot))(instance, 0,
                                                                               BindMessageCode) != 1)
            result.faults.push_back("the instrument did not take the \"mes1\" message");
        reinterpret_cast<ResetCallbackFn>(callback(ResetCallbackSlot))();
        const auto draw = reinterpret_cast<DrawCallbackFn>(callback(DrawCallbackSlot));
        const auto mouse = reinterpret_cast<MouseCallbackFn>(callback(MouseCallbackSlot));

        size_t nextClick = 0, nextTuning = 0, cycleClick = 0, cycleTune = 0,
               passedSeen = aircraft.Passed().size();
        std::string lastLeg, lastNearest, lastVor, lastNdb, lastRange;
        bool lastNoPlan = false;
        // Warm-up: the instrument's selections and the host's lists reach their largest sizes as the
        // aircraft sees more of the map; by half-way through a long run they have.
        const long warmUpFrame = std::max<long>(1, scenario.frames / 2);
        const long progressEvery = std::max<long>(1, scenario.frames / 20);
        for (long frame = 0; frame < scenario.frames; ++frame) {
            host.BeginFrame(frame, frame * period, period);
            for (; nextTuning < scenario.tunings.size() && scenario.tunings[nextTuning].frame == frame;
                 ++nextTuning) {
                const ScenarioTuning& tuning = scenario.tunings[nextTuning];
                if (tuning.navMhz) host.TuneNav(*tuning.navMhz);
                if (tuning.adfKhz) host.TuneAdf(*tuning.adfKhz);
            }
            if (scenario.tuneEvery > 0 && frame > 0 && frame % scenario.tuneEvery == 0) {
                if (!scenario.navCycle.empty())
                    host.TuneNav(scenario.navCycle[cycleTune % scenario.navCycle.size()]);
                if (!scenario.adfCycle.empty())
                    host.TuneAdf(scenario.adfCycle[cycleTune % scenario.adfCycle.size()]);
                ++cycleTune;
            }
            for (; nextClick < scenario.clicks.size() && scenario.clicks[nextClick].frame == frame;
                 ++nextClick) {
                const ScenarioClick& click = scenario.clicks[nextClick];
                mouse(0, 0, click.x, click.y);
                event(frame, "click " + (click.zone.empty() ? "" : click.zone + " ") + "at (" +
                                 std::to_string(click.x) + ", " + std::to_string(click.y) + ")");
            }
            if (scenario.clickEvery > 0 && frame > 0 && frame % scenario.clickEvery == 0) {
                const ScenarioClick& click = scenario.clickCycle[cycleClick++ % scenario.clickCycle.size()];
                mouse(0, 0, click.x, click.y);
            }

            const size_t soundsBefore = host.Sounds().size();
            const auto begin = std::chrono::steady_clock::now();
            draw(instance, host.SurfaceRecord());
            const auto end = std::chrono::steady_clock::now();
            drawMicroseconds[size_t(frame)] = std::chrono::duration<double, std::micro>(end - begin).count();
            ++result.framesRun;
            if (sink) sink(frame, host.GetSurface());

            // What changed on the screen this frame, as a pilot would notice it.
            const std::vector<TextDrawn>& texts = host.FrameTexts();
            const TextDrawn* leg = TextAt(texts, 74, 125);
            const std::string legText = leg != nullptr && leg->text.rfind("FPL", 0) == 0 ? leg->text : "";
            if (legText != lastLeg) {
                event(frame, legText.empty() ? "leg read-out off" : "leg read-out " + legText);
                if (!legText.empty() && (result.legReadouts.empty() || result.legReadouts.back() != legText))
                    result.legReadouts.push_back(legText);
                lastLeg = legText;
            }
            const TextDrawn* nearest = TextAt(texts, 64, 91);
            const std::string nearestIdent = nearest != nullptr ? FirstWord(nearest->text) : "";
            if (nearestIdent != lastNearest) {
                event(frame,
                      nearest != nullptr ? "nearest airport " + nearest->text : "nearest-airport line off");
                lastNearest = nearestIdent;
            }
            const TextDrawn* vor = TextAt(texts, 37, 11);
            const std::string vorFrequency = vor != nullptr ? FirstWord(vor->text) : "";
            if (vorFrequency != lastVor) {
                event(frame, vor != nullptr ? "VOR received: " + vor->text : "VOR read-out off");
                lastVor = vorFrequency;
            }
            const TextDrawn* ndb = TextAt(texts, 112, 11);
            const std::string ndbFrequency = ndb != nullptr ? FirstWord(ndb->text) : "";
            if (ndbFrequency != lastNdb) {
                event(frame, ndb != nullptr ? "NDB received: " + ndb->text : "NDB read-out off");
                lastNdb = ndbFrequency;
            }
            const TextDrawn* range = TextAt(texts, 39, 125);
            if (range != nullptr && range->text != lastRange) {
                event(frame, "range " + range->text);
                lastRange = range->text;
            }
            const bool noPlan = TextAt(texts, 94, 74) != nullptr;
            if (noPlan != lastNoPlan) event(frame, noPlan ? "NO FPL shown" : "NO FPL gone");
            lastNoPlan = noPlan;
            for (size_t i = soundsBefore; i < host.Sounds().size(); ++i)
                event(frame, "sound " + host.Sounds()[i].name);

            aircraft.Advance(period);
            for (; passedSeen < aircraft.Passed().size(); ++passedSeen) {
                const std::string name = aircraft.Plan()[aircraft.Passed()[passedSeen]].name;
                result.waypointsPassed.push_back(name);
                event(frame, "aircraft passes waypoint " + std::to_string(aircraft.Passed()[passedSeen]) +
                                 " " + name);
            }
            if (frame + 1 == warmUpFrame) result.residentKbAfterWarmUp = ResidentKb();
            if (options.progress && scenario.frames >= 20000 && (frame + 1) % progressEvery == 0)
                std::fprintf(stderr, "vemi-bench: frame %ld of %ld (%.0f%%), resident memory %ld kB\n",
                             frame + 1, scenario.frames, 100.0 * double(frame + 1) / double(scenario.frames),
                             ResidentKb());
        }
        result.residentKbAtEnd = ResidentKb();
        result.lastFrameTexts = host.FrameTexts();
        reinterpret_cast<DestroyCallbackFn>(callback(DestroyCallbackSlot))(instance);
        library.Export<DLLKillFn>("DLLKill")();
    }
    result.framesDrawn = host.SurfacesDrawn();
    result.sounds = host.Sounds();
    result.position = aircraft.State().position;
    result.headingDeg = aircraft.State().headingDeg;
    result.drawMedianUs = Percentile(drawMicroseconds, 0.5);
    result.drawP99Us = Percentile(drawMicroseconds, 0.99);
    if (!drawMicroseconds.empty()) {
        const auto slowest = std::max_element(drawMicroseconds.begin(), drawMicroseconds.end());
        result.drawMaxUs = *slowest;
        result.drawMaxFrame = long(slowest - drawMicroseconds.begin());
    }
    result.unexpectedSlotCalls = host.UnexpectedSlotCalls();
    result.listsNotReleased = host.ListsOutstanding();
    result.memoryNotFreed = host.MemoryBlocksOutstanding();
    result.faults.insert(result.faults.end(), host.Faults().begin(), host.Faults().end());
    if (result.listsNotReleased > 0)
        result.faults.push_back(std::to_string(result.listsNotReleased) +
                                " airport or navaid lists never handed back");
    if (result.memoryNotFreed > 0)
        result.faults.push_back(std::to_string(result.memoryNotFreed) + " memory blocks never freed");
    if (host.FontsLoaded() > 0 || host.BitmapsLoaded() > 0)
        result.faults.push_back("fonts or bitmaps still loaded after DLLKill");
    return result;
}
