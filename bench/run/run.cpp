#include "run/run.h"

#include "record/pilot.h"
#include "run/flight.h"
#include "services/screen_readouts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

namespace {

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const size_t index =
        std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - (share > 0 ? 1 : 0));
    std::nth_element(values.begin(), values.begin() + long(index), values.end());
    return values[index];
}

std::string FirstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// What a pilot would notice frame by frame, written to the run's event log: read-outs that change,
// sounds, waypoints passed.
class PilotLog {
public:
    // Waypoints the aircraft counts as passed already at the start are not news.
    PilotLog(RunResult& result, double period, size_t passedAtStart)
        : result_(result), period_(period), passedSeen_(passedAtStart) {}

    void Event(long frame, std::string text) {
        result_.events.push_back({frame, frame * period_, std::move(text)});
    }

    void Screen(long frame, const ScreenReadouts& screen) {
        const TextDrawn* leg = screen.leg;
        const std::string legText = leg != nullptr && leg->text.rfind("FPL", 0) == 0 ? leg->text : "";
        if (legText != lastLeg_) {
            Event(frame, legText.empty() ? "leg read-out off" : "leg read-out " + legText);
            if (!legText.empty() && (result_.legReadouts.empty() || result_.legReadouts.back() != legText))
                result_.legReadouts.push_back(legText);
            lastLeg_ = legText;
        }
        Changed(frame, screen.nearestAirport, lastNearest_, "nearest airport ", "nearest-airport line off");
        Changed(frame, screen.vor, lastVor_, "VOR received: ", "VOR read-out off");
        Changed(frame, screen.ndb, lastNdb_, "NDB received: ", "NDB read-out off");
        if (screen.range != nullptr && screen.range->text != lastRange_) {
            Event(frame, "range " + screen.range->text);
            lastRange_ = screen.range->text;
        }
        const bool noPlan = screen.noPlan != nullptr;
        if (noPlan != lastNoPlan_) Event(frame, noPlan ? "NO FPL shown" : "NO FPL gone");
        lastNoPlan_ = noPlan;
    }

    void Sounds(long frame, const std::vector<SoundPlayed>& sounds, size_t before) {
        for (size_t i = before; i < sounds.size(); ++i)
            Event(frame, "sound " + sounds[i].name);
    }

    void Passed(long frame, const Aircraft& aircraft) {
        for (; passedSeen_ < aircraft.Passed().size(); ++passedSeen_) {
            const size_t index = aircraft.Passed()[passedSeen_];
            result_.waypointsPassed.push_back(aircraft.Plan()[index].name);
            Event(frame,
                  "aircraft passes waypoint " + std::to_string(index) + " " + aircraft.Plan()[index].name);
        }
    }

private:
    // A read-out told by its first word (an ident or a frequency): noticed when that changes.
    void Changed(long frame, const TextDrawn* text, std::string& last, const char* shown, const char* off) {
        const std::string key = text != nullptr ? FirstWord(text->text) : "";
        if (key == last) return;
        Event(frame, text != nullptr ? shown + text->text : off);
        last = key;
    }

    RunResult& result_;
    double period_;
    std::string lastLeg_, lastNearest_, lastVor_, lastNdb_, lastRange_;
    bool lastNoPlan_ = false;
    size_t passedSeen_;
};

// The flight's plan and where it came from, as the event log says it.
std::string FlightPlanLine(const Flight& flight) {
    std::vector<std::string> idents;
    for (const ResolvedWaypoint& item : flight.Plan())
        idents.push_back(item.waypoint.name);
    return PlanLine(flight.PlanSource(), idents);
}

void SummariseDrawTimes(const std::vector<double>& drawMicroseconds, RunResult& result) {
    result.drawMedianUs = Percentile(drawMicroseconds, 0.5);
    result.drawP99Us = Percentile(drawMicroseconds, 0.99);
    if (drawMicroseconds.empty()) return;
    const auto slowest = std::max_element(drawMicroseconds.begin(), drawMicroseconds.end());
    result.drawMaxUs = *slowest;
    result.drawMaxFrame = long(slowest - drawMicroseconds.begin());
}

// What the instrument left with the host: calls to unused slots, lists and memory never handed back
// (the run's faults are the flight's, Flight::Faults).
void CountHostLeftovers(const BenchHost& host, RunResult& result) {
    result.unexpectedSlotCalls = host.UnexpectedSlotCalls();
    result.listsNotReleased = host.ListsOutstanding();
    result.memoryNotFreed = host.MemoryBlocksOutstanding();
}

