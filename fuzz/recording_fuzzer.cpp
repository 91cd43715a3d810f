// Any bytes as a flight recording (JSON Lines): the reader either gives a scenario whose lines keep
// their order in time and its documented bounds, or throws std::runtime_error naming the file and
// the line at fault; it never crashes. What it gives, written again by the recorder and read back,
// is the same recording.
#include "record/recorder.h"
#include "record/recording_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

template <typename Item> void InTime(const std::vector<Item>& items, double end) {
    double last = 0;
    for (const Item& item : items) {
        if (item.seconds < last || item.seconds > end) std::abort();
        last = item.seconds;
    }
}

// The recording written again and read back: the same lines of each kind at the same times.
void RoundTrip(const Scenario& scenario) {
    const Recording& recording = *scenario.recorded;
    // In memory where the system offers it.
    static const std::string path =
        ((std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                    : std::filesystem::temp_directory_path()) /
         ("vemi-recording-fuzz-" + std::to_string(getpid()) + ".jsonl"))
            .string();
    {
        // Each kind in time order, merged in time.
        FlightRecorder recorder(path, scenario.text, recording.followed);
        size_t action = 0, sample = 0, route = 0;
        const auto at = [](const auto& items, size_t i) { return i < items.size() ? items[i].seconds : 2e9; };
        while (action < recording.actions.size() || sample < recording.samples.size() ||
               route < recording.routes.size()) {
            const double next = std::min(
                {at(recording.actions, action), at(recording.samples, sample), at(recording.routes, route)});
            if (at(recording.actions, action) == next) {
                recorder.Action(next, recording.actions[action++].action);
            } else if (at(recording.samples, sample) == next) {
                recorder.Sample(next, recording.samples[sample++].sample);
            } else {
                recorder.Route(next, recording.routes[route].waypoints);
                ++route;
            }
        }
        if (recording.complete) recorder.End(recording.endSeconds, scenario.frames);
    }
    const Scenario again = ReadScenario(path);
    unlink(path.c_str());
    const Recording& read = *again.recorded;
    if (read.actions.size() != recording.actions.size() || read.samples.size() != recording.samples.size() ||
        read.routes.size() != recording.routes.size() || read.complete != recording.complete ||
        read.followed != recording.followed || (recording.complete && again.frames != scenario.frames))
        std::abort();
    for (size_t i = 0; i < read.actions.size(); ++i)
        if (read.actions[i].action.kind != recording.actions[i].action.kind ||
            std::abs(read.actions[i].seconds - recording.actions[i].seconds) > 1e-6)
            std::abort();
    for (size_t i = 0; i < read.samples.size(); ++i)
        if (read.samples[i].sample.latitudeDeg != recording.samples[i].sample.latitudeDeg) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!IsRecordingText(text)) return 0;
    try {
        const Scenario scenario = ReadRecordingText(text, "fuzz.jsonl");
        const Recording& recording = *scenario.recorded;
        if (scenario.frames < 1 || !scenario.clicks.empty() || (!scenario.start && scenario.plan.empty()))
            std::abort();
        InTime(recording.actions, recording.endSeconds);
        InTime(recording.samples, recording.endSeconds);
        InTime(recording.routes, recording.endSeconds);
        RoundTrip(scenario);
    } catch (const std::runtime_error& error) {
        // "fuzz.jsonl:LINE: ..." or, for the recording as a whole, "fuzz.jsonl: ...".
        const std::string message = error.what();
        if (message.rfind("fuzz.jsonl:", 0) != 0) std::abort();
    }
    return 0;
}
