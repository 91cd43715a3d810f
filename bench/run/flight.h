// One flight of the instrument, frame by frame: prepares the run directory (map data, the flight plan
// as a saved situation), loads the instrument there through its exports, runs its lifecycle with the
// bench host and the aircraft, and draws one frame per Step. Inputs (clicks, tuning, the instrument's
// reset) are queued and applied at the next Step, after the frame begins and before the draw call,
// in the order given. Not thread-safe: one thread owns a Flight, since the instrument's callbacks
// must never run concurrently. Only one Flight may exist at a time (one BenchHost, one working
// directory for the process).
#pragma once

#include "bench_host.h"
#include "run_options.h"
#include "scenario.h"
#include "world.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How the aircraft moves.
enum class FlightMode { Placed, Heading, Plan };

class Flight {
public:
    // Prepares the run directory and starts the instrument (DLLInitPrivate, DLLInit, create, "mes1",
    // reset); throws std::runtime_error for a flight that cannot start (missing library, a run
    // directory that cannot be written, an unknown ident in the scenario). The scenario's scheduled
    // clicks and tunings are not applied here (see ApplyScheduled).
    Flight(const Scenario& scenario, const World& world, const RunOptions& options);
    // Ends the instrument's lifecycle (destroy, DLLKill) unless Finish did.
    ~Flight();
    Flight(const Flight&) = delete;
    Flight& operator=(const Flight&) = delete;

    struct StepResult {
        double drawMicroseconds = 0;
        size_t soundsBeforeDraw = 0; // sounds played before this frame's draw call
    };
    // One frame: begins it, applies the queued inputs, calls draw, then moves the aircraft by one
    // frame period (or not at all when advanceTime is false: a redraw with no time passing).
    StepResult Step(bool advanceTime = true);

    // Queued inputs, applied at the next Step in order.
    void Click(int32_t x, int32_t y); // instrument pixels
    void TuneNav(double mhz);         // 0 switches the receiver off
    void TuneAdf(double khz);
    void ResetInstrument(); // the instrument's reset callback: it re-reads the flight plan
    // Queues the scenario's tunings and clicks due at this scenario frame (frames since the start or
    // the last Reset; called once for each frame, in order) and returns the clicks listed by frame.
    std::vector<ScenarioClick> ApplyScheduled(long scenarioFrame);

    // The aircraft, changed at once (it moves at the next Step).
    void SetHeading(double degrees); // true, 0..360
    void SetSpeed(double knots);     // ground speed
    void SetAltitude(double feet);
    void SetMode(FlightMode mode); // Plan flies the current plan from where the aircraft is
    void SetPosition(LatLon position);
    // A new flight plan: written to the run directory's saved situation (removed when empty), the
    // aircraft flies it when in Plan mode, and the instrument is reset so that it reads it again.
    void SetPlan(const std::vector<ResolvedWaypoint>& plan);
    // Back to the scenario's start: aircraft, radios, plan, and the instrument's reset.
    void Reset();

    // Ends the lifecycle (destroy, DLLKill); no Step after it.
    void Finish();

    const Scenario& GetScenario() const { return scenario_; }
    const World& GetWorld() const { return world_; }
    const BenchHost& Host() const { return *host_; }
    const Aircraft& GetAircraft() const { return aircraft_; }
    FlightMode Mode() const { return mode_; }
    const std::vector<ResolvedWaypoint>& Plan() const { return plan_; }
    // The plan's waypoint the aircraft flies to (the plan's size when all are passed or not flying it).
    size_t ActiveWaypoint() const;
    long FramesRun() const { return frame_; }
    double SimulatedSeconds() const { return double(simulatedFrames_) * period_; }
    double FramePeriod() const { return period_; }            // seconds
    long ClicksDelivered() const { return clicksDelivered_; } // calls made to the mouse callback
    // Every fault of the run, for every command's summary: those found while starting the
    // instrument (answers other than the simulator relies on), the host's, and after
    // Finish what the instrument kept (lists never handed back, memory never freed, fonts or
    // bitmaps still loaded).
    std::vector<std::string> Faults() const;

private:
    struct Input {
        enum class Kind { Click, Nav, Adf, Reset } kind;
        int32_t x = 0, y = 0;
        double value = 0;
    };
    struct Lifecycle; // the loaded library, the trace redirect and the working directory

    void RebuildAircraft(AircraftState state, size_t firstWaypoint);
    void WritePlanFile() const;

    Scenario scenario_;
    const World& world_;
    RunOptions options_;
    ResolvedScenario resolved_;
    std::vector<ResolvedWaypoint> plan_;
    FlightMode mode_;
    Aircraft aircraft_;
    std::unique_ptr<BenchHost> host_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::vector<std::string> startFaults_;
    std::vector<Input> pending_;
    double period_;
    long frame_ = 0, simulatedFrames_ = 0, clicksDelivered_ = 0;
    size_t cycleClick_ = 0, cycleTune_ = 0;
    size_t nextClick_ = 0, nextTuning_ = 0;
};
