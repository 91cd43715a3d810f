// A scenario's scheduled inputs played on a flight frame by frame: its clicks and tunings at their
// frames, and its click and tuning cycles every N frames. Frames count from the start or the last
// Restart. A Pilot (record/pilot.h) plays one.
#pragma once

#include "record/recording.h"
#include "scenario/scenario.h"

#include <vector>

class SchedulePlayer {
public:
    SchedulePlayer() = default; // nothing scheduled
    explicit SchedulePlayer(const Scenario& scenario);

    // Adds to `due` what is due at this frame, tunings before clicks, each in the scenario's order;
    // called once for each frame, in order. Answers the clicks listed by frame.
    std::vector<ScenarioClick> Play(long frame, std::vector<PilotAction>& due);
    // From frame 0 again.
    void Restart();

private:
    std::vector<ScenarioClick> clicks_;
    std::vector<ScenarioTuning> tunings_;
    long clickEvery_ = 0, tuneEvery_ = 0;
    std::vector<ScenarioClick> clickCycle_;
    std::vector<double> navCycle_, adfCycle_;
    size_t nextClick_ = 0, nextTuning_ = 0, cycleClick_ = 0, cycleTune_ = 0;
};
