// A scenario flown from start to end: a Flight stepped for the scenario's frames with its scheduled
// clicks and tunings, gathering what a pilot would see.
#pragma once

#include "record/recorder.h"
#include "run/flight.h"
#include "run/follow.h"
#include "run/run_options.h"
#include "scenario/scenario.h"
#include "services/bench_host.h"
#include "world/world.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Something a pilot would have noticed, at a frame.
struct RunEvent {
    long frame;
    double seconds; // simulated time
    std::string text;
};

// Resident memory of this process (kB).
long ResidentKb();

struct RunResult {
    long framesRun = 0;   // draw calls made
    long framesDrawn = 0; // frames the instrument completed (SurfaceDrawn)
    std::vector<SoundPlayed> sounds;
    std::vector<TextDrawn> lastFrameTexts;
    std::vector<RunEvent> events;
    std::vector<std::string> legReadouts; // each distinct leg read-out, in order of appearance
    LatLon position{};                    // aircraft at the end
    double headingDeg = 0;
    std::vector<std::string> waypointsPassed; // by the aircraft
    std::vector<Waypoint> plan;               // the plan flown at the end
    std::string planSource;                   // where it came from: "from FlightGear's route"
    double navMhz = 0, adfKhz = 0;            // the receivers at the end (0: off)
    std::vector<DeliveredClick> clicks;       // as the instrument took them
    double drawMedianUs = 0, drawP99Us = 0, drawMaxUs = 0;
    long drawMaxFrame = 0; // the frame of the slowest draw call
    double framePeriodUs = 0;
    long unexpectedSlotCalls = 0;
    size_t listsNotReleased = 0, memoryNotFreed = 0;
    std::vector<std::string> faults;
    // Resident memory half-way through the run (after warm-up) and at its end. The bench's own event
    // log grows by a few bytes a frame on top of the instrument and the host.
    long residentKbAfterWarmUp = 0, residentKbAtEnd = 0;
    std::string recording; // with a recorder: where the flight went ("recorded to PATH (...)")
};

// Called after each drawn frame with the frame number and the surface.
using FrameSink = std::function<void(long frame, const Surface& surface)>;

// Runs the scenario; throws std::runtime_error for a run that cannot start (missing library, a run
// directory that cannot be written, an unknown ident in the scenario). With a follower the aircraft is
// the simulator's, and the frames keep to the wall clock while it follows one live. A recorded
// scenario's actions are done again at their times. With a recorder, the flight is recorded from its
// start to its end.
RunResult RunScenario(const Scenario& scenario, const World& world, const RunOptions& options,
                      const FrameSink& sink = {}, SimulatorFollower* follower = nullptr,
                      std::unique_ptr<FlightRecorder> recorder = nullptr);
