#include "run.h"

#include "flight.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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

} // namespace

RunResult RunScenario(const Scenario& scenario, const World& world, const RunOptions& options,
                      const FrameSink& sink) {
    RunResult result;
    // Filled in advance, so that the resident memory measured during the run does not grow with it.
    std::vector<double> drawMicroseconds(size_t(scenario.frames), 0.0);
    const double period = 1.0 / scenario.fps;
    result.framePeriodUs = period * 1e6;
    auto event = [&](long frame, std::string text) {
        result.events.push_back({frame, frame * period, std::move(text)});
    };
    Flight flight(scenario, world, options);
    const BenchHost& host = flight.Host();
    const Aircraft& aircraft = flight.GetAircraft();
    {
        size_t passedSeen = aircraft.Passed().size();
        std::string lastLeg, lastNearest, lastVor, lastNdb, lastRange;
        bool lastNoPlan = false;
        // Warm-up: the instrument's selections and the host's lists reach their largest sizes as the
        // aircraft sees more of the map; by half-way through a long run they have.
        const long warmUpFrame = std::max<long>(1, scenario.frames / 2);
        const long progressEvery = std::max<long>(1, scenario.frames / 20);
        for (long frame = 0; frame < scenario.frames; ++frame) {
            for (const ScenarioClick& click : flight.ApplyScheduled(frame))
                event(frame, "click " + (click.zone.empty() ? "" : click.zone + " ") + "at (" +
                                 std::to_string(click.x) + ", " + std::to_string(click.y) + ")");
            const Flight::StepResult step = flight.Step();
            const size_t soundsBefore = step.soundsBeforeDraw;
            drawMicroseconds[size_t(frame)] = step.drawMicroseconds;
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
        flight.Finish();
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
    result.faults = flight.Faults();
    return result;
}
