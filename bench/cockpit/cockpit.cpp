/*
 * Drives a flight on one simulation thread and lets HTTP threads steer and watch it through JSON
 * requests. A request passes the gate given to the server, is matched against the route table in
 * Handle, and then either reads the last published snapshot or queues a command. SimulationLoop
 * takes the queue, applies it to the pilot, steps the flight by the frames that wall-clock time
 * has made due, and publishes pixels, state and clicks together. The two sides meet in the members
 * under mutex_, which is not recursive, so code holding it must not call a method that locks it
 * again. Stop has to end the simulation thread before it touches the pilot itself.
 */
#include "cockpit/cockpit.h"

#include "bezel_zones.h"
#include "cockpit/cockpit_api.h"
#include "cockpit/pairing.h"
#include "services/screen_readouts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

HttpAnswer Answer(int status, const json& body) {
    return TextAnswer(status, body.dump(), "application/json");
}

HttpAnswer NoStore(HttpAnswer answer) {
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

// A number given as ?after=N, or nothing when not given; throws ApiError when it is not one.
std::optional<long> AfterParam(const HttpRequest& request, const char* what, long low) {
    // The whole text must be one number that fits a long: "12" passes, while "", "12x" and a value
    // out of range are refused, as is a number below low.
    const std::optional<std::string> text = request.Param("after");
    if (!text) return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value left here would make a
    // good number look bad.
    errno = 0;
    const long after = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || after < low)
        throw ApiError(std::string("after: ") + what);
    return after;
}

// A read-out that is not on the screen becomes JSON null rather than an empty string, so the page
// can tell the two apart.
json ScreenText(const TextDrawn* text) {
    return text != nullptr ? json(text->text) : json(nullptr);
}

// A receiver's read-out: its frequency (0: off) and the station it receives, if any.
json Receiver(const World& world, NavKind kind, double frequency, LatLon position) {
    // Starts as "not received"; a radio that is off, or tuned where no station is heard, returns
    // just these two fields, without ident, name or distance.
    json out = {{"frequency", frequency}, {"received", false}};
    if (frequency <= 0) return out;
    const std::optional<size_t> station = world.ReceivedStation(kind, frequency, position);
    if (!station) return out;
    const NavRecord& record = world.Record(*station);
    out["received"] = true;
    out["ident"] = record.ident;
    out["name"] = record.name;
    // Rounded to a tenth of a mile: 12.345 becomes 123.45, then 123, then 12.3.
    out["distance_nm"] =
        std::round(SphericalDistanceNm(position, {record.latitudeDeg, record.longitudeDeg}) * 10) / 10;
    return out;
}

} // namespace

// Both lambdas keep this, and the gate reads options_ at each request, so the object must stay in
// place while the server runs. With no pairing given, a loopback request gets the pilot's role and
// one from another address gets 401. The schedule is moved out of options_ into pilot_, so
// options_.schedule is not to be read afterwards.
Cockpit::Cockpit(Flight& flight, CockpitOptions options)
    : flight_(flight), options_(std::move(options)),
      server_(std::make_unique<HttpServer>(
          [this](const HttpRequest& request, const Reply& reply) { Handle(request, reply); },
          [this](HttpRequest& request) -> std::optional<HttpAnswer> {
              if (options_.pairing != nullptr) return PairingGate(*options_.pairing, request);
              request.role = RoleName(DeviceRole::Pilot);
              if (!request.listener.loopback) return ErrorAnswer(401, "not paired");
              return std::nullopt;
          })),
      page_(std::make_shared<const std::string>(options_.page)), width_(flight.Host().GetSurface().width),
      height_(flight.Host().GetSurface().height),
      pilot_(flight, std::move(options_.schedule), options_.follower, options_.replay) {
    // A file that cannot be opened just gives an empty string here, which ServeSound turns into a
    // 404; the cockpit still starts.
    std::ifstream sound(fs::path(options_.assetDirectory) / ArrivalSound, std::ios::binary);
    arrivalSound_ = std::make_shared<const std::string>(std::istreambuf_iterator<char>(sound),
                                                        std::istreambuf_iterator<char>());
    // A first snapshot before any frame is drawn: the state and a blank screen.
    pixels_.assign(size_t(width_) * size_t(height_), 0);
    // Called without mutex_ because no simulation thread exists yet. It needs pilot_ to be built
    // already, since the state includes the replay and recording progress.
    stateJson_ = StateJson().dump();
    position_ = flight_.GetAircraft().State().position;
    // A replay runs at the time scale the recorded flight had, until the page sets another.
    pilot_.OnReplayed([this](const PilotAction& action) {
        // This callback takes mutex_, so pilot calls that may replay an action have to be made
        // without holding it, as SimulationLoop and EndReplay do.
        if (action.kind != PilotAction::Kind::TimeScale) return;
        std::lock_guard lock(mutex_);
        timeScale_ = std::clamp(action.timeScale, MinTimeScale, MaxTimeScale);
    });
}