// What the run leaves once its last frame is drawn: where the aircraft and the plan ended, the timing
// and what the instrument and the host kept.
void Summarise(Flight& flight, std::vector<double> drawMicroseconds, RunResult& result) {
    const BenchHost& host = flight.Host();
    result.residentKbAtEnd = ResidentKb();
    result.lastFrameTexts = host.FrameTexts();
    flight.Finish();
    result.framesDrawn = host.SurfacesDrawn();
    result.sounds = host.Sounds();
    result.position = flight.GetAircraft().State().position;
    result.headingDeg = flight.GetAircraft().State().headingDeg;
    for (const ResolvedWaypoint& item : flight.Plan())
        result.plan.push_back(item.waypoint);
    result.planSource = flight.PlanSource();
    result.navMhz = host.NavMhz();
    result.adfKhz = host.AdfKhz();
    result.clicks = flight.Clicks();
    drawMicroseconds.resize(size_t(result.framesRun));
    SummariseDrawTimes(drawMicroseconds, result);
    CountHostLeftovers(host, result);
    result.faults = flight.Faults();
}

// Following a simulator: whether data come and where the plan came from, when either changes.
class FollowLog {
public:
    FollowLog(PilotLog& log, const Flight& flight) : log_(log), planLine_(FlightPlanLine(flight)) {}
    void After(long frame, const Flight& flight, const SimulatorFollower& follower) {
        const FollowStatus status = follower.Status();
        if (status.receiving != receiving_) log_.Event(frame, status.line);
        receiving_ = status.receiving;
        const std::string plan = FlightPlanLine(flight);
        if (plan != planLine_) log_.Event(frame, plan);
        planLine_ = plan;
    }

private:
    PilotLog& log_;
    bool receiving_ = false;
    std::string planLine_;
};

} // namespace

RunResult RunScenario(const Scenario& scenario, const World& world, const RunOptions& options,
                      const FrameSink& sink, SimulatorFollower* follower,
                      std::unique_ptr<FlightRecorder> recorder) {
    RunResult result;
    // Filled in advance, so that the resident memory measured during the run does not grow with it.
    std::vector<double> drawMicroseconds(size_t(scenario.frames), 0.0);
    const double period = 1.0 / scenario.fps;
    result.framePeriodUs = period * 1e6;
    Flight flight(FollowingSetup(SetupOf(scenario, world), follower), world, options);
    PilotLog log(result, period, flight.GetAircraft().Passed().size());
    Pilot pilot(flight, SchedulePlayer(scenario), follower,
                scenario.recorded ? &*scenario.recorded : nullptr);
    if (recorder) pilot.StartRecording(std::move(recorder));
    FollowLog followLog(log, flight);
    const BenchHost& host = flight.Host();
    // Warm-up: the instrument's selections and the host's lists reach their largest sizes as the
    // aircraft sees more of the map; by half-way through a long run they have.
    const long warmUpFrame = std::max<long>(1, scenario.frames / 2);
    const long progressEvery = std::max<long>(1, scenario.frames / 20);
    // Following a simulator, frames keep to the wall clock, as the simulator's own do.
    const auto startedAt = std::chrono::steady_clock::now();
    for (long frame = 0; frame < scenario.frames && !(options.stop && *options.stop); ++frame) {
        if (follower != nullptr && follower->Live())
            std::this_thread::sleep_until(startedAt + std::chrono::duration<double>(double(frame) * period));
        std::vector<std::string> notes;
        pilot.BeforeFrame(&notes);
        for (std::string& note : notes)
            log.Event(frame, std::move(note));
        if (follower != nullptr) followLog.After(frame, flight, *follower);
        const Flight::StepResult step = flight.Step();
        drawMicroseconds[size_t(frame)] = step.drawMicroseconds;
        ++result.framesRun;
        if (sink) sink(frame, host.GetSurface());
        log.Screen(frame, ReadScreen(host.FrameTexts()));
        log.Sounds(frame, host.Sounds(), step.soundsBeforeDraw);
        log.Passed(frame, flight.GetAircraft());
        if (frame + 1 == warmUpFrame) result.residentKbAfterWarmUp = ResidentKb();
        if (options.progress && scenario.frames >= 20000 && (frame + 1) % progressEvery == 0)
            std::fprintf(stderr, "vemi-bench: frame %ld of %ld (%.0f%%), resident memory %ld kB\n", frame + 1,
                         scenario.frames, 100.0 * double(frame + 1) / double(scenario.frames), ResidentKb());
    }
    if (result.framesRun == scenario.frames) pilot.FinishReplay();
    result.recording = pilot.StopRecording();
    Summarise(flight, std::move(drawMicroseconds), result);
    return result;
}
