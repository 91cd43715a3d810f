#include "cockpit/cockpit.h"

#include "cockpit/cockpit_api.h"
#include "cockpit/guarded_server.h"
#include "bezel_zones.h"
#include "services/screen_readouts.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The API's paths and the one method each answers; any other method gets 405.
struct Route {
    const char* path;
    const char* method;
};
constexpr Route ApiRoutes[] = {
    {"/api/state", "GET"}, {"/api/frame.png", "GET"}, {"/api/clicks", "GET"},    {"/api/scenarios", "GET"},
    {"/api/zones", "GET"}, {"/api/click", "POST"},    {"/api/aircraft", "POST"}, {"/api/radios", "POST"},
    {"/api/plan", "POST"}, {"/api/sim", "POST"},
};

void Answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void Fail(httplib::Response& response, int status, const std::string& message) {
    Answer(response, status, {{"error", message}});
}

json ScreenText(const TextDrawn* text) {
    return text != nullptr ? json(text->text) : json(nullptr);
}

// A receiver's read-out: its frequency (0: off) and the station it receives, if any.
json Receiver(const World& world, NavKind kind, double frequency, LatLon position) {
    json out = {{"frequency", frequency}, {"received", false}};
    if (frequency <= 0) return out;
    const std::optional<size_t> station = world.ReceivedStation(kind, frequency, position);
    if (!station) return out;
    const NavRecord& record = world.Record(*station);
    out["received"] = true;
    out["ident"] = record.ident;
    out["name"] = record.name;
    out["distance_nm"] =
        std::round(SphericalDistanceNm(position, {record.latitudeDeg, record.longitudeDeg}) * 10) / 10;
    return out;
}

} // namespace

Cockpit::Cockpit(Flight& flight, CockpitOptions options)
    : flight_(flight), options_(std::move(options)),
      server_(std::make_unique<GuardedServer>(options_.threads)), width_(flight.Host().GetSurface().width),
      height_(flight.Host().GetSurface().height) {
    // An answer goes out in more than one write: without this, Nagle's algorithm and the client's
    // delayed acknowledgement hold each frame back by about 40 ms.
    server_->set_tcp_nodelay(true);
    Routes();
    std::ifstream sound(fs::path(options_.assetDirectory) / ArrivalSound, std::ios::binary);
    arrivalSound_.assign(std::istreambuf_iterator<char>(sound), {});
    // A first snapshot before any frame is drawn: the state and a blank screen.
    pixels_.assign(size_t(width_) * size_t(height_), 0);
    stateJson_ = StateJson().dump();
    position_ = flight_.GetAircraft().State().position;
}

Cockpit::~Cockpit() {
    Stop();
}

int Cockpit::Bind(int port) {
    return server_->Bind(port);
}

void Cockpit::Start() {
    simulation_ = std::thread([this] { SimulationLoop(); });
    listener_ = std::thread([this] { server_->listen_after_bind(); });
}

void Cockpit::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    published_.notify_all();
    server_->stop();
    if (listener_.joinable()) listener_.join();
    if (simulation_.joinable()) simulation_.join();
}

std::vector<AppliedClick> Cockpit::AppliedClicks() const {
    std::lock_guard lock(mutex_);
    return appliedClicks_;
}

void Cockpit::Enqueue(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wake_.notify_all();
}

std::pair<std::string, long> Cockpit::FramePng() {
    std::vector<uint32_t> pixels;
    long frame;
    {
        std::lock_guard lock(mutex_);
        frame = publishedFrame_;
        std::lock_guard cache(frameCacheMutex_);
        if (cachedFrame_ == frame) return {cachedPng_, frame};
        pixels = pixels_;
    }
    std::string png = EncodePng({width_, height_, std::move(pixels)});
    std::lock_guard cache(frameCacheMutex_);
    if (frame > cachedFrame_) {
        cachedFrame_ = frame;
        cachedPng_ = png;
    }
    return {png, frame};
}

