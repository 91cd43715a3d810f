// The web cockpit: a Flight driven live from a browser over a small JSON API on 127.0.0.1.
//
// Threads: one simulation thread owns the Flight from Start to Stop and is the only one that calls
// into the instrument; the HTTP server's threads check each request (cockpit_api.h), resolve idents
// against the (read-only) world, and then only queue commands for the simulation thread and read the
// last published snapshot (frame pixels, state JSON, applied clicks) under a mutex. Commands are
// applied in the order they were queued, each exactly once, before the next frame's draw call.
//
// The simulation runs at the scenario's frame rate in simulated time (one frame period per step),
// times the time scale in wall-clock time; while paused, a queued command still gets one redraw with
// no time passing. The scenario's scheduled clicks and tunings play at their frames since the start
// or the last reset; its frame count is ignored (the flight runs on until the server stops).
#pragma once

#include "cockpit/http_server.h"
#include "record/pilot.h"
#include "run/flight.h"
#include "run/follow.h"
#include "run/schedule.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Pairing;

// The port the cockpit listens on unless told (--port).
constexpr int DefaultCockpitPort = 8415;
// Frame requests that may wait for a new frame at once (each holds a connection, no thread); more
// get 503 with Retry-After.
constexpr int MaxWaitingFrameRequests = 4096;
// How long a frame request waits for a newer frame before it gets the one there is.
constexpr auto FrameWait = std::chrono::seconds(1);
// The one sound the page plays: the arrival chime, served from the asset folder by this name.
constexpr const char* ArrivalSound = "GPSPING.WAV";

struct CockpitOptions {
    std::string page;           // the HTML page served at /
    std::string assetDirectory; // the arrival sound is read from here
    // Scenarios whose plan can be loaded by name (file stem), e.g. {"demo-west-coast": path}.
    std::map<std::string, std::string> scenarios;
    std::string servedScenario; // its name there: the page offers it first
    // The server's threads: each serves any number of connections; a frame request that waits holds
    // none of them.
    int threads = 2;
    // Pairs devices on the devices' address (Bind) and gives each request its role; not owned.
    // Without it that address refuses all.
    Pairing* pairing = nullptr;
    SchedulePlayer schedule; // the served scenario's clicks and tunings
    // Following a simulator: the aircraft is its, the page shows whether data come, and the aircraft
    // cannot be set from the page (409). Not owned.
    SimulatorFollower* follower = nullptr;
    // Replaying a recording: its actions are done again at their times (not owned); the cockpit shows
    // how far through it the flight is and pauses at its end.
    const Recording* replay = nullptr;
    // The Record button: the served scenario's JSON (the recording's header) and the folder its
    // recordings go to (none: the button is refused).
    std::string scenarioText, recordings;
};

// A click as the simulation thread handed it to the flight: seq as answered to the client, the
// draw call (frame) before which the mouse callback got it.
struct AppliedClick {
    long seq;
    int32_t x, y;
    long frame;
};

class Cockpit {
public:
    Cockpit(Flight& flight, CockpitOptions options);
    ~Cockpit(); // stops
    Cockpit(const Cockpit&) = delete;
    Cockpit& operator=(const Cockpit&) = delete;

    // Binds 127.0.0.1:port (0: a free port chosen by the system) and returns the port; with a
    // devices' address, also that address at the same port, for paired devices only (a wildcard
    // address takes loopback too: 127.0.0.1 stays the pilot's, unpaired). Throws
    // std::runtime_error when it cannot (the port is taken, the address is not this machine's).
    int Bind(int port, const std::string& deviceAddress = "");
    // Connections served at once (after Start).
    size_t ConnectionCap() const;
    // Starts the simulation thread and serving; returns at once.
    void Start();
    // Stops serving and the simulation thread, and ends a recording (its end line written); the
    // Flight is the caller's again afterwards.
    void Stop();
    // Records the flight from now (before Start: from its first frame), as the Record button does.
    void Record(std::unique_ptr<FlightRecorder> recorder);
    // After Stop: where the last recording went, for people; empty when none was made.
    std::string RecordingLine() const;

