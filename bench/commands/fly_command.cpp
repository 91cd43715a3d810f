/*
 * Flies one scenario to its end and reports it, as JSON or as text for a person. RunFly reads the
 * scenario and the world, starts a follower if there is one, and hands them to RunScenario, whose
 * result feeds the report and the exit status. The signal handler and the run share only
 * StopRequested: the handler sets it, and the run has its address in the options. The follower's
 * status is read once, after the flight, so that report and verdict speak of the same numbers.
 */
#include "commands/fly_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// SIGINT, SIGTERM and SIGHUP (the terminal closed) end a flight as if it had no more frames, so that
// its recording and report are complete; a second one ends the program at once.
std::atomic<bool> StopRequested{false};

void EndFlightOnSignals() {
    // SA_RESETHAND restores a signal's default action as its handler is entered, which is what
    // lets its second arrival end the program. The handler only stores to an atomic flag, because
    // very little else is allowed inside a signal handler.
    struct sigaction action {};
    action.sa_handler = [](int) { StopRequested = true; };
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

std::string Hex(uint32_t colour) {
    // The mask drops the top byte, so at most six digits and the closing zero are written:
    // 0xFF00FF80 gives "00ff80".
    char text[8];
    std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFF);
    return text;
}

nlohmann::ordered_json LastFrameTextsJson(const std::vector<TextDrawn>& texts) {
    // Made an array from the start: a default JSON value is null, so a frame without texts would
    // otherwise print null instead of []. The plan and the sounds begin the same way.
    nlohmann::ordered_json out = nlohmann::json::array();
    for (const TextDrawn& text : texts)
        out.push_back(nlohmann::ordered_json{{"font", text.font},
                                             {"x", text.x},
                                             {"y", text.y},
                                             {"colour", Hex(text.colour)},
                                             {"text", text.text}});
    return out;
}

nlohmann::ordered_json PlanJson(const std::vector<Waypoint>& plan) {
    nlohmann::ordered_json out = nlohmann::json::array();
    for (const Waypoint& waypoint : plan)
        out.push_back(nlohmann::ordered_json{{"ident", waypoint.name},
                                             {"lat", waypoint.position.latitudeDeg},
                                             {"lon", waypoint.position.longitudeDeg}});
    return out;
}

// What `fly --json` prints: the run's outcome, its timing and what the simulator gave.
nlohmann::ordered_json FlyJson(const RunResult& result, const std::optional<FollowStatus>& followed) {
    // The ordered type prints the keys in the order they are inserted here; the plain one would
    // sort them by name.
    nlohmann::ordered_json out;
    out["frames"] = result.framesDrawn;
    out["frames_run"] = result.framesRun;
    out["sounds"] = nlohmann::json::array();
    for (const SoundPlayed& sound : result.sounds)
        out["sounds"].push_back({{"frame", sound.frame}, {"name", sound.name}});
    out["last_frame_texts"] = LastFrameTextsJson(result.lastFrameTexts);
    out["position"] = {{"lat", result.position.latitudeDeg}, {"lon", result.position.longitudeDeg}};
    out["heading_deg"] = result.headingDeg;
    out["draw_us"] = {{"median", result.drawMedianUs}, {"p99", result.drawP99Us}, {"max", result.drawMaxUs}};
    out["draw_max_frame"] = result.drawMaxFrame;
    out["frame_us"] = result.framePeriodUs;
    out["leg_readouts"] = result.legReadouts;
    out["waypoints_passed"] = result.waypointsPassed;
    out["plan"] = PlanJson(result.plan);
    out["plan_source"] = result.planSource;
    out["radios"] = {{"nav_mhz", result.navMhz}, {"adf_khz", result.adfKhz}};
    out["unexpected_slot_calls"] = result.unexpectedSlotCalls;
    out["lists_not_released"] = result.listsNotReleased;
    out["memory_not_freed"] = result.memoryNotFreed;
    out["faults"] = result.faults;
    out["resident_kb"] = {{"after_warm_up", result.residentKbAfterWarmUp}, {"end", result.residentKbAtEnd}};
    // Without a follower the key is left out rather than set to null.
    if (followed) out["simulator"] = FollowJson(*followed);
    return out;
}