Cockpit::~Cockpit() {
    Stop();
}

int Cockpit::Bind(int port, const std::string& deviceAddress) {
    if (IsWildcardAddress(deviceAddress)) return server_->Listen(deviceAddress, port);
    // Loopback comes first because it settles the port: asked for 0, it may get 51234, and the
    // devices' address below then listens on 51234 too.
    const int bound = server_->Listen("127.0.0.1", port);
    if (deviceAddress == "127.0.0.1")
        throw std::runtime_error("--listen 127.0.0.1: the cockpit is always there; give another address");
    if (!deviceAddress.empty()) server_->Listen(deviceAddress, bound);
    return bound;
}

size_t Cockpit::ConnectionCap() const {
    return server_->ConnectionCap();
}

void Cockpit::Start() {
    simulation_ = std::thread([this] { SimulationLoop(); });
    server_->Start(options_.threads);
}

// The order matters: the flag goes up first so that the loop returns and ServeFrame keeps no new
// waiters, then the server stops, then the thread is joined. Only after the join may this thread
// use pilot_. Commands still queued at that point are not applied. The destructor calls this as
// well, so it must bear being run twice.
void Cockpit::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    server_->Stop();
    if (simulation_.joinable()) simulation_.join();
    // With stopping_ set, each request still in the list counts as due, whatever its deadline. The
    // loop returns without answering them, so it is done here.
    AnswerWaiters(std::chrono::steady_clock::now());
    const std::string line = pilot_.StopRecording();
    std::lock_guard lock(mutex_);
    // An empty line leaves the earlier one in place, so a recording stopped before by the button
    // is still reported.
    if (!line.empty()) recordingLine_ = line;
    recordingPath_.clear();
}

void Cockpit::Record(std::unique_ptr<FlightRecorder> recorder) {
    if (!recorder) return;
    {
        std::lock_guard lock(mutex_);
        // Set before the command is applied, so that a PostRecord arriving meanwhile sees a
        // recording as already under way. The path must be read before the recorder is moved
        // below.
        recordingPath_ = recorder->Path();
    }
    // A std::function has to be copyable and a unique_ptr is not, so the recorder travels in a
    // shared holder and is moved out when the command runs, which must happen once.
    auto held = std::make_shared<std::unique_ptr<FlightRecorder>>(std::move(recorder));
    Enqueue(Command{[held](Pilot& pilot) { pilot.StartRecording(std::move(*held)); }});
}

