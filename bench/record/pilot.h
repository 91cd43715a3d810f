// Everything done to a flight between its frames goes through a Pilot, so that a recording has all
// of it and a replay does all of it again: the scenario's scheduled clicks and tunings, the cockpit's
// actions, a recording's actions replayed, and a followed simulator's samples and routes. Only the
// thread that owns the flight calls it.
#pragma once

#include "record/recorder.h"
#include "record/recording.h"
#include "run/flight.h"
#include "run/follow.h"
#include "run/schedule.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A resolved plan as a recording keeps it, and back: a recorded airport or navaid is the world's
// record of its ident and kind at its place (within a tenth of a mile), else a user waypoint there.
std::vector<RecordedWaypoint> RecordedPlan(const std::vector<ResolvedWaypoint>& plan, const World& world);
std::vector<ResolvedWaypoint> ResolvedPlan(const std::vector<RecordedWaypoint>& plan, const World& world);

class Pilot {
public:
    // The follower (none: the bench flies the aircraft) and the recording replayed (none) are not owned.
    Pilot(Flight& flight, SchedulePlayer schedule, SimulatorFollower* follower, const Recording* replay);

    // Applied to the flight (queued for its next frame) and recorded.
    void Do(const PilotAction& action);
    // Before a frame that moves time on: the schedule's tunings and clicks due (frames count from the
    // start or the last reset), the replay's actions due by the flight's time (with the frames it drew
    // with no time passing), then the follower's update. What a pilot would notice of them goes to
    // notes, when given.
    void BeforeFrame(std::vector<std::string>* notes = nullptr);
    // A frame drawn with no time passing (paused), recorded.
    void Redraw();
    // After the last frame: the replay's actions still due (redraws at the end), applied.
    void FinishReplay();

    // Records from now on. A flight that has begun is recorded from where it is: its plan, aircraft,
    // radios and the clicks it took so far come first.
    void StartRecording(std::unique_ptr<FlightRecorder> recorder);
    // Writes the end line and closes the file; answers the recorder's last word (empty: none).
    std::string StopRecording();
    const FlightRecorder* Recorder() const { return recorder_.get(); }
    // Called with each action the replay does again (the cockpit follows its time scale).
    void OnReplayed(std::function<void(const PilotAction&)> replayed) { replayed_ = std::move(replayed); }
    // Replaying: the recording's length (seconds); none otherwise.
    std::optional<double> ReplayLength() const;
    bool ReplayDone() const;

private:
    void PlayReplay(double until, std::vector<std::string>* notes);
    void SetAircraft(const PilotAction& action);

    Flight& flight_;
    SchedulePlayer schedule_;
    SimulatorFollower* follower_;
    const Recording* replay_;
    size_t nextReplayed_ = 0;
    long scheduleFrame_ = 0;
    std::vector<PilotAction> due_; // the schedule's, reused frame after frame
    std::unique_ptr<FlightRecorder> recorder_;
    double recordingStart_ = 0;
    std::function<void(const PilotAction&)> replayed_;
};
