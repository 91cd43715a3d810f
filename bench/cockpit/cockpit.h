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

#include "run/flight.h"
#include "run/follow.h"
#include "run/schedule.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib
class GuardedServer;

// The port the cockpit listens on unless told (--port).
constexpr int DefaultCockpitPort = 8415;
// Frame requests that may wait for a new frame at once; more get 503 with Retry-After.
constexpr int MaxWaitingFrameRequests = 64;
// The one sound the page plays: the arrival chime, served from the asset folder by this name.
constexpr const char* ArrivalSound = "GPSPING.WAV";

struct CockpitOptions {
    std::string page;           // the HTML page served at /
    std::string assetDirectory; // the arrival sound is read from here
    // Scenarios whose plan can be loaded by name (file stem), e.g. {"demo-west-coast": path}.
    std::map<std::string, std::string> scenarios;
    std::string servedScenario; // its name there: the page offers it first
    // HTTP worker threads: each serves one connection at a time, and long-polls for a frame hold at
    // most MaxWaitingFrameRequests of them, so that the others stay free for the state and clicks.
    int threads = 96;
    SchedulePlayer schedule; // the served scenario's clicks and tunings
    // Following a simulator: the aircraft is its, the page shows whether data come, and the aircraft
    // cannot be set from the page (409). Not owned.
    SimulatorFollower* follower = nullptr;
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

    // Binds 127.0.0.1:port (0: a free port chosen by the system) and returns the port; throws
    // std::runtime_error when it cannot (the port is taken).
    int Bind(int port);
    // Starts the simulation thread and serving; returns at once.
    void Start();
    // Stops serving and the simulation thread; the Flight is the caller's again afterwards.
    void Stop();

    // Everything applied so far (the simulation thread's log), for tests.
    std::vector<AppliedClick> AppliedClicks() const;

private:
    struct Command {
        std::function<void(Flight&)> apply;
        long clickSeq = -1; // a click's number, or -1
        int32_t x = 0, y = 0;
    };
    void Routes();
    // The routes, each a named handler over the request readers of cockpit_api.h.
    void ServePage(const httplib::Request& request, httplib::Response& response);
    void ServeState(const httplib::Request& request, httplib::Response& response);
    void ServeFrame(const httplib::Request& request, httplib::Response& response);
    void ServeZones(const httplib::Request& request, httplib::Response& response);
    void ServeClicks(const httplib::Request& request, httplib::Response& response);
    void ServeScenarios(const httplib::Request& request, httplib::Response& response);
    void ServeSound(const httplib::Request& request, httplib::Response& response);
    void PostClick(const httplib::Request& request, httplib::Response& response);
    void PostAircraft(const httplib::Request& request, httplib::Response& response);
    void PostRadios(const httplib::Request& request, httplib::Response& response);
    void PostPlan(const httplib::Request& request, httplib::Response& response);
    void PostSim(const httplib::Request& request, httplib::Response& response);
    void SimulationLoop();
    void Publish(const std::vector<AppliedClick>& applied);
    nlohmann::json StateJson() const; // simulation thread only
    void Enqueue(Command command);
    // The last published frame as PNG and its number.
    std::pair<std::string, long> FramePng();

    Flight& flight_;
    CockpitOptions options_;
    std::unique_ptr<GuardedServer> server_;
    std::string arrivalSound_; // the WAV file's bytes, or empty when it is missing
    std::thread simulation_, listener_;

    mutable std::mutex mutex_;          // guards everything below up to frameCache
    std::condition_variable wake_;      // the simulation thread: a command or stop
    std::condition_variable published_; // frame requests waiting for a newer frame
    std::vector<Command> commands_;
    long nextClickSeq_ = 0;
    bool stopping_ = false, paused_ = false;
    double timeScale_ = 1.0;
    long publishedFrame_ = -1;
    int framesWaiting_ = 0;        // frame requests waiting for a newer frame
    std::vector<uint32_t> pixels_; // width x height, 0x00RRGGBB
    int32_t width_, height_;
    std::string stateJson_;
    LatLon position_{}; // the aircraft's, for resolving idents
    std::vector<AppliedClick> appliedClicks_;

    std::mutex frameCacheMutex_;
    long cachedFrame_ = -2;
    std::string cachedPng_;

    // Simulation thread only: frames since the start or the last reset; clicks applied since the
    // last publication.
    long scenarioFrame_ = 0;
    std::vector<AppliedClick> appliedUnpublished_;
};
