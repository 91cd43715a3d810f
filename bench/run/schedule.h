// A scenario's scheduled inputs played on a flight frame by frame: its clicks and tunings at their
// frames, and its click and tuning cycles every N frames. Frames count from the start or the last
// Restart. RunScenario and the cockpit each play one.
#pragma once

#include "run/flight.h"
#include "scenario/scenario.h"

#include <vector>

class SchedulePlayer {
public:
    SchedulePlayer() = default; // nothing scheduled
    explicit SchedulePlayer(const Scenario& scenario);

    // Queues on the flight what is due at this frame, tunings before clicks, each in the scenario's
    // order; called once for each frame, in order. Answers the clicks listed by frame.
    std::vector<ScenarioClick> Play(long frame, Flight& flight);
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
