// One flight of the instrument, frame by frame: has its run directory prepared (run_directory.h: map
// data, the flight plan as a saved situation), loads the instrument there through the host kit, runs
// its lifecycle with the bench host and the aircraft, and draws one frame per Step. Inputs (clicks,
// tuning, the instrument's reset) are queued and applied at the next Step, after the frame begins and
// before the draw call, in the order given. Not thread-safe: one thread owns a Flight, since the
// instrument's callbacks must never run concurrently. Only one Flight may exist at a time (one
// BenchHost, one working directory for the process).
#pragma once

#include "plan_point.h"
#include "run/flight_mode.h"
#include "run/run_directory.h"
#include "run/run_options.h"
#include "scenario/scenario.h"
#include "services/bench_host.h"
#include "world/world.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A resolved plan as the saved-situation file's waypoints: airports and navaids by their records,
// places given by degrees as user waypoints named as in the plan.
std::vector<PlanPoint> SituationPlan(const std::vector<ResolvedWaypoint>& plan, const World& world);

// Where and how a flight starts, resolved: the aircraft, how it moves, the plan, the receivers (0 is
// off), the frame rate and the host's longitude form.
struct FlightSetup {
    AircraftState aircraft{};
    FlightMode mode = FlightMode::Heading;
    std::vector<ResolvedWaypoint> plan;
    double navMhz = 0, adfKhz = 0;
    double fps = 60;
    bool signedLongitudes = false;
};

// A scenario's start, plan and receivers resolved against the world; throws std::runtime_error naming
// the file and field of an unknown ident.
FlightSetup SetupOf(const Scenario& scenario, const World& world);

// A click as the flight delivered it to the instrument: before the draw call of `frame`.
struct DeliveredClick {
    long frame;
    int32_t x, y;
};

// Where the plan came from when a flight starts or is reset.
inline constexpr const char* ScenarioPlanSource = "from the scenario";

class Flight {
public:
    // Prepares the run directory and starts the instrument (DLLInitPrivate, DLLInit, create, "mes1",
    // reset); throws std::runtime_error for a flight that cannot start (missing library, a run
    // directory that cannot be written). Scheduled clicks and tunings are a SchedulePlayer's.
    Flight(FlightSetup setup, const World& world, const RunOptions& options);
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
    // The aircraft, changed at once (it moves at the next Step).
    void SetHeading(double degrees); // true, 0..360
    void SetSpeed(double knots);     // ground speed
    void SetAltitude(double feet);
    void SetMode(FlightMode mode); // Plan flies the current plan from where the aircraft is
    void SetPosition(LatLon position);
    // The aircraft exactly so: its state, how it moves, and in Plan mode the plan's waypoint it flies to.
    void Place(AircraftState state, FlightMode mode, size_t waypoint);
    // The aircraft where a simulator followed live has it: placed there and held until the next call,
    // with the simulator's magnetic variation (degrees, east positive) in place of the world's.
    void Follow(AircraftState state, double magneticVariationDeg);
    // A new flight plan: written to the run directory's saved situation (removed when empty), the
    // aircraft flies it when in Plan mode, and the instrument is reset so that it reads it again.
    // `source` says where it came from, for people: "loaded in the cockpit".
    void SetPlan(const std::vector<ResolvedWaypoint>& plan, std::string source);
    // Back to the setup: aircraft, radios, plan, and the instrument's reset.
    void Reset();

    // Ends the lifecycle (destroy, DLLKill); no Step after it.
    void Finish();

    const World& GetWorld() const { return world_; }
    const BenchHost& Host() const { return *host_; }
    const Aircraft& GetAircraft() const { return aircraft_; }
    FlightMode Mode() const { return mode_; }
    const std::vector<ResolvedWaypoint>& Plan() const { return plan_; }
    const std::string& PlanSource() const { return planSource_; } // "from the scenario" at first
    const std::vector<ResolvedWaypoint>& ScenarioPlan() const { return setup_.plan; }
    // The plan's waypoint the aircraft flies to (the plan's size when all are passed or not flying it).
    size_t ActiveWaypoint() const;
    long FramesRun() const { return frame_; }
    double SimulatedSeconds() const { return double(simulatedFrames_) * period_; }
    double FramePeriod() const { return period_; }                // seconds
    long ClicksDelivered() const { return long(clicks_.size()); } // calls made to the mouse callback
    const std::vector<DeliveredClick>& Clicks() const { return clicks_; }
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

    FlightSetup setup_;
    const World& world_;
    RunOptions options_;
    RunDirectory run_; // made before the plan file is written and the instrument loaded
    std::vector<ResolvedWaypoint> plan_;
    std::string planSource_ = ScenarioPlanSource;
    FlightMode mode_;
    Aircraft aircraft_;
    std::unique_ptr<BenchHost> host_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::vector<std::string> startFaults_;
    std::vector<Input> pending_;
    double period_;
    long frame_ = 0, simulatedFrames_ = 0;
    std::vector<DeliveredClick> clicks_;
};
