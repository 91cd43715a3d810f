// The web cockpit's API over loopback: a real Flight of the instrument served on an ephemeral port of
// 127.0.0.1 and driven with an HTTP client. Every request and its effect, every kind of bad request
// (answered 4xx with a message, nothing changed), the port already taken, and a bounded load of
// concurrent clients in which every click reaches the mouse callback once, in order.
#include "cockpit/cockpit.h"
#include "cockpit/pairing.h"
#include "live/tests/loopback.h"
#include "record/recorder.h"
#include "run/flight.h"
#include "run/follow.h"
#include "run/run.h"
#include "scenario/scenario.h"
#include "world/geodesy.h"
#include "world/world.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Bergen with the demo's plan, at the demo's rate; no scheduled clicks.
constexpr const char* TestScenario = R"({
  "start": {"airport": "ENBR"}, "heading_deg": 0, "speed_kt": 240, "altitude_ft": 4500,
  "plan": ["ENBR", "VOO", "ENBL", "ENFL"], "fps": 20
})";

const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

// 16 MB of zeros, gzip-compressed into about 16 kB: a body that inflates a thousandfold.
std::string GzipBomb() {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out(64 * 1024, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    for (int i = 0; i < 16; ++i) {
        stream.next_in = zeros.data();
        stream.avail_in = uInt(zeros.size());
        deflate(&stream, i == 15 ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An HTTP exchange over a raw loopback socket, for what a library client will not send: the head as
// given, then `bodyBytes` of body made by `piece`, sent while the answer is awaited (a server that
// answers early is read at once). Gives the answer's status (0: none came) and body.
struct RawAnswer {
    int status = 0;
    std::string body;
    size_t bodySent = 0; // body bytes handed to the socket before the answer came
};
RawAnswer RawExchange(int port, const std::string& head, size_t bodyBytes = 0,
                      const std::function<std::string()>& piece = {}) {
    RawAnswer answer;
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return answer;
    }
    std::string pending = head, received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (pending.empty() && answer.bodySent < bodyBytes && received.empty()) {
            pending = piece();
            answer.bodySent += pending.size();
        }
        pollfd watched{socket, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (poll(&watched, 1, 1000) <= 0) continue;
        if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received.append(buffer, size_t(got));
            pending.clear(); // answered: stop sending
            continue;
        }
        const ssize_t sent = send(socket, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        pending.erase(0, size_t(sent));
    }
    close(socket);
    if (received.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::atoi(received.c_str() + 9);
    const size_t bodyStart = received.find("\r\n\r\n");
    if (bodyStart != std::string::npos) answer.body = received.substr(bodyStart + 4);
    return answer;
}

// A cockpit serving one flight on a free port for the test's duration.
class CockpitTest : public ::testing::Test {
protected:
    void SetUp() override { Serve(nullptr); }
    // Serves the test scenario, its aircraft the follower's when one is given, and to paired devices
    // on a second address when one is given.
    void Serve(SimulatorFollower* follower, const std::string& secondAddress = "",
               Pairing* pairing = nullptr) {
        runDirectory_ = fs::temp_directory_path() / ("vemi-cockpit-test-" + std::to_string(getpid()));
        RunOptions options;
        options.libraryPath = VEMI415_LIBRARY;
        options.assetDirectory = VEMI_SOURCE_DIR "/assets";
        options.runDirectory = runDirectory_.string();
        options.coastFile = VEMI_SOURCE_DIR "/bench/data/coast_west_norway.dat";
        options.riverFile = VEMI_SOURCE_DIR "/bench/data/rivers_west_norway.dat";
        options.quiet = true;
        // Standard output left alone (the instrument's few clip trace lines mix with the test's), so
        // that the test's messages are not sent where the trace would go.
        options.tracePath = "-";
        const Scenario scenario = ParseScenario(TestScenario, "test scenario");
        const FlightSetup setup = SetupOf(scenario, RealWorld());
        flight_ = std::make_unique<Flight>(FollowingSetup(setup, follower), RealWorld(), options);
        CockpitOptions cockpitOptions;
        cockpitOptions.page = "<!DOCTYPE html><title>cockpit</title>";
        cockpitOptions.assetDirectory = VEMI_SOURCE_DIR "/assets";
        cockpitOptions.scenarios = {
            {"demo-west-coast", VEMI_SOURCE_DIR "/bench/scenarios/demo-west-coast.json"}};
        cockpitOptions.servedScenario = "demo-west-coast";
        cockpitOptions.schedule = SchedulePlayer(scenario);
        cockpitOptions.follower = follower;
        cockpitOptions.pairing = pairing;
        cockpitOptions.scenarioText = TestScenario;
        cockpitOptions.recordings = recordings_.string();
        cockpit_ = std::make_unique<Cockpit>(*flight_, cockpitOptions);
        port_ = cockpit_->Bind(0, secondAddress);
        if (!recordFromStart_.empty())
            cockpit_->Record(std::make_unique<FlightRecorder>(recordFromStart_, TestScenario, ""));
        cockpit_->Start();
    }
    void TearDown() override {
        cockpit_->Stop();
        flight_->Finish();
        EXPECT_TRUE(flight_->Host().Faults().empty());
        EXPECT_EQ(flight_->Host().ListsOutstanding(), 0u);
        cockpit_.reset();
        flight_.reset();
        fs::remove_all(runDirectory_);
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        return client;
    }
    json State() {
        auto answer = Client().Get("/api/state");
        // Busy (503: too many connections at once): ask again, as told.
        for (int retries = 0; answer && answer->status == 503 && retries < 50; ++retries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            answer = Client().Get("/api/state");
        }
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
        return answer ? json::parse(answer->body) : json{};
    }
    // Posts and expects 200.
    json Post(const std::string& path, const json& body) {
        auto answer = Client().Post(path.c_str(), body.dump(), "application/json");
        EXPECT_TRUE(answer) << path;
        if (!answer) return {};
        EXPECT_EQ(answer->status, 200) << path << " " << body.dump() << ": " << answer->body;
        return json::parse(answer->body);
    }
    // Waits (up to 10 s) for the published state to satisfy the condition.
    json WaitFor(const std::function<bool(const json&)>& condition, const std::string& what) {
        json state;
        for (int i = 0; i < 200; ++i) {
            state = State();
            if (condition(state)) return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never came: " << what << "; last state " << state.dump();
        return state;
    }

    fs::path runDirectory_;
    fs::path recordings_;      // the Record button's folder (none: refused)
    fs::path recordFromStart_; // recorded from the first frame, as serve --record does
    std::unique_ptr<Flight> flight_;
    std::unique_ptr<Cockpit> cockpit_;
    int port_ = 0;
};

TEST_F(CockpitTest, ServesThePageTheScreenAndTheTables) {
    auto page = Client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("cockpit"), std::string::npos);

    auto frame = Client().Get("/api/frame.png?after=0");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->status, 200);
    EXPECT_EQ(frame->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(frame->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(std::stol(frame->get_header_value("X-Frame")), 0);

    const json zones = json::parse(Client().Get("/api/zones")->body)["zones"];
    ASSERT_EQ(zones.size(), 11u);
    EXPECT_EQ(zones[4]["name"], "power");
    const json scenarios = json::parse(Client().Get("/api/scenarios")->body);
    EXPECT_EQ(scenarios["scenarios"], json({"demo-west-coast"}));
    EXPECT_EQ(scenarios["served"], "demo-west-coast");

    auto sound = Client().Get("/sounds/GPSPING.WAV");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->status, 200);
    EXPECT_EQ(sound->body.substr(0, 4), "RIFF");

    const json state = State();
    EXPECT_EQ(state["aircraft"]["mode"], "plan");
    EXPECT_EQ(state["plan"].size(), 4u);
    EXPECT_EQ(state["fps"], 20.0);
    EXPECT_FALSE(state["screen"]["range"].is_null()) << state.dump();
}

TEST_F(CockpitTest, EveryRequestChangesWhatItSays) {
    // Clicks by zone and by pixel reach the mouse callback: zooming in changes the range read-out.
    const std::string range =
        WaitFor([](const json& s) { return s["screen"]["range"].is_string(); }, "range")["screen"]["range"];
    const json click = Post("/api/click", {{"zone", "zoom-in"}});
    EXPECT_EQ(click["x"], 200);
    EXPECT_EQ(click["y"], 32);
    WaitFor([&](const json& s) { return s["screen"]["range"] != range; }, "a new range after zoom-in");
    Post("/api/click", {{"x", 200}, {"y", 10}}); // zoom out again, by pixel
    WaitFor([&](const json& s) { return s["screen"]["range"] == range && s["clicks_delivered"] == 2; },
            "the first range after zoom-out");
    const json log = json::parse(Client().Get("/api/clicks?after=-1")->body);
    EXPECT_EQ(log["clicks"].size(), 2u);
    EXPECT_EQ(log["clicks"][0][0], 0); // seq, x, y, frame
    EXPECT_EQ(log["clicks"][0][2], 32);
    EXPECT_EQ(log["clicks"][1][1], 200);
    EXPECT_EQ(log["clicks"][1][2], 10);
    EXPECT_EQ(json::parse(Client().Get("/api/clicks?after=0")->body)["clicks"].size(), 1u);

    // Radios: the Flesland VOR at Bergen is received, an NDB frequency with no station near is not.
    Post("/api/radios", {{"nav_mhz", 115.55}, {"adf_khz", 200}});
    json state =
        WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 115.55; }, "NAV tuned");
    EXPECT_TRUE(state["radios"]["nav"]["received"]) << state["radios"].dump();
    EXPECT_EQ(state["radios"]["nav"]["ident"], "FLS");
    EXPECT_FALSE(state["radios"]["adf"]["received"]);
    Post("/api/radios", {{"nav_mhz", 0}});
    WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 0; }, "NAV off");

    // The aircraft: heading, speed and altitude by hand leave the plan; a place by airport ident.
    Post("/api/aircraft", {{"heading_deg", 270}, {"speed_kt", 150}, {"altitude_ft", 8000}});
    state = WaitFor([](const json& s) { return s["aircraft"]["altitude_ft"] == 8000.0; }, "altitude");
    EXPECT_NEAR(state["aircraft"]["heading_deg"].get<double>(), 270.0, 0.5); // a great circle turns
    EXPECT_EQ(state["aircraft"]["speed_kt"], 150.0);
    EXPECT_EQ(state["aircraft"]["mode"], "heading");
    Post("/api/aircraft", {{"airport", "ENFL"}, {"mode", "placed"}});
    state = WaitFor([](const json& s) { return s["aircraft"]["mode"] == "placed"; }, "placed");
    EXPECT_NEAR(state["aircraft"]["lat"].get<double>(), 61.58, 0.02);
    EXPECT_NEAR(state["aircraft"]["lon"].get<double>(), 5.02, 0.03);

    // The plan: typed idents, each the one nearest the place before; then a scenario's.
    EXPECT_EQ(Post("/api/plan", {{"idents", {"ENFL", "ENBR"}}})["plan"], json({"ENFL", "ENBR"}));
    WaitFor([](const json& s) { return s["plan"].size() == 2; }, "the typed plan");
    EXPECT_TRUE(fs::exists(runDirectory_ / "saved simulations" / "vemi_fpl.sit"));
    Post("/api/plan", {{"scenario", "demo-west-coast"}});
    WaitFor([](const json& s) { return s["plan"].size() == 6 && s["plan"][5]["name"] == "ENFL"; },
            "demo plan");
    Post("/api/plan", {{"idents", json::array()}});
    WaitFor([](const json& s) { return s["plan"].empty(); }, "no plan");
    EXPECT_FALSE(fs::exists(runDirectory_ / "saved simulations" / "vemi_fpl.sit"));

    // Pause stops simulated time but a click still shows; time scale; reset restores the scenario.
    Post("/api/sim", {{"paused", true}, {"time_scale", 4}});
    state = WaitFor([](const json& s) { return s["paused"] == true; }, "paused");
    EXPECT_EQ(state["time_scale"], 4.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double seconds = State()["sim_seconds"];
    const long delivered = State()["clicks_delivered"];
    Post("/api/click", {{"zone", "nearest-airport"}});
    state =
        WaitFor([&](const json& s) { return s["clicks_delivered"] == delivered + 1; }, "click while paused");
    EXPECT_EQ(state["sim_seconds"], seconds);
    Post("/api/sim", {{"paused", false}, {"reset", true}});
    state =
        WaitFor([&](const json& s) { return s["plan"].size() == 4 && s["sim_seconds"] > seconds; }, "reset");
    EXPECT_EQ(state["aircraft"]["mode"], "plan");
    EXPECT_EQ(state["aircraft"]["speed_kt"], 240.0);
}

TEST_F(CockpitTest, BadRequestsGetAMessageAndChangeNothing) {
    Post("/api/sim", {{"paused", true}});
    WaitFor([](const json& s) { return s["paused"] == true; }, "paused");
    // The pause's own redraw may follow the first state that says paused (a frame drawn meanwhile
    // already reads the flag): the state to compare with is the one after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const json before = State();
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
        const char* message;
        httplib::Headers headers = {};
        const char* contentType = "application/json";
    };
    const std::string ours = "127.0.0.1:" + std::to_string(port_);
    const Case cases[] = {
        {"GET", "/api/click", "", 405, "use POST"},
        {"DELETE", "/api/state", "", 405, "use GET"},
        {"PUT", "/api/radios", "{}", 405, "use POST"},
        {"GET", "/api/nowhere", "", 404, "no such path"},
        {"GET", "/api/frame.png?after=soon", "", 400, "after"},
        {"GET", "/api/clicks?after=x", "", 400, "after"},
        {"POST", "/api/click", "{", 400, "not valid JSON"},
        {"POST", "/api/click", "[1, 2]", 400, "must be a JSON object"},
        {"POST", "/api/click", "{}", 400, "names no field"},
        {"POST", "/api/click", R"({"x": 10, "y": 10, "button": 1})", 400, "\"button\": unknown field"},
        {"POST", "/api/click", R"({"x": 220, "y": 10})", 400, "\"x\": expected a whole number from 0 to 219"},
        {"POST", "/api/click", R"({"x": 10, "y": -1})", 400, "\"y\": expected a whole number from 0 to 149"},
        {"POST", "/api/click", R"({"x": 1.5, "y": 10})", 400, "whole number"},
        {"POST", "/api/click", R"({"x": 10})", 400, "give x and y"},
        {"POST", "/api/click", R"({"zone": "eject"})", 400, "unknown zone \"eject\""},
        {"POST", "/api/click", R"({"zone": "power", "x": 1})", 400, "either a zone or x and y"},
        {"POST", "/api/click", std::string(20000, ' '), 413, "larger than"},
        {"POST", "/api/radios", R"({"nav_mhz": 118.5})", 400,
         "\"nav_mhz\": expected 0 (off) or a number from 108 to 117.95"},
        {"POST", "/api/radios", R"({"nav_mhz": 50})", 400,
         "\"nav_mhz\": expected 0 (off) or a number from 108"},
        {"POST", "/api/radios", R"({"adf_khz": 1800})", 400,
         "\"adf_khz\": expected 0 (off) or a number from 190 to 1750"},
        {"POST", "/api/radios", R"({"adf_khz": "360"})", 400, "\"adf_khz\": expected a number"},
        {"POST", "/api/aircraft", R"({"heading_deg": 361})", 400,
         "\"heading_deg\": expected a number from 0 to 360"},
        {"POST", "/api/aircraft", R"({"speed_kt": -5})", 400,
         "\"speed_kt\": expected a number from 0 to 999"},
        {"POST", "/api/aircraft", R"({"mode": "loop"})", 400, "\"mode\""},
        {"POST", "/api/aircraft", R"({"airport": "ZZZZ"})", 400, "unknown airport \"ZZZZ\""},
        {"POST", "/api/aircraft", R"({"airport": "VOO"})", 400, "unknown airport \"VOO\""},
        {"POST", "/api/aircraft", R"({"airport": "EN/BR"})", 400, "letters, digits"},
        {"POST", "/api/plan", R"({"idents": ["ENBR", "XQZ"]})", 400, "\"idents[1]\": unknown ident \"XQZ\""},
        {"POST", "/api/plan", R"({"idents": [7]})", 400, "\"idents[0]\""},
        {"POST", "/api/plan", R"({"idents": "ENBR"})", 400, "\"idents\": expected a list"},
        {"POST", "/api/plan", R"({"scenario": "nowhere"})", 400, "unknown scenario"},
        {"POST", "/api/plan", R"({"scenario": "../etc/passwd"})", 400, "letters, digits"},
        {"POST", "/api/plan", R"({"idents": [], "scenario": "demo-west-coast"})", 400, "either idents or"},
        {"POST", "/api/sim", R"({"time_scale": 100})", 400,
         "\"time_scale\": expected a number from 0.1 to 16"},
        {"POST", "/api/sim", R"({"paused": "yes"})", 400, "true or false"},
        {"POST", "/api/sim", R"({"reset": false})", 400, "\"reset\": expected true"},
        // Only this cockpit's own page: a form or text body (which any page may send without the
        // browser asking first), another Host (DNS rebinding) or Origin, a compressed body.
        {"POST", "/api/click", R"({"zone": "power"})", 415, "must be application/json", {}, "text/plain"},
        {"POST",
         "/api/sim",
         "paused=false",
         415,
         "must be application/json",
         {},
         "application/x-www-form-urlencoded"},
        {"POST",
         "/api/plan",
         R"({"idents": []})",
         415,
         "must be application/json",
         {},
         "text/plain;charset=UTF-8"},
        {"POST", "/api/click", R"({"zone": "power"})", 415, "must be application/json", {}, ""},
        {"GET", "/api/state", "", 421, "is not this cockpit", {{"Host", "evil.example"}}},
        {"GET", "/", "", 421, "is not this cockpit", {{"Host", "evil.example:" + std::to_string(port_)}}},
        {"POST", "/api/sim", R"({"paused": false})", 421, "is not this cockpit", {{"Host", "127.0.0.1:1"}}},
        {"GET", "/api/state", "", 403, "not accepted", {{"Origin", "http://evil.example"}}},
        {"POST", "/api/click", R"({"zone": "power"})", 403, "not accepted", {{"Origin", "null"}}},
        {"POST", "/api/click", R"({"zone": "power"})", 403, "not accepted", {{"Origin", "https://" + ours}}},
        {"POST", "/api/click", R"({"zone": "power"})", 415, "uncompressed", {{"Content-Encoding", "br"}}},
        {"POST", "/api/sim", R"({"paused": false})", 415, "uncompressed", {{"Content-Encoding", "gzip"}}},
        // Of the asset folder, only the sound the page plays.
        {"GET", "/sounds/generate.py", "", 404, "no such path"},
        {"GET", "/sounds/FTASCI10.RAW", "", 404, "no such path"},
    };
    for (const Case& test : cases) {
        httplib::Client client = Client();
        httplib::Result answer = std::string(test.method) == "GET" ? client.Get(test.path, test.headers)
                                 : std::string(test.method) == "DELETE"
                                     ? client.Delete(test.path, test.headers)
                                 : std::string(test.method) == "PUT"
                                     ? client.Put(test.path, test.headers, test.body, test.contentType)
                                     : client.Post(test.path, test.headers, test.body, test.contentType);
        ASSERT_TRUE(answer) << test.method << " " << test.path;
        EXPECT_EQ(answer->status, test.status) << test.method << " " << test.path << " " << test.body;
        const json body = json::parse(answer->body, nullptr, false);
        ASSERT_TRUE(body.is_object() && body.contains("error")) << answer->body;
        EXPECT_NE(body["error"].get<std::string>().find(test.message), std::string::npos)
            << test.path << " " << test.body << ": " << body["error"];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(State(), before); // not a frame drawn, not a click delivered
    EXPECT_TRUE(cockpit_->AppliedClicks().empty());
}

// Bodies and headers that would exhaust the server: a compression bomb, a chunked body without end,
// a length of a gigabyte, headers or a request line without end. Each is refused having read about
// the limit, the sender is stopped by the answer, nothing changes, and the
// resident memory stays within a few MB of what it was.
TEST_F(CockpitTest, EndlessAndCompressedBodiesAreRefusedInBoundedMemory) {
    const json before = WaitFor([](const json& s) { return s["plan"].size() == 4; }, "the plan");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const std::string post = "POST /api/plan HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    const std::string bomb = GzipBomb();
    const std::string spaces(4096, ' ');
    const size_t endless = size_t(1) << 30;
    struct Case {
        const char* what;
        std::string head;
        size_t bodyBytes;
        std::function<std::string()> piece;
        int status; // 0: closed without an answer
        const char* message;
    };
    const Case cases[] = {
        {"gzip bomb",
         post + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" +
             bomb,
         0,
         {},
         415,
         "uncompressed"},
        {"endless chunked body", post + "Transfer-Encoding: chunked\r\n\r\n", endless,
         [&] { return "1000\r\n" + spaces + "\r\n"; }, 413, "larger than 16384 bytes"},
        {"a length of 1 GiB", post + "Content-Length: 1073741824\r\n\r\n", endless, [&] { return spaces; },
         413, "larger than 16384 bytes"},
        {"endless headers", "GET /api/state HTTP/1.1\r\n" + host, endless,
         [&] { return "X-Filler: " + spaces + "\r\n"; }, 431, "headers larger than"},
        {"endless request line", "GET /", endless, [&] { return std::string(4096, 'a'); }, 431,
         "headers larger than"},
    };
    const long idleKb = ResidentKb();
    for (const Case& test : cases) {
        const RawAnswer answer = RawExchange(port_, test.head, test.bodyBytes, test.piece);
        const long grownKb = ResidentKb() - idleKb;
        std::fprintf(stderr, "%s: status %d after %zu bytes sent, resident memory %+ld kB\n", test.what,
                     answer.status, answer.bodySent, grownKb);
        EXPECT_EQ(answer.status, test.status) << test.what << ": " << answer.body;
        EXPECT_NE(answer.body.find(test.message), std::string::npos) << test.what << ": " << answer.body;
        EXPECT_LT(answer.bodySent, size_t(64) << 20) << test.what << ": the sender was never stopped";
        EXPECT_LT(grownKb, 16 * 1024) << test.what;
    }
    // The server still answers, and nothing changed.
    EXPECT_EQ(State()["plan"], before["plan"]);
}

// 2,000 long-polls for frames at once, for a bounded time (VEMI_LOAD_SECONDS, 10 by default), each
// for a frame that never comes (so each waits its whole second, then gets the last frame) and asking
// again as soon as answered, while one client clicks and reads the state. All of them wait at once:
// every answer is 200 (none the 503 past the cap), and every click answered reaches the flight once,
// in order. The state request's latency goes to standard error (vemi_bench_cockpit_load measures
// more: waits answered at the next frame, idle connections, memory).
TEST_F(CockpitTest, TwoThousandWaitingFrameRequestsLeaveClicksAndStatePrompt) {
    const char* secondsText = std::getenv("VEMI_LOAD_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof(secondsText) : 10.0;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    // Each poll takes a socket here and one in the server.
    const int polls = int(std::min<rlim_t>(2000, (files.rlim_cur - 200) / 2));

    struct Poll {
        int socket = -1;
        std::string pending, received;
        std::chrono::steady_clock::time_point next{};
    };
    std::atomic<long> answered200 = 0, answered503 = 0, otherAnswers = 0;
    std::string firstOther;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::string request =
        "GET /api/frame.png?after=1000000000 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
        "\r\nConnection: close\r\n\r\n";
    std::thread pollers([&] {
        std::vector<Poll> connections(static_cast<size_t>(polls));
        std::vector<pollfd> watched;
        while (std::chrono::steady_clock::now() < end) {
            const auto now = std::chrono::steady_clock::now();
            watched.clear();
            for (Poll& poll : connections) {
                if (poll.socket < 0 && now >= poll.next) {
                    poll.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    sockaddr_in address{};
                    address.sin_family = AF_INET;
                    address.sin_port = htons(uint16_t(port_));
                    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    connect(poll.socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
                    poll.pending = request;
                    poll.received.clear();
                }
                if (poll.socket >= 0)
                    watched.push_back({poll.socket, short(POLLIN | (poll.pending.empty() ? 0 : POLLOUT)), 0});
            }
            if (::poll(watched.data(), watched.size(), 10) <= 0) continue;
            size_t w = 0;
            for (Poll& poll : connections) {
                if (poll.socket < 0) continue;
                const pollfd& ready = watched[w++];
                if ((ready.revents & POLLOUT) && !poll.pending.empty()) {
                    const ssize_t sent =
                        send(poll.socket, poll.pending.data(), poll.pending.size(), MSG_NOSIGNAL);
                    if (sent > 0) poll.pending.erase(0, size_t(sent));
                }
                if (!(ready.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[8192];
                const ssize_t got = recv(poll.socket, buffer, sizeof buffer, 0);
                if (got > 0) {
                    poll.received.append(buffer, size_t(got));
                    continue;
                }
                if (got < 0 && errno == EAGAIN) continue;
                // The server closed: the answer is whole.
                close(poll.socket);
                poll.socket = -1;
                const int status =
                    poll.received.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(poll.received.c_str() + 9) : 0;
                if (status == 200) {
                    ++answered200;
                } else if (status == 503 && poll.received.find("Retry-After: 1") != std::string::npos) {
                    // As the page does: back off as told, spread a little so as not to come back as one.
                    ++answered503;
                    poll.next =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 + rand() % 500);
                } else if (otherAnswers++ == 0) {
                    firstOther = poll.received.empty() ? "no answer" : poll.received.substr(0, 200);
                }
            }
        }
        for (Poll& poll : connections)
            if (poll.socket >= 0) close(poll.socket);
    });

    // The pilot's client: a click and a state request in turn, each on a new connection, retried when
    // told 503.
    std::vector<double> stateMs;
    std::vector<long> clickSeqs;
    long clickRetries = 0, stateRetries = 0, errors = 0;
    std::string firstError;
    auto ask = [&](auto&& send, long& retries) -> httplib::Result {
        for (;;) {
            httplib::Client client("127.0.0.1", port_);
            client.set_read_timeout(10, 0);
            httplib::Result answer = send(client);
            if (!answer || answer->status != 503) return answer;
            ++retries;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the polls are waiting
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const json click = {{"x", 40 + i % 100}, {"y", 20 + i % 80}};
        httplib::Result clicked = ask(
            [&](httplib::Client& client) {
                return client.Post("/api/click", click.dump(), "application/json");
            },
            clickRetries);
        if (!clicked || clicked->status != 200) {
            if (errors++ == 0) firstError = clicked ? clicked->body : "no answer to a click";
        } else {
            clickSeqs.push_back(json::parse(clicked->body)["seq"]);
        }
        const auto begin = std::chrono::steady_clock::now();
        httplib::Result state =
            ask([](httplib::Client& client) { return client.Get("/api/state"); }, stateRetries);
        stateMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (!state || state->status != 200)
            if (errors++ == 0) firstError = state ? state->body : "no answer to a state request";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pollers.join();

    EXPECT_EQ(errors, 0) << firstError;
    EXPECT_EQ(otherAnswers, 0) << firstOther;
    EXPECT_EQ(answered503, 0);
    EXPECT_GT(answered200, 0);
    ASSERT_FALSE(clickSeqs.empty());
    WaitFor([&](const json& s) { return s["clicks_delivered"] == long(clickSeqs.size()); }, "all clicks");
    const std::vector<AppliedClick> applied = cockpit_->AppliedClicks();
    ASSERT_EQ(applied.size(), clickSeqs.size());
    for (size_t i = 0; i < applied.size(); ++i)
        EXPECT_EQ(applied[i].seq, clickSeqs[i]);
    std::sort(stateMs.begin(), stateMs.end());
    auto percentile = [&](double share) {
        return stateMs[std::min(stateMs.size() - 1, size_t(share * double(stateMs.size())))];
    };
    std::fprintf(stderr,
                 "load: %d frame long-polls for %.0f s: %ld answered 200, %ld answered 503, %ld other; %zu "
                 "clicks all delivered in order (%ld retried after 503); state requests: %zu (%ld retried "
                 "after 503), latency ms median %.2f, p90 %.2f, p99 %.2f, max %.2f\n",
                 polls, seconds, answered200.load(), answered503.load(), otherAnswers.load(),
                 clickSeqs.size(), clickRetries, stateMs.size(), stateRetries, percentile(0.5),
                 percentile(0.9), percentile(0.99), stateMs.back());
}

// 50 clients on loopback for a bounded time (VEMI_LOAD_SECONDS, 10 by default), each asking for every
// new frame and clicking now and then. No request may fail, and the clicks the mouse callback got are
// exactly the ones answered, each once, in the order they were answered. Latency percentiles go to
// standard error.
TEST_F(CockpitTest, FiftyClientsLoseNoClick) {
    const char* secondsText = std::getenv("VEMI_LOAD_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof(secondsText) : 10.0;
    constexpr int Clients = 50;
    struct ClientLog {
        std::vector<double> frameMs;
        std::vector<long> clickSeqs;
        std::vector<std::pair<int32_t, int32_t>> clickPoints;
        long requests = 0, errors = 0;
        std::string firstError;
    };
    std::vector<ClientLog> logs(Clients);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            ClientLog& log = logs[size_t(c)];
            httplib::Client client("127.0.0.1", port_);
            client.set_read_timeout(10, 0);
            client.set_keep_alive(true);
            long frame = 0;
            for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
                const auto begin = std::chrono::steady_clock::now();
                auto answer = client.Get(("/api/frame.png?after=" + std::to_string(frame)).c_str());
                ++log.requests;
                if (!answer || answer->status != 200) {
                    if (log.errors++ == 0)
                        log.firstError = answer ? std::to_string(answer->status) : "no answer";
                    continue;
                }
                log.frameMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                        .count());
                frame = std::stol(answer->get_header_value("X-Frame"));
                if (i % 3 != 0) continue;
                // A pixel of the map (no key there) unique to this client and click.
                const int32_t x = 40 + c, y = 20 + int32_t(i % 100);
                auto click = client.Post("/api/click", json{{"x", x}, {"y", y}}.dump(), "application/json");
                ++log.requests;
                if (!click || click->status != 200) {
                    if (log.errors++ == 0) log.firstError = click ? click->body : "no answer";
                    continue;
                }
                log.clickSeqs.push_back(json::parse(click->body)["seq"]);
                log.clickPoints.emplace_back(x, y);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    long requests = 0, errors = 0, clicks = 0;
    std::vector<double> latencies;
    std::map<long, std::pair<int32_t, int32_t>> sent; // by seq
    for (const ClientLog& log : logs) {
        requests += log.requests;
        errors += log.errors;
        EXPECT_EQ(log.errors, 0) << log.firstError;
        latencies.insert(latencies.end(), log.frameMs.begin(), log.frameMs.end());
        EXPECT_TRUE(std::is_sorted(log.clickSeqs.begin(), log.clickSeqs.end()));
        for (size_t i = 0; i < log.clickSeqs.size(); ++i)
            EXPECT_TRUE(sent.emplace(log.clickSeqs[i], log.clickPoints[i]).second) << "seq given twice";
        clicks += long(log.clickSeqs.size());
    }
    // Every answered click reaches the flight once, in the order answered, before a draw call.
    const json state = WaitFor([&](const json& s) { return s["clicks_delivered"] == clicks; }, "all clicks");
    const std::vector<AppliedClick> applied = cockpit_->AppliedClicks();
    ASSERT_EQ(long(applied.size()), clicks);
    for (size_t i = 0; i < applied.size(); ++i) {
        ASSERT_EQ(applied[i].seq, long(i));
        EXPECT_EQ(std::make_pair(applied[i].x, applied[i].y), sent.at(long(i)));
        if (i > 0) {
            EXPECT_GE(applied[i].frame, applied[i - 1].frame);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double share) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, size_t(share * double(latencies.size())))];
    };
    std::fprintf(
        stderr,
        "load: %d clients for %.0f s: %ld requests (%.0f/s), %ld errors, %ld clicks all delivered in "
        "order; frames drawn %ld; frame request latency ms: median %.2f, p90 %.2f, p99 %.2f, max %.2f\n",
        Clients, seconds, requests, double(requests) / seconds, errors, clicks, state["frame"].get<long>(),
        percentile(0.5), percentile(0.9), percentile(0.99), latencies.empty() ? 0.0 : latencies.back());
    EXPECT_EQ(errors, 0);
    EXPECT_GT(clicks, 0);
}

// FlightGear's property server as the link speaks to it in data mode: one line for each "get", the
// property's value from a table the test changes. Stop closes it, as a simulator that quits.
class PropertyServer {
public:
    PropertyServer() : listener_(ListenOnLoopback(port_)), thread_([this] { Serve(); }) {}
    ~PropertyServer() { Stop(); }
    int Port() const { return port_; }
    void Set(const std::string& property, const std::string& value) {
        std::lock_guard lock(mutex_);
        values_[property] = value;
    }
    void Stop() {
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
        close(listener_);
    }

private:
    void Serve() {
        while (!stopping_) {
            pollfd watched{listener_, POLLIN, 0};
            if (poll(&watched, 1, 50) <= 0) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            std::string received;
            while (connection >= 0 && !stopping_) {
                pollfd reading{connection, POLLIN, 0};
                if (poll(&reading, 1, 50) <= 0) continue;
                char buffer[1024];
                const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                received.append(buffer, size_t(got));
                std::string answer;
                for (size_t end; (end = received.find("\r\n")) != std::string::npos;
                     received.erase(0, end + 2)) {
                    if (received.rfind("get ", 0) != 0) continue;
                    std::lock_guard lock(mutex_);
                    answer += values_[received.substr(4, end - 4)] + "\r\n";
                }
                send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            if (connection >= 0) close(connection);
        }
    }

    int port_ = 0;
    const int listener_;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::thread thread_; // last: it starts serving at once
};

// The cockpit following a simulator: the aircraft, the variation and the radios are the simulator's.
class FollowingCockpitTest : public CockpitTest {
protected:
    void SetUp() override {
        // Near Honolulu, flying east, with a variation unlike the world's there (about 10 degrees east)
        // so that the instrument's magnetic bearings show whose it is.
        const std::map<std::string, std::string> sample = {
            {"/position/latitude-deg", "21.35"},
            {"/position/longitude-deg", "-157.80"},
            {"/position/altitude-ft", "3000"},
            {"/orientation/heading-deg", "90"},
            {"/velocities/groundspeed-kt", "190"},
            {"/environment/magnetic-variation-deg", "-20"},
            {"/instrumentation/nav[0]/frequencies/selected-mhz", "114.8"},
            {"/instrumentation/adf[0]/frequencies/selected-khz", "242"}};
        for (const auto& [property, value] : sample)
            simulator_.Set(property, value);
        follower_ = std::make_unique<SimulatorFollower>(FollowTarget{"127.0.0.1", simulator_.Port()});
        Serve(follower_.get());
    }
    void TearDown() override {
        CockpitTest::TearDown();
        follower_.reset();
    }

    PropertyServer simulator_;
    std::unique_ptr<SimulatorFollower> follower_;
};

TEST_F(FollowingCockpitTest, TheAircraftAndRadiosAreTheSimulatorsAndHoldWhenItStops) {
    // The radio pointers on, so that the VOR read-out shows.
    Post("/api/click", {{"zone", "radio-pointers"}});
    const json following = WaitFor(
        [](const json& s) { return s["simulator"]["receiving"] == true && s["screen"]["vor"].is_string(); },
        "the simulator's sample and the VOR read-out");
    EXPECT_EQ(following["simulator"]["line"],
              "following FlightGear at 127.0.0.1:" + std::to_string(simulator_.Port()));
    const json aircraft = following["aircraft"];
    EXPECT_EQ(aircraft["lat"], 21.35);
    EXPECT_EQ(aircraft["lon"], -157.80);
    EXPECT_EQ(aircraft["speed_kt"], 190.0);
    EXPECT_EQ(aircraft["mode"], "placed");
    EXPECT_EQ(following["radios"]["nav"]["ident"], "HNL");
    // The Honolulu VORTAC's magnetic bearing with the simulator's 20 degrees west: true + 20.
    const NavRecord& vor = RealWorld().Record(*RealWorld().FindIdent("HNL", LatLon{21.35, -157.80}));
    const double trueBearing = Inverse({21.35, -157.80}, {vor.latitudeDeg, vor.longitudeDeg}).bearingDeg;
    char expected[32];
    std::snprintf(expected, sizeof expected, "114.80 B %03.0f", std::fmod(trueBearing + 20 + 360, 360));
    EXPECT_EQ(following["screen"]["vor"].get<std::string>().rfind(expected, 0), 0u)
        << following["screen"]["vor"] << " for " << expected;

    // Tuned at the bench, the NAV stays until the simulator's knob turns.
    Post("/api/radios", {{"nav_mhz", 112.0}});
    WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 112.0; }, "NAV tuned at the bench");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(State()["radios"]["nav"]["frequency"], 112.0);
    simulator_.Set("/instrumentation/nav[0]/frequencies/selected-mhz", "115.5");
    WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 115.5; },
            "NAV turned in the simulator");

    // A reset tunes the scenario's radios (none here), then the simulator's again.
    Post("/api/radios", {{"nav_mhz", 112.0}});
    WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 112.0; }, "NAV tuned at the bench");
    Post("/api/sim", {{"reset", true}});
    WaitFor([](const json& s) { return s["radios"]["nav"]["frequency"] == 115.5; },
            "NAV the simulator's after a reset");

    // The page cannot move an aircraft that the simulator flies.
    auto refused = Client().Post("/api/aircraft", R"({"heading_deg": 10})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_NE(refused->body.find("follows FlightGear"), std::string::npos) << refused->body;

    // Garbage is ignored, never drawn; then the simulator quits: the aircraft holds, the page says so.
    simulator_.Set("/position/latitude-deg", "nan");
    WaitFor([](const json& s) { return s["simulator"]["bad_answers"] > 0; }, "the garbage counted");
    simulator_.Stop();
    const json stopped = WaitFor(
        [](const json& s) {
            return s["simulator"]["line"].get<std::string>().find("s ago)") != std::string::npos;
        },
        "no simulator data");
    EXPECT_EQ(stopped["simulator"]["line"].get<std::string>().rfind("no simulator data (", 0), 0u);
    EXPECT_EQ(stopped["aircraft"]["lat"], 21.35);
    EXPECT_EQ(stopped["aircraft"]["lon"], -157.80);

    // A reset with the simulator silent: its last position and radios again, not the scenario's.
    Post("/api/sim", {{"reset", true}});
    const json reset = WaitFor([&](const json& s) { return s["frame"] > stopped["frame"].get<long>() + 5; },
                               "frames after the reset");
    EXPECT_EQ(reset["aircraft"]["lat"], 21.35);
    EXPECT_EQ(reset["aircraft"]["lon"], -157.80);
    EXPECT_EQ(reset["radios"]["nav"]["frequency"], 115.5);
}