std::string Cockpit::RecordingLine() const {
    std::lock_guard lock(mutex_);
    return recordingLine_;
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

// Copies the pixels under the lock but encodes them outside it, so that the slow PNG work holds up
// neither the simulation thread nor other requests. The picture and number returned belong
// together, even if a newer frame is published meanwhile.
std::pair<std::shared_ptr<const std::string>, long> Cockpit::FramePng() {
    std::vector<uint32_t> pixels;
    long frame;
    {
        std::lock_guard lock(mutex_);
        frame = publishedFrame_;
        // The cache lock is taken inside mutex_ here; code that needs both must keep this order or
        // two threads could block each other.
        std::lock_guard cache(frameCacheMutex_);
        // cachedFrame_ starts at -2, below the -1 of the first blank snapshot, so that snapshot is
        // not taken for one already encoded.
        if (cachedFrame_ == frame) return {cachedPng_, frame};
        pixels = pixels_;
    }
    auto png = std::make_shared<const std::string>(EncodePng({width_, height_, std::move(pixels)}));
    std::lock_guard cache(frameCacheMutex_);
    // Encoders can finish out of order: if frame 11 is cached while another thread is still at
    // frame 10, the 10 goes to its own caller but does not replace the 11.
    if (frame > cachedFrame_) {
        cachedFrame_ = frame;
        cachedPng_ = png;
    }
    return {png, frame};
}

HttpAnswer Cockpit::FrameAnswer() {
    auto [png, frame] = FramePng();
    HttpAnswer answer;
    answer.contentType = "image/png";
    answer.body = std::move(png);
    // X-Frame carries the number to send as ?after=N in the next request.
    answer.headers = {{"Cache-Control", "no-store"}, {"X-Frame", std::to_string(frame)}};
    return answer;
}

void Cockpit::Handle(const HttpRequest& request, const Reply& reply) {
    using Serve = HttpAnswer (Cockpit::*)(const HttpRequest&);
    // Each path and the one method it answers; any other method gets 405. The frame request is
    // answered apart: it may wait.
    struct Route {
        const char* path;
        const char* method;
        Serve serve;
    };
    // The route table keeps a bare pointer into this string, so it must be static and be defined
    // before the table.
    static const std::string SoundPath = "/sounds/" + std::string(ArrivalSound);
    static const Route Routes[] = {
        {"/", "GET", &Cockpit::ServePage},
        {"/api/state", "GET", &Cockpit::ServeState},
        {"/api/frame.png", "GET", nullptr},
        {"/api/zones", "GET", &Cockpit::ServeZones},
        {"/api/clicks", "GET", &Cockpit::ServeClicks},
        {"/api/scenarios", "GET", &Cockpit::ServeScenarios},
        {"/api/role", "GET", &Cockpit::ServeRole},
        {SoundPath.c_str(), "GET", &Cockpit::ServeSound},
        {"/api/click", "POST", &Cockpit::PostClick},
        {"/api/aircraft", "POST", &Cockpit::PostAircraft},
        {"/api/radios", "POST", &Cockpit::PostRadios},
        {"/api/plan", "POST", &Cockpit::PostPlan},
        {"/api/sim", "POST", &Cockpit::PostSim},
        {"/api/record", "POST", &Cockpit::PostRecord},
    };
    // The path is compared first and the method second, so an unknown path gives 404 whatever the
    // method, and a known one with the wrong method gives 405 naming the right one.
    const auto route = std::find_if(std::begin(Routes), std::end(Routes),
                                    [&](const Route& route) { return request.path == route.path; });
    if (route == std::end(Routes)) return reply(ErrorAnswer(404, "no such path: " + request.path));
    if (request.method != route->method) {
        HttpAnswer wrong = ErrorAnswer(405, "method " + request.method + " not allowed here; use " +
                                                std::string(route->method));
        wrong.headers.emplace_back("Allow", route->method);
        return reply(std::move(wrong));
    }
    // Handlers report bad input by throwing: an ApiError becomes 400 with its text, another
    // standard exception 500. A handler's own error answers, such as 409, are returned normally.
    try {
        // The null handler marks the frame route, which gets the reply function itself so that it
        // can answer later from another thread.
        if (route->serve == nullptr) return ServeFrame(request, reply);
        reply((this->*route->serve)(request));
    } catch (const ApiError& bad) {
        reply(ErrorAnswer(400, bad.what()));
    } catch (const std::exception& fault) {
        reply(ErrorAnswer(500, fault.what()));
    }
}

HttpAnswer Cockpit::ServePage(const HttpRequest&) {
    HttpAnswer answer = NoStore(TextAnswer(200, "", "text/html; charset=utf-8"));
    // The body is shared, so the page's text is not copied for each request.
    answer.body = page_;
    return answer;
}

HttpAnswer Cockpit::ServeState(const HttpRequest&) {
    std::lock_guard lock(mutex_);
    return NoStore(TextAnswer(200, stateJson_, "application/json"));
}

// ?after=N waits (up to FrameWait) for a frame newer than N: the page asks for each frame as soon as
// it is drawn, with no request wasted on a frame it already shows. A waiting request is kept in a
// list, answered by the simulation thread when it publishes a frame; it holds no server thread.
void Cockpit::ServeFrame(const HttpRequest& request, const Reply& reply) {
    // Negative numbers are let through, because -1 is the number of the snapshot made before the
    // first frame; ?after=-1 waits for the first real one.
    const std::optional<long> after = AfterParam(request, "a frame number", LONG_MIN);
    {
        std::unique_lock lock(mutex_);
        // The test and the push into the list happen under one lock. Otherwise a frame published
        // between them would go unnoticed and the request would wait for the one after it.
        if (after && publishedFrame_ <= *after && !stopping_) {
            if (waiters_.size() >= size_t(MaxWaitingFrameRequests)) {
                lock.unlock();
                HttpAnswer busy = ErrorAnswer(503, "too many frame requests waiting (" +
                                                       std::to_string(MaxWaitingFrameRequests) + "); retry");
                busy.headers.emplace_back("Retry-After", "1");
                return reply(std::move(busy));
            }
            waiters_.push_back({*after, std::chrono::steady_clock::now() + FrameWait, reply});
            return;
        }
    }
    reply(FrameAnswer());
}

// Runs in three steps: move the due waiters out under the lock, make the picture, reply. The lock
// has to be gone by the second step because FrameAnswer takes it again.
void Cockpit::AnswerWaiters(std::chrono::steady_clock::time_point now) {
    std::vector<FrameWaiter> due;
    {
        std::lock_guard lock(mutex_);
        // Those that go on waiting are moved to the front and the rest are cut off. With frame 8
        // published, a waiter with after 7 is due, while one with after 8 stays until its
        // deadline.
        auto answered = std::partition(waiters_.begin(), waiters_.end(), [&](const FrameWaiter& waiter) {
            return !(stopping_ || waiter.after < publishedFrame_ || waiter.deadline <= now);
        });
        due.assign(std::make_move_iterator(answered), std::make_move_iterator(waiters_.end()));
        waiters_.erase(answered, waiters_.end());
    }
    if (due.empty()) return;
    // One answer serves them all, so many waiting pages cost a single encoding.
    const HttpAnswer answer = FrameAnswer();
    for (FrameWaiter& waiter : due)
        waiter.reply(answer);
}

HttpAnswer Cockpit::ServeZones(const HttpRequest&) {
    json zones = json::array();
    for (const ZonePoint& zone : BezelZones())
        zones.push_back({{"name", zone.name}, {"x", zone.x}, {"y", zone.y}, {"what", zone.what}});
    return Answer(200, {{"zones", zones}});
}

HttpAnswer Cockpit::ServeClicks(const HttpRequest& request) {
    // Click numbers start at 0, so the default of -1 returns the log from its start.
    const long after = AfterParam(request, "a click number", -1).value_or(-1);
    json clicks = json::array();
    std::lock_guard lock(mutex_);
    // The binary search needs the log sorted by seq. It is, because PostClick numbers and queues a
    // click under one lock and the queue is applied in order. With after=4 the list begins at
    // click 5.
    auto first = std::upper_bound(appliedClicks_.begin(), appliedClicks_.end(), after,
                                  [](long seq, const AppliedClick& click) { return seq < click.seq; });
    // One answer holds at most 10000 clicks; a client gets the rest by asking again with the last
    // seq it received. The total below counts the whole log, not this part.
    for (auto it = first; it != appliedClicks_.end() && clicks.size() < 10000; ++it)
        clicks.push_back({it->seq, it->x, it->y, it->frame});
    return Answer(200, {{"clicks", clicks}, {"total", appliedClicks_.size()}});
}

HttpAnswer Cockpit::ServeScenarios(const HttpRequest&) {
    json names = json::array();
    for (const auto& [name, path] : options_.scenarios)
        names.push_back(name);
    return Answer(200, {{"scenarios", names}, {"served", options_.servedScenario}});
}

// What this device may do ("pilot" or "viewer"): the page hides what it may not.
HttpAnswer Cockpit::ServeRole(const HttpRequest& request) {
    return NoStore(Answer(200, {{"role", request.role}}));
}

HttpAnswer Cockpit::ServeSound(const HttpRequest&) {
    if (arrivalSound_->empty()) return ErrorAnswer(404, "no such sound");
    HttpAnswer answer = TextAnswer(200, "", "audio/wav");
    answer.body = arrivalSound_;
    return answer;
}

// The answer means queued, not applied: the client looks for the returned seq in /api/clicks to
// learn at which frame the click was handed over.
HttpAnswer Cockpit::PostClick(const HttpRequest& request) {
    const ClickRequest click = ReadClickRequest(request.body, width_, height_);
    long seq;
    {
        // The number is drawn and the command queued under the same lock. With two separate locks,
        // click 6 could enter the queue before click 5 and break the order ServeClicks relies on.
        std::lock_guard lock(mutex_);
        seq = nextClickSeq_++;
        const PilotAction action = ClickAction(click.x, click.y, click.zone);
        Command command{[action](Pilot& pilot) { pilot.Do(action); }, seq, click.x, click.y};
        commands_.push_back(std::move(command));
    }
    wake_.notify_all();
    return Answer(200, {{"seq", seq}, {"x", click.x}, {"y", click.y}});
}

HttpAnswer Cockpit::PostAircraft(const HttpRequest& request) {
    const AircraftRequest aircraft = ReadAircraftRequest(request.body);
    // Checked after the body is read, so a malformed request gets 400 even while a simulator is
    // followed.
    if (options_.follower != nullptr)
        return ErrorAnswer(409,
                           "the aircraft follows " + options_.follower->Status().source + ": fly it there");
    std::optional<LatLon> place;
    if (aircraft.airport) {
        LatLon near{};
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock, as the simulation thread rewrites it at each publication; the
            // world lookup that follows needs no lock.
            near = position_;
        }
        const World& world = flight_.GetWorld();
        const std::optional<size_t> index = world.FindIdent(*aircraft.airport, near);
        if (!index || world.Record(*index).kind != NavKind::Airport)
            return ErrorAnswer(400, "field \"airport\": unknown airport \"" + *aircraft.airport + "\"");
        place = LatLon{world.Record(*index).latitudeDeg, world.Record(*index).longitudeDeg};
    }
    // Fields the request left out are passed on as they were read, and place stays empty when no
    // airport was named.
    PilotAction action = ActionOf(PilotAction::Kind::Aircraft);
    action.mode = aircraft.mode;
    action.position = place;
    action.headingDeg = aircraft.headingDeg;
    action.speedKt = aircraft.speedKt;
    action.altitudeFt = aircraft.altitudeFt;
    Enqueue(action);
    return Answer(200, {{"ok", true}});
}