// What `fly` prints for a person: the events of the run, where it ended, its timing.
void PrintFly(const Scenario& scenario, const RunResult& result,
              const std::optional<FollowStatus>& followed) {
    const double period = result.framePeriodUs;
    // The seconds come from the frames that ran, not from those the scenario asks for, since a
    // signal can end the flight early: 450 frames at 18 fps are 25.0 s.
    std::printf("%s: %ld frames at %.0f fps (%.1f s simulated)\n", scenario.path.c_str(), result.framesRun,
                scenario.fps, double(result.framesRun) / scenario.fps);
    for (const RunEvent& event : result.events)
        std::printf("  frame %7ld  %8.1f s  %s\n", event.frame, event.seconds, event.text.c_str());
    std::printf("aircraft at the end: %.5f %.5f, heading %.0f true\n", result.position.latitudeDeg,
                result.position.longitudeDeg, result.headingDeg);
    std::printf("waypoints passed by the aircraft: %zu; arrival sounds played: %zu\n",
                result.waypointsPassed.size(), result.sounds.size());
    std::printf("frames drawn: %ld of %ld draw calls\n", result.framesDrawn, result.framesRun);
    // Each time is also given as a share of the frame period: a median of 250 us in a frame of
    // 50000 us prints as 0.50%.
    std::printf("draw callback: median %.1f us, 99th percentile %.1f us, max %.1f us at frame %ld"
                " (%.2f%%, %.2f%%, %.2f%% of the %.0f us frame)\n",
                result.drawMedianUs, result.drawP99Us, result.drawMaxUs, result.drawMaxFrame,
                100 * result.drawMedianUs / period, 100 * result.drawP99Us / period,
                100 * result.drawMaxUs / period, period);
    std::printf("resident memory: %ld kB half-way (after warm-up), %ld kB at the end\n",
                result.residentKbAfterWarmUp, result.residentKbAtEnd);
    std::printf("unexpected service slot calls: %ld; lists not released: %zu\n", result.unexpectedSlotCalls,
                result.listsNotReleased);
    if (followed)
        std::printf("%s: %ld updates, %ld answers ignored, %ld connections; %s; %s\n",
                    followed->source.c_str(), followed->updates, followed->badAnswers, followed->connections,
                    followed->line.c_str(), followed->route.c_str());
}

// Following, a run without a single sample showed nothing of the simulator: a failure.
int FollowedVerdict(const RunResult& result, const std::optional<FollowStatus>& followed, double fps) {
    // With no follower, or after at least one update, the host faults alone decide the status.
    if (!followed || followed->updates > 0) return Verdict(result);
    std::fprintf(stderr, "vemi-bench: no data from %s in %.1f s: %s\n", followed->source.c_str(),
                 double(result.framesRun) / fps,
                 followed->lastError.empty() ? "no answer" : followed->lastError.c_str());
    // Called for what it prints: host faults are still listed, but its value is dropped because
    // the status is 1 either way.
    Verdict(result);
    return 1;
}

} // namespace

void AddFlyCommand(CLI::App& app, FlyOptions& options) {
    options.command =
        app.add_subcommand("fly", "Fly a scenario without pictures: what a pilot sees, and timing");
    options.common.AddTo(*options.command, "none");
    options.command->add_flag("--json", options.json, "print one JSON object instead");
    CLI::Option* follow = AddFollowOption(*options.command, options.common.follow);
    AddRecordOption(*options.command, options.common.record);
    // The follow option's pointer is kept for needs(), which makes the parser refuse --seconds on
    // its own. The range starts above 0 because 0 in the field means that the option was not
    // given.
    options.command
        ->add_option("--seconds", options.seconds,
                     "with --follow: follow for this many seconds (default: the scenario's frames)")
        ->check(CLI::Range(0.1, 86400.0))
        ->needs(follow);
}

int RunFly(const FlyOptions& fly) {
    const CommonOptions& common = fly.common.Known();
    Scenario scenario = ReadScenario(common.scenarioPath);
    const World world = LoadWorld(common.navdataPath);
    // Its path is the default run directory, so it has to outlive the run; the directory is
    // removed when RunFly returns.
    TemporaryDirectory temporary;
    RunOptions options = common.ToRunOptions(temporary.path.string());
    options.progress = true;
    options.stop = &StopRequested;
    const std::unique_ptr<SimulatorFollower> follower = StartFollowing(common.follow, scenario);
    // Done before the recorder and the run are given the scenario, so both see the new length. At
    // 18 fps, 10 s become 180 frames; at 4 fps, 0.1 s is 0.4 of a frame, which rounds to 0 and is
    // raised to 1. A follower that is not live keeps the scenario's own frames.
    if (follower != nullptr && follower->Live() && fly.seconds > 0)
        scenario.frames = std::max(1L, std::lround(fly.seconds * scenario.fps));
    // Set only now: during the loading above a signal keeps its default action and ends the
    // program, as there is no flight yet to finish.
    EndFlightOnSignals();
    // The recorder is made as an argument, thus before the first frame, and is handed over to the
    // run. The follower is only lent, by plain pointer, because its status is still read below.
    const RunResult result = RunScenario(scenario, world, options, {}, follower.get(),
                                         OpenRecorder(common.record, scenario, follower.get()));
    // On standard error, so that with --json standard output holds nothing but the object.
    if (!result.recording.empty()) std::fprintf(stderr, "vemi-bench: %s\n", result.recording.c_str());
    const std::optional<FollowStatus> followed =
        follower != nullptr ? std::optional(follower->Status()) : std::nullopt;
    if (fly.json)
        std::printf("%s\n", FlyJson(result, followed).dump(1).c_str());
    else
        PrintFly(scenario, result, followed);
    return FollowedVerdict(result, followed, scenario.fps);
}