// FlightGear's route is the plan while it has one, loaded as a plan is; without one, the scenario's.
TEST_F(FollowingCockpitTest, FlightGearsRouteIsThePlan) {
    const auto noRoute = [](const json& s) {
        return s["simulator"]["route"] == "FlightGear has no route" &&
               s["plan_source"] == "from the scenario: FlightGear has no route";
    };
    const json scenarios = WaitFor(noRoute, "no route read");
    const std::vector<json> scenarioPlan = scenarios["plan"];
    const auto setWaypoint = [&](int i, const std::string& ident, double lat, double lon) {
        const std::string wp = "/autopilot/route-manager/route/wp[" + std::to_string(i) + "]/";
        simulator_.Set(wp + "id", ident);
        simulator_.Set(wp + "latitude-deg", std::to_string(lat));
        simulator_.Set(wp + "longitude-deg", std::to_string(lon));
    };
    setWaypoint(0, "PHNL", 21.3218, -157.9236);
    setWaypoint(1, "HNL", 21.3083, -157.9304);
    setWaypoint(2, "PHOG", 20.8986, -156.4305);
    simulator_.Set("/autopilot/route-manager/route/num", "3");
    const json route = WaitFor([](const json& s) { return s["plan_source"] == "from FlightGear's route"; },
                               "the route as the plan");
    ASSERT_EQ(route["plan"].size(), 3u);
    EXPECT_EQ(route["plan"][1]["name"], "HNL");
    EXPECT_EQ(route["plan"][1]["lat"], 21.3083); // FlightGear's position, not the world's
    EXPECT_EQ(route["simulator"]["route"], R"(FlightGear's route: "PHNL" "HNL" "PHOG")");

    // A waypoint renamed and moved: flown (how soon is a figure of the machine, printed).
    const auto changed = std::chrono::steady_clock::now();
    setWaypoint(1, "CKH", 21.2651, -157.703);
    WaitFor([](const json& s) { return s["plan"].size() == 3 && s["plan"][1]["name"] == "CKH"; },
            "the route changed");
    std::fprintf(stderr, "a renamed waypoint flown after %.2f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count());

    simulator_.Set("/autopilot/route-manager/route/num", "0");
    const json cleared = WaitFor(noRoute, "the route cleared");
    EXPECT_EQ(std::vector<json>(cleared["plan"]), scenarioPlan);
}

// Each waypoint at FlightGear's position; the world's airport or navaid of that ident when it lies close.
TEST(RoutePlan, IdentsNearTheirRecordsAreAirportsAndNavaidsTheRestUserWaypoints) {
    const std::vector<SimulatorWaypoint> route = {{"PHNL", 21.3218, -157.9236},
                                                  {"HNL", 21.3000, -157.9400}, // a kilometre or two off
                                                  {"MYPT", 21.1, -157.5},
                                                  {"CKH", 23.0, -157.7}, // 100 NM from the world's CKH
                                                  {"PHOG", 20.8986, -156.4305}};
    const std::vector<PlanPoint> points = SituationPlan(RoutePlan(route, RealWorld()), RealWorld());
    ASSERT_EQ(points.size(), route.size());
    const WaypointKind kinds[] = {WaypointKind::Airport, WaypointKind::Navaid, WaypointKind::User,
                                  WaypointKind::User, WaypointKind::Airport};
    for (size_t i = 0; i < route.size(); ++i) {
        EXPECT_EQ(points[i].kind, kinds[i]) << route[i].ident;
        EXPECT_EQ(points[i].ident, route[i].ident);
        EXPECT_DOUBLE_EQ(points[i].latitudeDeg, route[i].latitudeDeg);
        EXPECT_DOUBLE_EQ(points[i].longitudeDeg, route[i].longitudeDeg);
    }
}

// The cockpit on 127.0.0.1 and, for paired devices, on 127.0.0.2 (the tablet's address in tests).
class TabletCockpitTest : public CockpitTest {
protected:
    void SetUp() override { Serve(nullptr, "127.0.0.2", &pairing_); }
    // Pairs with `role`; gives the session's cookie ("vemi_session=...").
    std::string PairAs(DeviceRole role) {
        Pairing pairing(devices_, role, [](const std::string&) {});
        const Pairing::Attempt attempt = pairing.Pair(pairing.Code(), "127.0.0.2", "");
        EXPECT_EQ(attempt.outcome, Pairing::Outcome::Paired);
        return std::string(SessionCookie) + "=" + attempt.session;
    }
    DeviceStore devices_{"", [](const std::string&) {}}; // kept in memory
    Pairing pairing_{devices_, DeviceRole::Viewer, [](const std::string&) {}};
};

// Each listener answers to its own names only, and the second one only to a paired device.
TEST_F(TabletCockpitTest, TheSecondAddressNeedsAPairedSessionAndItsOwnHost) {
    const std::string port = std::to_string(port_);
    const std::string code = pairing_.Code();
    auto get = [&](const char* address, const std::string& target, httplib::Headers headers = {}) {
        httplib::Client client(address, port_);
        client.set_read_timeout(10, 0);
        return client.Get(target.c_str(), headers);
    };
    // Pairing: a wrong code, then the right one (303 to the page with the cookie), then it is used.
    auto wrong = get("127.0.0.2", "/pair?code=wrong");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    auto pairedAnswer = get("127.0.0.2", "/pair?code=" + code);
    ASSERT_TRUE(pairedAnswer);
    EXPECT_EQ(pairedAnswer->status, 303);
    EXPECT_EQ(pairedAnswer->get_header_value("Location"), "/");
    const std::string setCookie = pairedAnswer->get_header_value("Set-Cookie");
    EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos) << setCookie;
    EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos) << setCookie;
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    EXPECT_NE(pairing_.Code(), code);

    struct Case {
        const char* address; // connected to
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", {}, 200},
        {"127.0.0.1", {{"Cookie", cookie}, {"Host", "127.0.0.2:" + port}}, 421},
        {"127.0.0.2", {}, 401},
        {"127.0.0.2", {{"Cookie", "vemi_session=0123"}}, 401},
        {"127.0.0.2", {{"Cookie", "other=1; " + cookie}}, 200},
        {"127.0.0.2", {{"Cookie", cookie}, {"Host", "127.0.0.1:" + port}}, 421},
        {"127.0.0.2", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + port}}, 403},
        {"127.0.0.2", {{"Cookie", cookie}, {"Origin", "http://127.0.0.2:" + port}}, 200},
    };
    for (const Case& test : cases) {
        auto answer = get(test.address, "/api/state", test.headers);
        ASSERT_TRUE(answer) << test.address;
        EXPECT_EQ(answer->status, test.status) << test.address << " " << answer->body;
    }
    auto reused = get("127.0.0.2", "/pair?code=" + code);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 401);
}