HttpAnswer Cockpit::PostRadios(const HttpRequest& request) {
    const RadiosRequest radios = ReadRadiosRequest(request.body);
    PilotAction action = ActionOf(PilotAction::Kind::Tune);
    action.navMhz = radios.navMhz;
    action.adfKhz = radios.adfKhz;
    Enqueue(action);
    return Answer(200, {{"ok", true}});
}

// A plan comes from a named scenario or from a list of idents. Both end as resolved waypoints, so
// errors in them are answered here and the simulation thread only receives a finished plan.
HttpAnswer Cockpit::PostPlan(const HttpRequest& request) {
    const PlanRequest plan = ReadPlanRequest(request.body);
    const World& world = flight_.GetWorld();
    std::optional<Scenario> scenario;
    std::vector<ScenarioPlace> places; // idents, resolved from where the aircraft is
    LatLon near{};
    if (plan.scenario) {
        const auto found = options_.scenarios.find(*plan.scenario);
        if (found == options_.scenarios.end())
            return ErrorAnswer(400, "field \"scenario\": unknown scenario \"" + *plan.scenario + "\"");
        scenario = ReadScenario(found->second);
    } else {
        // Without a scenario the idents are used unchecked, so ReadPlanRequest must guarantee that
        // one of the two is present. Each place carries a label such as "idents[2]" for its
        // position in the request.
        for (size_t i = 0; i < plan.idents->size(); ++i)
            places.push_back({(*plan.idents)[i], {}, "idents[" + std::to_string(i) + "]"});
        std::lock_guard lock(mutex_);
        near = position_;
    }
    std::vector<ResolvedWaypoint> waypoints;
    try {
        // A scenario with no plan leaves the waypoints empty, and an empty plan is then queued.
        if (scenario && !scenario->plan.empty()) waypoints = Resolve(*scenario, world).plan;
        if (!scenario) waypoints = ResolvePlan(places, world, near, "request");
    } catch (const std::runtime_error& error) {
        return ErrorAnswer(400, error.what());
    }
    json names = json::array();
    for (const ResolvedWaypoint& item : waypoints)
        names.push_back(item.waypoint.name);
    PilotAction action = ActionOf(PilotAction::Kind::Plan);
    action.plan = RecordedPlan(waypoints, world); // the plan itself: the file may change
    action.planSource = "loaded in the cockpit";
    Enqueue(action);
    return Answer(200, {{"plan", names}});
}