void Cockpit::Routes() {
    httplib::Server& server = *server_;
    using Handler = void (Cockpit::*)(const httplib::Request&, httplib::Response&);
    auto bind = [this](Handler handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            (this->*handler)(request, response);
        };
    };
    // Wrong methods on the API's paths: 405 with the one that is allowed.
    for (const Route& route : ApiRoutes) {
        const std::string allowed = route.method;
        auto wrong = [allowed](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Allow", allowed);
            Fail(response, 405, "method " + request.method + " not allowed here; use " + allowed);
        };
        if (allowed != "GET") server.Get(route.path, wrong);
        if (allowed != "POST") server.Post(route.path, wrong);
        server.Put(route.path, wrong);
        server.Delete(route.path, wrong);
        server.Patch(route.path, wrong);
    }
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const ApiError& bad) {
                Fail(response, 400, bad.what());
            } catch (const std::exception& fault) {
                Fail(response, 500, fault.what());
            } catch (...) {
                Fail(response, 500, "unknown error");
            }
        });
    server.Get("/", bind(&Cockpit::ServePage));
    server.Get("/api/state", bind(&Cockpit::ServeState));
    // ?after=N waits (up to a second) for a frame newer than N: the page asks for each frame as soon
    // as it is drawn, with no request wasted on a frame it already shows.
    server.Get("/api/frame.png", bind(&Cockpit::ServeFrame));
    server.Get("/api/zones", bind(&Cockpit::ServeZones));
    server.Get("/api/clicks", bind(&Cockpit::ServeClicks));
    server.Get("/api/scenarios", bind(&Cockpit::ServeScenarios));
    server.Get("/sounds/" + std::string(ArrivalSound), bind(&Cockpit::ServeSound));

    server.Post("/api/click", bind(&Cockpit::PostClick));
    server.Post("/api/aircraft", bind(&Cockpit::PostAircraft));
    server.Post("/api/radios", bind(&Cockpit::PostRadios));
    server.Post("/api/plan", bind(&Cockpit::PostPlan));
    server.Post("/api/sim", bind(&Cockpit::PostSim));
}

void Cockpit::ServePage(const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(options_.page, "text/html; charset=utf-8");
}

void Cockpit::ServeState(const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    response.set_header("Cache-Control", "no-store");
    response.set_content(stateJson_, "application/json");
}

void Cockpit::ServeFrame(const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("after")) {
        const std::string text = request.get_param_value("after");
        char* end = nullptr;
        const long after = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') return Fail(response, 400, "after: a frame number");
        std::unique_lock lock(mutex_);
        if (publishedFrame_ <= after && framesWaiting_ >= MaxWaitingFrameRequests) {
            lock.unlock();
            response.set_header("Retry-After", "1");
            return Fail(response, 503,
                        "too many frame requests waiting (" + std::to_string(MaxWaitingFrameRequests) +
                            "); retry");
        }
        ++framesWaiting_;
        published_.wait_for(lock, std::chrono::seconds(1),
                            [&] { return stopping_ || publishedFrame_ > after; });
        --framesWaiting_;
    }
    auto [png, frame] = FramePng();
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Frame", std::to_string(frame));
    response.set_content(png, "image/png");
}

void Cockpit::ServeZones(const httplib::Request&, httplib::Response& response) {
    json zones = json::array();
    for (const ZonePoint& zone : BezelZones())
        zones.push_back({{"name", zone.name}, {"x", zone.x}, {"y", zone.y}, {"what", zone.what}});
    Answer(response, 200, {{"zones", zones}});
}

void Cockpit::ServeClicks(const httplib::Request& request, httplib::Response& response) {
    long after = -1;
    if (request.has_param("after")) {
        const std::string text = request.get_param_value("after");
        char* end = nullptr;
        after = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || after < -1) return Fail(response, 400, "after: a click number");
    }
    json clicks = json::array();
    std::lock_guard lock(mutex_);
    auto first = std::upper_bound(appliedClicks_.begin(), appliedClicks_.end(), after,
                                  [](long seq, const AppliedClick& click) { return seq < click.seq; });
    for (auto it = first; it != appliedClicks_.end() && clicks.size() < 10000; ++it)
        clicks.push_back({it->seq, it->x, it->y, it->frame});
    Answer(response, 200, {{"clicks", clicks}, {"total", appliedClicks_.size()}});
}

void Cockpit::ServeScenarios(const httplib::Request&, httplib::Response& response) {
    json names = json::array();
    for (const auto& [name, path] : options_.scenarios)
        names.push_back(name);
    Answer(response, 200, {{"scenarios", names}, {"served", options_.servedScenario}});
}

void Cockpit::ServeSound(const httplib::Request&, httplib::Response& response) {
    if (arrivalSound_.empty()) return Fail(response, 404, "no such sound");
    response.set_content(arrivalSound_, "audio/wav");
}

void Cockpit::PostClick(const httplib::Request& request, httplib::Response& response) {
    const ClickRequest click = ReadClickRequest(request.body, width_, height_);
    long seq;
    {
        std::lock_guard lock(mutex_);
        seq = nextClickSeq_++;
        Command command{[x = click.x, y = click.y](Flight& flight) { flight.Click(x, y); }, seq, click.x,
                        click.y};
        commands_.push_back(std::move(command));
    }
    wake_.notify_all();
    Answer(response, 200, {{"seq", seq}, {"x", click.x}, {"y", click.y}});
}