    // Everything applied so far (the simulation thread's log), for tests.
    std::vector<AppliedClick> AppliedClicks() const;

private:
    struct Command {
        std::function<void(Pilot&)> apply;
        long clickSeq = -1; // a click's number, or -1
        int32_t x = 0, y = 0;
    };
    struct FrameWaiter {
        long after;
        std::chrono::steady_clock::time_point deadline;
        Reply reply;
    };
    // Every request that passed the server's checks, on a server thread.
    void Handle(const HttpRequest& request, const Reply& reply);
    // The routes, each a named handler over the request readers of cockpit_api.h.
    HttpAnswer ServePage(const HttpRequest& request);
    HttpAnswer ServeState(const HttpRequest& request);
    void ServeFrame(const HttpRequest& request, const Reply& reply);
    HttpAnswer ServeZones(const HttpRequest& request);
    HttpAnswer ServeClicks(const HttpRequest& request);
    HttpAnswer ServeScenarios(const HttpRequest& request);
    HttpAnswer ServeRole(const HttpRequest& request);
    HttpAnswer ServeSound(const HttpRequest& request);
    HttpAnswer PostClick(const HttpRequest& request);
    HttpAnswer PostAircraft(const HttpRequest& request);
    HttpAnswer PostRadios(const HttpRequest& request);
    HttpAnswer PostPlan(const HttpRequest& request);
    HttpAnswer PostSim(const HttpRequest& request);
    HttpAnswer PostRecord(const HttpRequest& request);
    // Answers the frame requests waiting for a frame older than the one published, and those whose
    // wait is over (all of them when stopping), with the last frame.
    void AnswerWaiters(std::chrono::steady_clock::time_point now);
    HttpAnswer FrameAnswer();
    void SimulationLoop();
    // The replay has reached its end: its last actions done, the flight paused.
    void EndReplay();
    void Publish(const std::vector<AppliedClick>& applied);
    nlohmann::json StateJson() const; // simulation thread only
    void Enqueue(Command command);
    void Enqueue(PilotAction action) {
        Enqueue({[action](Pilot& pilot) { pilot.Do(action); }});
    }
    // The replay's progress and the recording's, for the state (simulation thread only).
    nlohmann::json RecordJson() const;
    // The last published frame as PNG and its number.
    std::pair<std::shared_ptr<const std::string>, long> FramePng();

    Flight& flight_;
    CockpitOptions options_;
    std::unique_ptr<HttpServer> server_;
    std::shared_ptr<const std::string> page_, arrivalSound_; // the sound's bytes, empty when missing
    std::thread simulation_;

    mutable std::mutex mutex_;     // guards everything below up to frameCache
    std::condition_variable wake_; // the simulation thread: a command or stop
    std::vector<Command> commands_;
    long nextClickSeq_ = 0;
    bool stopping_ = false, paused_ = false;
    double timeScale_ = 1.0;
    long publishedFrame_ = -1;
    std::vector<FrameWaiter> waiters_; // frame requests waiting for a newer frame
    std::vector<uint32_t> pixels_;     // width x height, 0x00RRGGBB
    int32_t width_, height_;
    std::string stateJson_;
    LatLon position_{}; // the aircraft's, for resolving idents
    std::vector<AppliedClick> appliedClicks_;
    std::string recordingPath_; // the recording being made, empty when none
    std::string recordingLine_; // the last recording's, for people

    std::mutex frameCacheMutex_;
    long cachedFrame_ = -2;
    std::shared_ptr<const std::string> cachedPng_;

    // Simulation thread only: everything done to the flight; clicks applied since the last publication.
    Pilot pilot_;
    bool replayEnded_ = false;
    std::vector<AppliedClick> appliedUnpublished_;
};