HttpAnswer Cockpit::PostSim(const HttpRequest& request) {
    const SimRequest sim = ReadSimRequest(request.body);
    {
        // The new values and the command go in under one lock, and the loop reads them under one
        // lock too. So the turn that applies a pause already knows it is paused and gives the
        // command its redraw.
        std::lock_guard lock(mutex_);
        if (sim.paused) paused_ = *sim.paused;
        if (sim.timeScale) timeScale_ = *sim.timeScale;
        // A command in any case, so that the change is published (while paused, with a redraw).
        commands_.push_back({[sim](Pilot& pilot) {
            // The same change is also done through the pilot, as an action like the others. The
            // value_or defaults are only fillers: an action is done just when its field was in the
            // request.
            PilotAction action = ActionOf(PilotAction::Kind::Paused);
            action.paused = sim.paused.value_or(false);
            if (sim.paused) pilot.Do(action);
            action = ActionOf(PilotAction::Kind::TimeScale);
            action.timeScale = sim.timeScale.value_or(1);
            if (sim.timeScale) pilot.Do(action);
            if (sim.reset) pilot.Do(ActionOf(PilotAction::Kind::Reset));
        }});
    }
    wake_.notify_all();
    return Answer(200, {{"ok", true}});
}

// Reads paused_, timeScale_ and, through RecordJson, recordingLine_, so the caller must hold
// mutex_ once the threads run; it must not lock it itself.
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
        {"record", RecordJson()},
    };
}

