/*
 * Writes a flight to a file as lines of JSON: a header with the scenario, then one timed line for
 * each action, sample or route, and an end line. All of them go through Write, which keeps the
 * first error and drops whatever follows, so a full disk ends the recording but not the flight.
 * Line reports the outcome.
 */
#include "record/recorder.h"

#include "record/recording_json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

// The scenario's JSON for a recording's header: without its schedule (each click and tuning is a
// line), its frame count (the end line has it) and any earlier recording.
Json RecordingScenario(const std::string& scenarioText) {
    Json scenario = Json::parse(scenarioText);
    // Left in, the schedule would be played by the scenario and again by the recorded lines.
    for (const char* key : {"clicks", "tune", "click_cycle", "tune_cycle", "frames", "recorded"})
        scenario.erase(key);
    return scenario;
}

} // namespace

FlightRecorder::FlightRecorder(const std::string& path, const std::string& scenarioText,
                               const std::string& followed)
    : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error(path + ": cannot record the flight here: " + std::strerror(errno));
    Json header = {{"recording", 1}, {"scenario", RecordingScenario(scenarioText)}};
    if (!followed.empty()) header["followed"] = followed;
    header["started"] = UtcText("%Y-%m-%dT%H:%M:%SZ");
    Write(header.dump() + "\n");
    if (!error_.empty()) throw std::runtime_error(path + ": cannot record the flight here: " + error_);
}

FlightRecorder::~FlightRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

// A write may take only part of the line, so it goes on from where it stopped, and an interrupted
// call is tried again. Only a line written whole is counted; a failure can leave a partial one at
// the end of the file.
void FlightRecorder::Write(const std::string& line) {
    if (!error_.empty() || ended_) return;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = written < 0 ? std::strerror(errno) : "nothing written";
            return;
        }
        done += size_t(written);
    }
    ++lines_;
}

// `value` must already be JSON, as it is inserted unquoted. Times count from startSeconds_ and
// never go back, which a replay relies on: started at 12.5, an action at 12.55 gets 0.05, and an
// earlier one after it gets 0.05 too.
void FlightRecorder::WriteLine(double seconds, const char* key, const std::string& value) {
    // Rounded to the microsecond: times read back compare with the flight's frames, which are
    // milliseconds apart, and a line stays short.
    lastSeconds_ = std::max(lastSeconds_, std::round((seconds - startSeconds_) * 1e6) / 1e6);
    Write("{\"t\":" + Json(lastSeconds_).dump() + ",\"" + key + "\":" + value + "}\n");
}

void FlightRecorder::Action(double seconds, const PilotAction& action) {
    const auto [key, value] = ActionJson(action);
    WriteLine(seconds, key, value.dump());
}

void FlightRecorder::Sample(double seconds, const SimulatorSample& sample) {
    WriteLine(seconds, "sample", SampleJson(sample).dump());
}

void FlightRecorder::Route(double seconds, const std::vector<SimulatorWaypoint>& route) {
    WriteLine(seconds, "route", RouteJson(route).dump());
}

void FlightRecorder::End(double seconds, long frames) {
    if (ended_) return;
    WriteLine(seconds, "end", Json{{"frames", frames}}.dump());
    // Set after the end line, because Write ignores everything once it is true.
    ended_ = true;
}

std::string FlightRecorder::Line() const {
    char figures[64];
    std::snprintf(figures, sizeof figures, " (%.1f s, %ld lines)", lastSeconds_, lines_);
    // An error is reported ahead of ended_, since End sets that even when its line could not be
    // written.
    if (!error_.empty()) return "recording to " + path_ + " stopped: " + error_ + figures;
    return (ended_ ? "recorded to " : "recording to ") + path_ + figures;
}

// The formatted text must fit in 63 characters.
std::string UtcText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}