void Cockpit::PostAircraft(const httplib::Request& request, httplib::Response& response) {
    const AircraftRequest aircraft = ReadAircraftRequest(request.body);
    if (options_.follower != nullptr)
        return Fail(response, 409,
                    "the aircraft follows " + options_.follower->Status().source + ": fly it there");
    std::optional<LatLon> place;
    if (aircraft.airport) {
        LatLon near{};
        {
            std::lock_guard lock(mutex_);
            near = position_;
        }
        const World& world = flight_.GetWorld();
        const std::optional<size_t> index = world.FindIdent(*aircraft.airport, near);
        if (!index || world.Record(*index).kind != NavKind::Airport)
            return Fail(response, 400, "field \"airport\": unknown airport \"" + *aircraft.airport + "\"");
        place = LatLon{world.Record(*index).latitudeDeg, world.Record(*index).longitudeDeg};
    }
    Enqueue({[aircraft, place](Flight& flight) {
        if (aircraft.mode) flight.SetMode(*aircraft.mode);
        if (place) flight.SetPosition(*place);
        if (aircraft.headingDeg) flight.SetHeading(std::fmod(*aircraft.headingDeg, 360.0));
        if (aircraft.speedKt) flight.SetSpeed(*aircraft.speedKt);
        if (aircraft.altitudeFt) flight.SetAltitude(*aircraft.altitudeFt);
    }});
    Answer(response, 200, {{"ok", true}});
}

void Cockpit::PostRadios(const httplib::Request& request, httplib::Response& response) {
    const RadiosRequest radios = ReadRadiosRequest(request.body);
    Enqueue({[radios](Flight& flight) {
        if (radios.navMhz) flight.TuneNav(*radios.navMhz);
        if (radios.adfKhz) flight.TuneAdf(*radios.adfKhz);
    }});
    Answer(response, 200, {{"ok", true}});
}

void Cockpit::PostPlan(const httplib::Request& request, httplib::Response& response) {
    const PlanRequest plan = ReadPlanRequest(request.body);
    const World& world = flight_.GetWorld();
    std::optional<Scenario> scenario;
    std::vector<ScenarioPlace> places; // idents, resolved from where the aircraft is
    LatLon near{};
    if (plan.scenario) {
        const auto found = options_.scenarios.find(*plan.scenario);
        if (found == options_.scenarios.end())
            return Fail(response, 400, "field \"scenario\": unknown scenario \"" + *plan.scenario + "\"");
        scenario = ReadScenario(found->second);
    } else {
        for (size_t i = 0; i < plan.idents->size(); ++i)
            places.push_back({(*plan.idents)[i], {}, "idents[" + std::to_string(i) + "]"});
        std::lock_guard lock(mutex_);
        near = position_;
    }
    std::vector<ResolvedWaypoint> waypoints;
    try {
        if (scenario && !scenario->plan.empty()) waypoints = Resolve(*scenario, world).plan;
        if (!scenario) waypoints = ResolvePlan(places, world, near, "request");
    } catch (const std::runtime_error& error) {
        return Fail(response, 400, error.what());
    }
    json names = json::array();
    for (const ResolvedWaypoint& item : waypoints)
        names.push_back(item.waypoint.name);
    Enqueue({[waypoints](Flight& flight) { flight.SetPlan(waypoints, "loaded in the cockpit"); }});
    Answer(response, 200, {{"plan", names}});
}

void Cockpit::PostSim(const httplib::Request& request, httplib::Response& response) {
    const SimRequest sim = ReadSimRequest(request.body);
    {
        std::lock_guard lock(mutex_);
        if (sim.paused) paused_ = *sim.paused;
        if (sim.timeScale) timeScale_ = *sim.timeScale;
        // A command in any case, so that the change is published (while paused, with a redraw).
        commands_.push_back({[this, reset = sim.reset](Flight& flight) {
            if (!reset) return;
            flight.Reset();
            // Following, the simulator's radios again rather than the scenario's.
            if (options_.follower != nullptr) options_.follower->RetuneRadios();
            options_.schedule.Restart();
            scenarioFrame_ = 0;
        }});
    }
    wake_.notify_all();
    Answer(response, 200, {{"ok", true}});
}

