#include "run/schedule.h"

SchedulePlayer::SchedulePlayer(const Scenario& scenario)
    : clicks_(scenario.clicks), tunings_(scenario.tunings), clickEvery_(scenario.clickEvery),
      tuneEvery_(scenario.tuneEvery), clickCycle_(scenario.clickCycle), navCycle_(scenario.navCycle),
      adfCycle_(scenario.adfCycle) {}

void SchedulePlayer::Restart() {
    nextClick_ = nextTuning_ = cycleClick_ = cycleTune_ = 0;
}

namespace {

PilotAction Tune(std::optional<double> navMhz, std::optional<double> adfKhz) {
    PilotAction action = ActionOf(PilotAction::Kind::Tune);
    action.navMhz = navMhz;
    action.adfKhz = adfKhz;
    return action;
}

PilotAction Click(const ScenarioClick& click) {
    return ClickAction(click.x, click.y, click.zone);
}

} // namespace

std::vector<ScenarioClick> SchedulePlayer::Play(long frame, std::vector<PilotAction>& due) {
    for (; nextTuning_ < tunings_.size() && tunings_[nextTuning_].frame == frame; ++nextTuning_)
        due.push_back(Tune(tunings_[nextTuning_].navMhz, tunings_[nextTuning_].adfKhz));
    if (tuneEvery_ > 0 && frame > 0 && frame % tuneEvery_ == 0) {
        std::optional<double> nav, adf;
        if (!navCycle_.empty()) nav = navCycle_[cycleTune_ % navCycle_.size()];
        if (!adfCycle_.empty()) adf = adfCycle_[cycleTune_ % adfCycle_.size()];
        if (nav || adf) due.push_back(Tune(nav, adf));
        ++cycleTune_;
    }
    std::vector<ScenarioClick> listed;
    for (; nextClick_ < clicks_.size() && clicks_[nextClick_].frame == frame; ++nextClick_) {
        due.push_back(Click(clicks_[nextClick_]));
        listed.push_back(clicks_[nextClick_]);
    }
    if (clickEvery_ > 0 && frame > 0 && frame % clickEvery_ == 0)
        due.push_back(Click(clickCycle_[cycleClick_++ % clickCycle_.size()]));
    return listed;
}