void Cockpit::Publish(const std::vector<AppliedClick>& applied) {
    const Surface& surface = flight_.Host().GetSurface();
    std::vector<uint32_t> pixels(size_t(width_) * size_t(height_));
    // Copied row by row because the surface's rows may be longer than the picture. With width 320
    // and stride 384, row 2 is read from offset 768 and written at 640.
    for (int32_t y = 0; y < height_; ++y)
        std::copy_n(surface.pixels.begin() + long(y) * surface.stride, width_,
                    pixels.begin() + long(y) * width_);
    std::string state;
    {
        std::lock_guard lock(mutex_);
        state = StateJson().dump(); // reads paused_ and timeScale_
    }
    const LatLon position = flight_.GetAircraft().State().position;
    // Everything changes under this one lock, so a reader never finds the pixels of one frame with
    // the number of another. The old pixels end up in the local vector and are freed after the
    // lock is released.
    std::lock_guard lock(mutex_);
    pixels_.swap(pixels);
    stateJson_ = std::move(state);
    publishedFrame_ = flight_.FramesRun();
    position_ = position;
    appliedClicks_.insert(appliedClicks_.end(), applied.begin(), applied.end());
}

void Cockpit::EndReplay() {
    // Must come before the lock below, since an action replayed here may call back into code that
    // takes mutex_.
    pilot_.FinishReplay();
    // Stays set for good, so the loop does not look for the end again and the flight can run on if
    // the page resumes it.
    replayEnded_ = true;
    std::lock_guard lock(mutex_);
    paused_ = true;
}