json Cockpit::StateJson() const {
    const Flight& flight = flight_;
    const AircraftState& aircraft = flight.GetAircraft().State();
    const BenchHost& host = flight.Host();
    const World& world = flight.GetWorld();
    const ScreenReadouts screen = ReadScreen(host.FrameTexts());
    json plan = json::array();
    for (const ResolvedWaypoint& item : flight.Plan())
        plan.push_back({{"name", item.waypoint.name},
                        {"lat", item.waypoint.position.latitudeDeg},
                        {"lon", item.waypoint.position.longitudeDeg}});
    const std::vector<SoundPlayed>& sounds = host.Sounds();
    return {
        {"frame", flight.FramesRun()},
        {"sim_seconds", flight.SimulatedSeconds()},
        {"fps", 1.0 / flight.FramePeriod()},
        {"paused", paused_},
        {"time_scale", timeScale_},
        {"width", width_},
        {"height", height_},
        {"aircraft",
         {{"lat", aircraft.position.latitudeDeg},
          {"lon", aircraft.position.longitudeDeg},
          {"heading_deg", aircraft.headingDeg},
          {"speed_kt", aircraft.speedKt},
          {"altitude_ft", aircraft.altitudeFt},
          {"mode", FlightModeName(flight.Mode())}}},
        {"radios",
         {{"nav", Receiver(world, NavKind::Vor, host.NavMhz(), aircraft.position)},
          {"adf", Receiver(world, NavKind::Ndb, host.AdfKhz(), aircraft.position)}}},
        {"screen",
         {{"range", ScreenText(screen.range)},
          {"leg", ScreenText(screen.leg)},
          {"vor", ScreenText(screen.vor)},
          {"ndb", ScreenText(screen.ndb)},
          {"nearest_airport", ScreenText(screen.nearestAirport)}}},
        {"plan", plan},
        {"plan_source", flight.PlanSource()},
        {"active_waypoint", flight.ActiveWaypoint()},
        {"sounds",
         {{"count", sounds.size()}, {"last", sounds.empty() ? json(nullptr) : json(sounds.back().name)}}},
        {"clicks_delivered", flight.ClicksDelivered()},
        {"simulator",
         options_.follower != nullptr ? json(FollowJson(options_.follower->Status())) : json(nullptr)},
    };
}

void Cockpit::Publish(const std::vector<AppliedClick>& applied) {
    const Surface& surface = flight_.Host().GetSurface();
    std::vector<uint32_t> pixels(size_t(width_) * size_t(height_));
    for (int32_t y = 0; y < height_; ++y)
        std::copy_n(surface.pixels.begin() + long(y) * surface.stride, width_,
                    pixels.begin() + long(y) * width_);
    std::string state;
    {
        std::lock_guard lock(mutex_);
        state = StateJson().dump(); // reads paused_ and timeScale_
    }
    const LatLon position = flight_.GetAircraft().State().position;
    std::lock_guard lock(mutex_);
    pixels_.swap(pixels);
    stateJson_ = std::move(state);
    publishedFrame_ = flight_.FramesRun();
    position_ = position;
    appliedClicks_.insert(appliedClicks_.end(), applied.begin(), applied.end());
    published_.notify_all();
}

void Cockpit::SimulationLoop() {
    using Clock = std::chrono::steady_clock;
    const double fps = 1.0 / flight_.FramePeriod();
    auto last = Clock::now();
    double owed = 1; // frames due: the first one at once
    for (;;) {
        std::vector<Command> commands;
        bool paused;
        double scale;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            commands.swap(commands_);
            paused = paused_;
            scale = timeScale_;
        }
        for (Command& command : commands) {
            command.apply(flight_);
            // The flight hands it to the mouse callback before the next draw call.
            if (command.clickSeq >= 0)
                appliedUnpublished_.push_back({command.clickSeq, command.x, command.y, flight_.FramesRun()});
        }
        const auto now = Clock::now();
        if (!paused) owed += std::chrono::duration<double>(now - last).count() * fps * scale;
        last = now;
        // A slow machine skips what it cannot catch up with rather than falling ever further behind.
        owed = std::min(owed, std::max(2.0, fps * scale * 0.25));
        long steps = paused ? 0 : long(std::floor(owed));
        owed -= double(steps);
        for (long i = 0; i < steps; ++i) {
            options_.schedule.Play(scenarioFrame_++, flight_);
            if (options_.follower != nullptr) options_.follower->Update(flight_);
            flight_.Step();
        }
        // While paused, commands still show: one redraw with no time passing.
        if (paused && !commands.empty()) {
            flight_.Step(false);
            steps = 1;
        }
        if (steps > 0) {
            Publish(appliedUnpublished_);
            appliedUnpublished_.clear();
        }

        const double waitSeconds = paused ? 0.1 : std::max(0.0, (1.0 - owed) / (fps * scale));
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::duration<double>(waitSeconds),
                       [this] { return stopping_ || !commands_.empty(); });
    }
}
