#include "run/schedule.h"

SchedulePlayer::SchedulePlayer(const Scenario& scenario)
    : clicks_(scenario.clicks), tunings_(scenario.tunings), clickEvery_(scenario.clickEvery),
      tuneEvery_(scenario.tuneEvery), clickCycle_(scenario.clickCycle), navCycle_(scenario.navCycle),
      adfCycle_(scenario.adfCycle) {}

void SchedulePlayer::Restart() {
    nextClick_ = nextTuning_ = cycleClick_ = cycleTune_ = 0;
}

std::vector<ScenarioClick> SchedulePlayer::Play(long frame, Flight& flight) {
    for (; nextTuning_ < tunings_.size() && tunings_[nextTuning_].frame == frame; ++nextTuning_) {
        const ScenarioTuning& tuning = tunings_[nextTuning_];
        if (tuning.navMhz) flight.TuneNav(*tuning.navMhz);
        if (tuning.adfKhz) flight.TuneAdf(*tuning.adfKhz);
    }
    if (tuneEvery_ > 0 && frame > 0 && frame % tuneEvery_ == 0) {
        if (!navCycle_.empty()) flight.TuneNav(navCycle_[cycleTune_ % navCycle_.size()]);
        if (!adfCycle_.empty()) flight.TuneAdf(adfCycle_[cycleTune_ % adfCycle_.size()]);
        ++cycleTune_;
    }
    std::vector<ScenarioClick> listed;
    for (; nextClick_ < clicks_.size() && clicks_[nextClick_].frame == frame; ++nextClick_) {
        flight.Click(clicks_[nextClick_].x, clicks_[nextClick_].y);
        listed.push_back(clicks_[nextClick_]);
    }
    if (clickEvery_ > 0 && frame > 0 && frame % clickEvery_ == 0) {
        const ScenarioClick& click = clickCycle_[cycleClick_++ % clickCycle_.size()];
        flight.Click(click.x, click.y);
    }
    return listed;
}