json Cockpit::RecordJson() const {
    json replay = nullptr;
    if (const std::optional<double> length = pilot_.ReplayLength()) {
        // The flight may run on after the replay, so the time shown stops at its length: at 65 s
        // of a 60 s recording the line reads "replay: 60.0 of 60.0 s (ended)".
        const double seconds = std::min(flight_.SimulatedSeconds(), *length);
        char line[96];
        std::snprintf(line, sizeof line, "replay: %.1f of %.1f s%s", seconds, *length,
                      replayEnded_ ? " (ended)" : "");
        replay = {{"seconds", seconds},
                  {"length", *length},
                  {"ended", replayEnded_},
                  {"line", line},
                  {"cut_off", CutOffNote(*options_.replay)}};
    }
    const FlightRecorder* recorder = pilot_.Recorder();
    json recording = {{"on", recorder != nullptr},
                      {"path", recorder != nullptr ? json(recorder->Path()) : json(nullptr)},
                      {"line", recorder != nullptr ? recorder->Line() : recordingLine_}};
    return {{"replay", replay}, {"recording", recording}};
}

namespace {

// A new file in the recordings folder, named by the time: flight-20261217-153000.jsonl.
std::string NewRecordingPath(const std::string& folder) {
    const std::string stamp = UtcText("flight-%Y%m%d-%H%M%S");
    fs::path path = fs::path(folder) / (stamp + ".jsonl");
    // The stamp counts whole seconds, so a second recording in the same second gets "-2" before
    // the extension, the next "-3".
    for (int n = 2; fs::exists(path); ++n)
        path = fs::path(folder) / (stamp + "-" + std::to_string(n) + ".jsonl");
    return path.string();
}

} // namespace

// recordingPath_ holds what has been asked for, which may be ahead of what the simulation thread
// has done. Asking for the state already reached is answered with 200 and changes nothing.
HttpAnswer Cockpit::PostRecord(const HttpRequest& request) {
    const bool record = ReadRecordRequest(request.body);
    std::unique_lock lock(mutex_);
    if (!record) {
        if (recordingPath_.empty()) return Answer(200, {{"recording", false}, {"path", nullptr}});
        const std::string path = std::exchange(recordingPath_, "");
        // Runs later on the simulation thread, which applies commands without holding mutex_, so
        // the lambda can take it to store the line.
        commands_.push_back({[this](Pilot& pilot) {
            const std::string line = pilot.StopRecording();
            std::lock_guard lock(mutex_);
            recordingLine_ = line;
        }});
        lock.unlock();
        wake_.notify_all();
        return Answer(200, {{"recording", false}, {"path", path}});
    }
    if (!recordingPath_.empty()) return Answer(200, {{"recording", true}, {"path", recordingPath_}});
    if (options_.recordings.empty()) return ErrorAnswer(409, "this cockpit keeps no recordings");
    // Claims the recording while still locked, so that a second start arriving now finds the path
    // set and does not open another file.
    const std::string path = recordingPath_ = NewRecordingPath(options_.recordings);
    // Released before the file is opened, and because Record locks mutex_ itself.
    lock.unlock();
    try {
        const std::string followed = options_.follower != nullptr ? options_.follower->Status().source : "";
        Record(std::make_unique<FlightRecorder>(path, options_.scenarioText, followed));
    } catch (const std::exception& error) {
        lock.lock();
        // Gives the claim back, or later starts would be told that a recording is running.
        recordingPath_.clear();
        return ErrorAnswer(500, error.what());
    }
    return Answer(200, {{"recording", true}, {"path", path}});
}