// What a command printed on standard output (its standard error too when asked) and its exit code:
// -1 when it did not exit (killed by a signal, or not started).
struct CommandResult {
    std::string output;
    int exitCode = -1;
};

CommandResult RunCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    CommandResult result;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

const std::string MapFiles =
    " --coast " VEMI_SOURCE_DIR "/bench/data/coast_west_norway.dat --rivers " VEMI_SOURCE_DIR
    "/bench/data/rivers_west_norway.dat";

// `vemi-bench fly RECORDING --json`: the replay's report.
json Replay(const fs::path& recording) {
    const CommandResult replay =
        RunCommand(std::string(VEMI_BENCH) + " fly " + recording.string() + " --json" + MapFiles);
    EXPECT_EQ(replay.exitCode, 0) << replay.output;
    return json::parse(replay.output, nullptr, false);
}

std::string LastLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

size_t LineCount(const fs::path& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// Recording the flight: from its first frame (as serve --record does), or from the Record button.
class RecordingCockpitTest : public CockpitTest {
protected:
    void SetUp() override {
        recordings_ = fs::temp_directory_path() / ("vemi-cockpit-recordings-" + std::to_string(getpid()));
        fs::create_directories(recordings_);
    }
    void TearDown() override {
        if (cockpit_) CockpitTest::TearDown();
        fs::remove_all(recordings_);
    }
    // After Stop: the live flight's end against the replay of its recording, the position to within
    // `degrees`.
    void ExpectReplayedTheSame(const fs::path& recording, double degrees = 0) {
        const json replay = Replay(recording);
        ASSERT_TRUE(replay.is_object());
        const AircraftState& aircraft = flight_->GetAircraft().State();
        EXPECT_NEAR(replay["position"]["lat"].get<double>(), aircraft.position.latitudeDeg, degrees);
        EXPECT_NEAR(replay["position"]["lon"].get<double>(), aircraft.position.longitudeDeg, degrees);
        std::fprintf(
            stderr, "the replay ends %.3g degrees from the live flight\n",
            std::max(std::abs(replay["position"]["lat"].get<double>() - aircraft.position.latitudeDeg),
                     std::abs(replay["position"]["lon"].get<double>() - aircraft.position.longitudeDeg)));
        EXPECT_EQ(replay["radios"]["nav_mhz"].get<double>(), flight_->Host().NavMhz());
        EXPECT_EQ(replay["radios"]["adf_khz"].get<double>(), flight_->Host().AdfKhz());
        std::vector<std::string> plan, texts;
        for (const ResolvedWaypoint& item : flight_->Plan())
            plan.push_back(item.waypoint.name);
        for (const TextDrawn& text : flight_->Host().FrameTexts())
            texts.push_back(text.text);
        EXPECT_EQ(replay["plan"].size(), plan.size());
        for (size_t i = 0; i < plan.size() && i < replay["plan"].size(); ++i)
            EXPECT_EQ(replay["plan"][i]["ident"], plan[i]);
        EXPECT_EQ(replay["plan_source"], flight_->PlanSource());
        std::vector<std::string> replayed;
        for (const json& text : replay["last_frame_texts"])
            replayed.push_back(text["text"]);
        EXPECT_EQ(replayed, texts);
    }
    // Waits for the flight to draw a few more frames.
    void Frames(long count) {
        const long now = State()["frame"];
        WaitFor([&](const json& s) { return s["frame"].get<long>() >= now + count; }, "more frames");
    }
};

// Every kind of action in a session recorded from its first frame: the replay ends where the live
// flight did, with its radios, plan and last frame's texts, though pauses and the time scale changed
// how many frames were drawn when.
TEST_F(RecordingCockpitTest, EveryKindOfActionReplaysTheSame) {
    recordFromStart_ = recordings_ / "session.jsonl";
    Serve(nullptr);
    Post("/api/click", {{"zone", "zoom-in"}});
    Post("/api/click", {{"x", 200}, {"y", 77}});
    Frames(3);
    Post("/api/radios", {{"nav_mhz", 113.1}, {"adf_khz", 360}});
    Post("/api/plan", {{"idents", {"ENBR", "VOO", "ENFL"}}});
    Frames(3);
    Post("/api/aircraft", {{"heading_deg", 45}, {"speed_kt", 300}, {"altitude_ft", 6000}});
    Post("/api/sim", {{"time_scale", 4}});
    Frames(20);
    Post("/api/aircraft", {{"mode", "plan"}});
    Post("/api/sim", {{"paused", true}});
    Post("/api/click", {{"zone", "zoom-out"}}); // drawn at once with no time passing
    Post("/api/aircraft", {{"airport", "ENBL"}});
    Post("/api/sim", {{"paused", false}, {"time_scale", 1}});
    Frames(3);
    Post("/api/plan", {{"scenario", "demo-west-coast"}});
    Frames(3);
    Post("/api/sim", {{"reset", true}});
    Frames(3);
    Post("/api/radios", {{"nav_mhz", 0}});
    Frames(5);
    cockpit_->Stop();
    const std::string last = LastLine(recordFromStart_);
    EXPECT_NE(last.find("\"end\""), std::string::npos) << last;
    EXPECT_NE(cockpit_->RecordingLine().find("recorded to " + recordFromStart_.string()), std::string::npos);
    ExpectReplayedTheSame(recordFromStart_);
}

// The Record button: a file of its own in the recordings folder, from where the flight is to where
// it was stopped.
TEST_F(RecordingCockpitTest, TheRecordButtonRecordsFromWhereTheFlightIs) {
    Serve(nullptr);
    Post("/api/click", {{"zone", "zoom-in"}});
    Post("/api/sim", {{"time_scale", 8}});
    Frames(40);
    const json started = Post("/api/record", {{"record", true}});
    ASSERT_EQ(started["recording"], true);
    const fs::path path = started["path"].get<std::string>();
    EXPECT_EQ(path.parent_path(), recordings_);
    EXPECT_EQ(Post("/api/record", {{"record", true}})["path"], path.string()); // one at a time
    Post("/api/click", {{"zone", "zoom-in"}});
    Post("/api/radios", {{"nav_mhz", 114.0}});
    Frames(10);
    Post("/api/sim", {{"paused", true}});
    EXPECT_EQ(Post("/api/record", {{"record", false}})["path"], path.string());
    const json stopped =
        WaitFor([](const json& s) { return s["record"]["recording"]["on"] == false; }, "stopped");
    EXPECT_NE(stopped["record"]["recording"]["line"].get<std::string>().find("recorded to"),
              std::string::npos);
    cockpit_->Stop();
    EXPECT_NE(LastLine(path).find("\"end\""), std::string::npos);
    // The aircraft was rebuilt where it was when the recording began: the same to rounding.
    ExpectReplayedTheSame(path, 1e-9);
}

// A recording `serve` ended by each signal: SIGINT, SIGTERM and SIGHUP (the terminal closed) leave a
// complete file; SIGKILL leaves every whole line, and the replay says where it was cut off.
TEST(RecordingCommandLine, EveryEndOfServeLeavesARecordingThatReplays) {
    const fs::path folder =
        fs::temp_directory_path() / ("vemi-signal-recordings-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        const fs::path file = folder / ("serve-" + std::to_string(signal) + ".jsonl");
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(output[1], STDERR_FILENO);
            close(output[0]);
            const std::string command =
                std::string("exec ") + VEMI_BENCH + " serve --port 0 --record " + file.string() + MapFiles;
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        close(output[1]);
        std::string said;
        char buffer[512];
        for (ssize_t got; said.find("Ctrl-C stops it") == std::string::npos &&
                          (got = read(output[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, size_t(got));
        // The flight's first lines recorded after the header (the demo's first clicks), then the signal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (LineCount(file) < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(output[0]);
        const std::string last = LastLine(file);
        EXPECT_EQ(last.find("\"end\"") != std::string::npos, signal != SIGKILL) << signal << ": " << last;
        const CommandResult replay =
            RunCommand(std::string(VEMI_BENCH) + " fly " + file.string() + " --json" + MapFiles + " 2>&1");
        EXPECT_EQ(replay.exitCode, 0) << signal << ": " << replay.output;
        EXPECT_EQ(replay.output.find("(cut off): replayed to there") != std::string::npos, signal == SIGKILL)
            << signal << ": " << replay.output;
        EXPECT_NE(replay.output.find("\"last_frame_texts\""), std::string::npos);
    }
    fs::remove_all(folder);
}

// A viewer sees everything and presses the instrument's keys; every other POST, also to a path that
// does not exist yet, is the pilot's: 403 with the reason, and nothing changes. The pilot's device and
// loopback may.
TEST_F(TabletCockpitTest, AViewerMayPressKeysAndNothingElse) {
    const std::string viewer = PairAs(DeviceRole::Viewer), pilot = PairAs(DeviceRole::Pilot);
    auto send = [&](const char* address, const std::string& cookie, const char* method, const char* path,
                    const json& body = json::object()) {
        httplib::Client client(address, port_);
        client.set_read_timeout(10, 0);
        const httplib::Headers headers = {{"Cookie", cookie}};
        auto answer = std::string(method) == "GET"
                          ? client.Get(path, headers)
                          : client.Post(path, headers, body.dump(), "application/json");
        EXPECT_TRUE(answer) << path;
        return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(0, std::string());
    };
    EXPECT_EQ(send("127.0.0.2", viewer, "GET", "/api/role").second, R"({"role":"viewer"})");
    EXPECT_EQ(send("127.0.0.2", pilot, "GET", "/api/role").second, R"({"role":"pilot"})");
    EXPECT_EQ(send("127.0.0.1", "", "GET", "/api/role").second, R"({"role":"pilot"})");
    EXPECT_EQ(send("127.0.0.2", viewer, "GET", "/api/state").first, 200);
    EXPECT_EQ(send("127.0.0.2", viewer, "POST", "/api/click", {{"zone", "zoom-in"}}).first, 200);
    const json before = State();
    const std::pair<const char*, json> pilots[] = {
        {"/api/sim", {{"reset", true}}},
        {"/api/sim", {{"paused", true}}},
        {"/api/aircraft", {{"speed_kt", 100}}},
        {"/api/radios", {{"nav_mhz", 0}}},
        {"/api/plan", {{"idents", json::array()}}},
        {"/api/record", {{"start", true}}},
    };
    for (const auto& [path, body] : pilots) {
        const auto [status, text] = send("127.0.0.2", viewer, "POST", path, body);
        EXPECT_EQ(status, 403) << path;
        EXPECT_NE(text.find("paired as a viewer"), std::string::npos) << text;
    }
    const json after = State();
    EXPECT_EQ(after["paused"], false);
    EXPECT_EQ(after["plan"], before["plan"]);
    EXPECT_EQ(after["aircraft"]["speed_kt"], before["aircraft"]["speed_kt"]);
    EXPECT_EQ(send("127.0.0.2", pilot, "POST", "/api/sim", {{"paused", true}}).first, 200);
    WaitFor([](const json& s) { return s["paused"] == true; }, "paused by the pilot's device");
}

// The command line: a port already taken gets a message naming it and a non-zero exit.
TEST(CockpitCommandLine, APortTakenIsAClearError) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    const CommandResult serve =
        RunCommand(std::string(VEMI_BENCH) + " serve --port " + std::to_string(port) + MapFiles + " 2>&1");
    close(taken);
    EXPECT_GT(serve.exitCode, 0) << serve.output;
    EXPECT_NE(serve.output.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is taken"),
              std::string::npos)
        << serve.output;
}

} // namespace
