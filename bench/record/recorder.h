// Writing a recording as the flight goes on (record/recording.h has the format): each line is
// written to the file as it happens, whole, with a single write, so that a program killed, a disk
// that fills or a power cut leaves every line before it. Nothing is kept in memory.
#pragma once

#include "record/recording.h"

#include <string>
#include <vector>

class FlightRecorder {
public:
    // Creates the file (replacing one there) and writes its header at once, so that a path that
    // cannot be written is refused before the flight: throws std::runtime_error naming it. The
    // header holds the scenario's JSON (`scenarioText`) without its scheduled clicks and tunings,
    // and what the flight follows (empty: the bench flies it).
    FlightRecorder(const std::string& path, const std::string& scenarioText, const std::string& followed);
    ~FlightRecorder();
    FlightRecorder(const FlightRecorder&) = delete;
    FlightRecorder& operator=(const FlightRecorder&) = delete;

    // Times are written from this time of the flight's (simulated seconds) on: 0 unless set.
    void StartAt(double seconds) { startSeconds_ = seconds; }
    // Each at the flight's simulated time.
    void Action(double seconds, const PilotAction& action);
    void Sample(double seconds, const SimulatorSample& sample);
    void Route(double seconds, const std::vector<SimulatorWaypoint>& route);
    // The end line, after the flight's last frame: `seconds` simulated, the frames that moved time
    // on since the recording began. Nothing is written after it.
    void End(double seconds, long frames);

    const std::string& Path() const { return path_; }
    double Seconds() const { return lastSeconds_; } // recording time of the last line
    long Lines() const { return lines_; }
    // A write that failed ("No space left on device"): the recording stops there; empty when none.
    const std::string& Error() const { return error_; }
    // For people: "recording to PATH (120.5 s, 1204 lines)" or what stopped it.
    std::string Line() const;

private:
    void WriteLine(double seconds, const char* key, const std::string& value);
    void Write(const std::string& line);

    std::string path_;
    int fd_ = -1;
    double startSeconds_ = 0, lastSeconds_ = 0;
    long lines_ = 0;
    bool ended_ = false;
    std::string error_;
};

// The time now in UTC, in a strftime format: the header's start, the cockpit's recording names.
std::string UtcText(const char* format);