void Cockpit::SimulationLoop() {
    using Clock = std::chrono::steady_clock;
    // Frames per simulated second, fixed for the whole loop; the time scale is applied separately,
    // as it can change between turns.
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
            // Takes the whole queue in one swap, so that commands run without the lock and may
            // take it themselves. They come with the pause and scale that were in force at the
            // same moment.
            commands.swap(commands_);
            paused = paused_;
            scale = timeScale_;
        }
        for (Command& command : commands) {
            command.apply(pilot_);
            // The flight hands it to the mouse callback before the next draw call.
            if (command.clickSeq >= 0)
                appliedUnpublished_.push_back({command.clickSeq, command.x, command.y, flight_.FramesRun()});
            // While paused, each command still shows: a frame of its own with no time passing. One
            // each, not one for those that came together, so that what is drawn (and recorded) does
            // not hang on how the requests met this loop: a recording stopped just after a pause ends
            // with the pause's frame, as the screen does.
            if (paused) pilot_.Redraw();
        }
        const auto now = Clock::now();
        // Wall-clock time turned into frames: 0.1 s at 20 frames per second and scale 2 adds 4.
        if (!paused) owed += std::chrono::duration<double>(now - last).count() * fps * scale;
        // Moved on even while paused, so that the paused time is not made up for on resuming.
        last = now;
        // A slow machine skips what it cannot catch up with rather than falling ever further behind.
        owed = std::min(owed, std::max(2.0, fps * scale * 0.25));
        // The limit above is a quarter second's worth, at least 2 frames: 5 at 20 frames per
        // second and scale 1.
        long steps = paused ? 0 : long(std::floor(owed));
        // The fraction is carried over: of 2.7 frames due, 2 run now and 0.7 counts towards the
        // next turn, so the rate holds on average.
        owed -= double(steps);
        for (long i = 0; i < steps; ++i) {
            if (!replayEnded_ && pilot_.ReplayDone()) {
                // EndReplay sets paused_, not the local copy, so the pause takes hold on the next
                // turn. steps is left as it was, and the ended state is therefore still published
                // below.
                EndReplay();
                break;
            }
            pilot_.BeforeFrame();
            flight_.Step();
        }
        if (paused && !commands.empty()) steps = 1; // their frames to publish
        // If no frame was due, clicks applied this turn stay in the list and go out with the next
        // publication.
        if (steps > 0) {
            Publish(appliedUnpublished_);
            appliedUnpublished_.clear();
        }
        // Done on each turn, published or not, because waiters may also be past their deadline.
        AnswerWaiters(Clock::now());

        // Awake at least ten times a second, so that no frame request waits much past its time.
        const double waitSeconds = std::min(0.1, paused ? 0.1 : std::max(0.0, (1.0 - owed) / (fps * scale)));
        std::unique_lock lock(mutex_);
        // The condition is checked under the lock before sleeping, so a command queued since the
        // swap above is not slept through. Without one the sleep lasts until the next frame is
        // due: with 0.7 owed at 20 frames per second and scale 1, 0.3 / 20 = 0.015 s.
        wake_.wait_for(lock, std::chrono::duration<double>(waitSeconds),
                       [this] { return stopping_ || !commands_.empty(); });
    }
}
