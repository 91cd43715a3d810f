// The link against a real FlightGear: started headless near Honolulu (no display: Xvfb, a private
// session bus, nothing drawn but the window), flying the UFO east at about 190 kt, its servers
// listening on 127.0.0.3 alone, followed through its property server there. The link's position must
// match FlightGear's own, read through its web server at the same moment; FlightGear's route and its
// edits must arrive, and a waypoint name too long for us must leave the samples coming; a NAV
// frequency set in FlightGear must arrive; stopping FlightGear must leave the link waiting, without a
// sample it did not get. The update rate is printed, not judged: it is a figure of the machine.
// Skipped, with the reason, where FlightGear is not installed or cannot start (VEMI_FLIGHTGEAR names
// another fgfs for scripts/flightgear-headless).
#include "flightgear_link.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// FlightGear listens here alone: the link goes by the address it is given, not by 127.0.0.1.
constexpr const char* Address = "127.0.0.3";

int FreePort() {
    int port = 0;
    close(ListenOnLoopback(port));
    return port;
}

// FlightGear started by scripts/flightgear-headless in a process group of its own (so that Xvfb and
// the session bus stop with it). The script exits 77 when FlightGear or Xvfb is not installed.
class RunningFlightGear {
public:
    // Listening on `address`; `options` are more of FlightGear's own, e.g. "--flight-plan=FILE".
    RunningFlightGear(const std::string& address, int propsPort, int httpPort,
                      const std::string& options = "") {
        const fs::path home = fs::path(VEMI_FLIGHTGEAR_HOME);
        fs::create_directories(home);
        log_ = (home / "fgfs.log").string();
        std::vector<std::string> arguments = {"setsid", VEMI_SOURCE_DIR "/scripts/flightgear-headless",
                                              std::to_string(propsPort), std::to_string(httpPort), address};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        setenv("FG_HOME", home.c_str(), 1); // its navigation cache is kept there between runs
        setenv("FLIGHTGEAR_OPTIONS", options.c_str(), 1);
        if (posix_spawnp(&pid_, "setsid", &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~RunningFlightGear() { Stop(); }
    bool Started() const { return pid_ > 0; }
    // Whether it ended already, for a reason the script gave (77: not installed).
    std::optional<int> Ended() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Log() const { return log_; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(100ms);
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, WNOHANG);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string log_;
};

double Property(httplib::Client& web, const std::string& path) {
    const httplib::Result answer = web.Get(("/json" + path).c_str());
    if (!answer || answer->status != 200) return NAN;
    const nlohmann::json value = nlohmann::json::parse(answer->body, nullptr, false);
    return value.is_object() && value.contains("value") && value["value"].is_number()
               ? value["value"].get<double>()
               : NAN;
}

// A property's value as its text ("" when it cannot be read).
std::string Text(httplib::Client& web, const std::string& path) {
    const httplib::Result answer = web.Get(("/json" + path).c_str());
    if (!answer || answer->status != 200) return "";
    const nlohmann::json value = nlohmann::json::parse(answer->body, nullptr, false);
    return value.is_object() && value.contains("value") && value["value"].is_string()
               ? value["value"].get<std::string>()
               : "";
}

// The route manager's route as FlightGear's web server gives it.
std::vector<SimulatorWaypoint> WebRoute(httplib::Client& web) {
    std::vector<SimulatorWaypoint> route;
    const double count = Property(web, "/autopilot/route-manager/route/num");
    for (int i = 0; i < count; ++i) {
        const std::string wp = "/autopilot/route-manager/route/wp[" + std::to_string(i) + "]/";
        route.push_back(
            {Text(web, wp + "id"), Property(web, wp + "latitude-deg"), Property(web, wp + "longitude-deg")});
    }
    return route;
}

// The link's route against FlightGear's: idents in order, positions within 0.001 degrees.
void ExpectSameRoute(const std::vector<SimulatorWaypoint>& link, const std::vector<SimulatorWaypoint>& own) {
    ASSERT_EQ(link.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(link[i].ident, own[i].ident) << i;
        EXPECT_NEAR(link[i].latitudeDeg, own[i].latitudeDeg, 0.001) << own[i].ident;
        EXPECT_NEAR(link[i].longitudeDeg, own[i].longitudeDeg, 0.001) << own[i].ident;
    }
}

// Whether a connection to host:port is taken.
bool Connects(const char* host, int port, int& connection) {
    connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host, &address.sin_addr);
    return connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Sets a property as a person at FlightGear's property server would.
void SetProperty(int port, const std::string& path, const std::string& value) {
    int connection = -1;
    if (Connects(Address, port, connection)) {
        const std::string command = "set " + path + " " + value + "\r\nquit\r\n";
        send(connection, command.data(), command.size(), MSG_NOSIGNAL);
        char drain[256];
        while (recv(connection, drain, sizeof drain, 0) > 0) {
        }
    }
    close(connection);
}

TEST(FlightGearLive, TheLinkFollowsARealFlightGear) {
    const int propsPort = FreePort(), httpPort = FreePort();
    RunningFlightGear flightGear(Address, propsPort, httpPort,
                                 "--flight-plan=" VEMI_SOURCE_DIR "/bench/live/tests/phnl_phog_route.xml");
    if (!flightGear.Started()) GTEST_SKIP() << "cannot start scripts/flightgear-headless";
    FlightGearLink link({Address, propsPort});

    // Ready: answering, and flying (its first start builds a navigation cache first).
    const auto startedAt = FlightGearLink::Clock::now();
    std::optional<int> ended;
    while (FlightGearLink::Clock::now() - startedAt < 180s && !(ended = flightGear.Ended())) {
        const FlightGearLink::Status status = link.Read();
        if (status.last && status.last->groundSpeedKt > 100) break;
        std::this_thread::sleep_for(200ms);
    }
    const FlightGearLink::Status ready = link.Read();
    if (!ready.last)
        GTEST_SKIP() << "FlightGear did not answer within 180 s"
                     << (ended ? " (it ended with status " + std::to_string(*ended) + ")" : "") << "; see "
                     << flightGear.Log() << ": " << ready.lastError;
    std::fprintf(stderr, "FlightGear ready after %.1f s\n",
                 std::chrono::duration<double>(FlightGearLink::Clock::now() - startedAt).count());
    ASSERT_GT(ready.last->groundSpeedKt, 100) << "the UFO does not fly";
    EXPECT_EQ(ready.address, Address);
    int elsewhere = -1;
    EXPECT_FALSE(Connects("127.0.0.1", propsPort, elsewhere)) << "FlightGear listens on 127.0.0.1 too";
    close(elsewhere);

    // Position against FlightGear's own, read just after: within 0.001 degrees plus what the aircraft
    // flies in one update (a tenth of a second) and in the time the comparison takes.
    httplib::Client web(Address, httpPort);
    web.set_read_timeout(5, 0);
    // Updates a second (ten asked for), counted from one update to another: a simulator that hitches
    // answers the batches asked meanwhile together, so a count over a fixed time could be off by a few.
    const FlightGearLink::Status first = link.Read();
    std::this_thread::sleep_for(5s);
    const FlightGearLink::Status last = link.Read();
    ASSERT_GT(last.updates, first.updates);
    std::fprintf(stderr, "updates per second: %.2f\n",
                 double(last.updates - first.updates) /
                     std::chrono::duration<double>(last.lastAt - first.lastAt).count());
    double worst = 0;
    std::vector<double> answerMs, ageMs;
    for (int i = 0; i < 10; ++i) {
        const FlightGearLink::Status status = link.Read();
        answerMs.push_back(status.lastAnswerMs);
        const auto askedAt = FlightGearLink::Clock::now();
        const double latitude = Property(web, "/position/latitude-deg");
        const double longitude = Property(web, "/position/longitude-deg");
        const double seconds =
            std::chrono::duration<double>(FlightGearLink::Clock::now() - status.lastAt).count();
        const double flownDeg = status.last->groundSpeedKt * seconds / 3600.0 / 60.0 /
                                std::cos(status.last->latitudeDeg * M_PI / 180.0);
        const double error = std::max(std::abs(latitude - status.last->latitudeDeg),
                                      std::abs(longitude - status.last->longitudeDeg));
        worst = std::max(worst, error);
        EXPECT_LE(error, 0.001 + flownDeg) << "after " << seconds << " s";
        ageMs.push_back(std::chrono::duration<double, std::milli>(askedAt - status.lastAt).count());
        // Over Oahu, flying east from Honolulu.
        EXPECT_NEAR(status.last->latitudeDeg, 21.3, 0.3);
        EXPECT_NEAR(status.last->longitudeDeg, -157.9, 0.5);
        std::this_thread::sleep_for(100ms);
    }
    std::sort(answerMs.begin(), answerMs.end());
    std::sort(ageMs.begin(), ageMs.end());
    std::fprintf(
        stderr,
        "largest position difference: %.6f degrees; a batch answered in median %.0f ms, max %.0f ms; "
        "sample age when compared: median %.0f ms, max %.0f ms\n",
        worst, answerMs[5], answerMs[9], ageMs[5], ageMs[9]);

    // The route FlightGear made of its route file, its own positions (HNL's not the file's), read
    // while the samples came ten a second.
    const std::vector<SimulatorWaypoint> own = WebRoute(web);
    ASSERT_TRUE(link.Read().route);
    ExpectSameRoute(*link.Read().route, own);
    std::string idents;
    for (const SimulatorWaypoint& waypoint : own)
        idents += waypoint.ident + " ";
    EXPECT_EQ(idents, "PHNL HNL MYPT CKH PHOG ");
    EXPECT_NEAR(own[1].latitudeDeg, 21.3083, 0.001);

    // The route edited in FlightGear (its route manager's input: a waypoint removed) reaches the link.
    const long changes = link.Read().routeChanges;
    const auto editedAt = FlightGearLink::Clock::now();
    SetProperty(propsPort, "/autopilot/route-manager/input", "@DELETE2");
    while (link.Read().routeChanges == changes && FlightGearLink::Clock::now() - editedAt < 60s)
        std::this_thread::sleep_for(20ms);
    const double editSeconds = std::chrono::duration<double>(FlightGearLink::Clock::now() - editedAt).count();
    ExpectSameRoute(*link.Read().route, WebRoute(web));
    EXPECT_EQ(link.Read().route->size(), 4u);
    std::fprintf(stderr, "a route edited in FlightGear reached the link after %.2f s\n", editSeconds);

    // A waypoint renamed in FlightGear to a name longer than we take: the samples keep coming in the
    // same session, the route stays the last good one, and the status says why; renamed back, it goes.
    const FlightGearLink::Status before = link.Read();
    const std::string wp1 = "/autopilot/route-manager/route/wp[1]/id";
    const std::string ident = Text(web, wp1);
    SetProperty(propsPort, wp1, std::string(80, 'W'));
    const auto renamedAt = FlightGearLink::Clock::now();
    while (link.Read().routeProblem.empty() && FlightGearLink::Clock::now() - renamedAt < 60s)
        std::this_thread::sleep_for(20ms);
    const long updatesRenamed = link.Read().updates;
    const auto problemAt = FlightGearLink::Clock::now();
    while (link.Read().updates <= updatesRenamed && FlightGearLink::Clock::now() - problemAt < 60s)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1s); // for the figure below
    const FlightGearLink::Status renamed = link.Read();
    EXPECT_EQ(renamed.routeProblem,
              "FlightGear's route: waypoint 2's name is 80 characters: kept the last good route");
    EXPECT_GT(renamed.updates, updatesRenamed);
    EXPECT_EQ(renamed.connections, before.connections) << renamed.lastError;
    EXPECT_EQ(renamed.badAnswers, before.badAnswers);
    EXPECT_EQ(renamed.route, before.route);
    std::fprintf(stderr, "a waypoint renamed to 80 characters: %ld updates in the next %.1f s, %s\n",
                 renamed.updates - updatesRenamed,
                 std::chrono::duration<double>(FlightGearLink::Clock::now() - problemAt).count(),
                 renamed.routeProblem.c_str());
    SetProperty(propsPort, wp1, ident);
    const auto renamedBackAt = FlightGearLink::Clock::now();
    while (!link.Read().routeProblem.empty() && FlightGearLink::Clock::now() - renamedBackAt < 60s)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(link.Read().routeProblem, "");
    EXPECT_EQ(link.Read().route, before.route);

    // The NAV1 knob turned in FlightGear (here through its own property server) reaches the link.
    SetProperty(propsPort, "/instrumentation/nav[0]/frequencies/selected-mhz", "114.8");
    bool navSeen = false;
    for (int i = 0; i < 50 && !navSeen; ++i) {
        std::this_thread::sleep_for(100ms);
        navSeen = std::abs(link.Read().last->navMhz - 114.8) < 0.001;
    }
    EXPECT_TRUE(navSeen) << "NAV1 reads " << link.Read().last->navMhz;

    // Stopped: the link waits for it again, keeping what it had and counting nothing new.
    flightGear.Stop();
    std::this_thread::sleep_for(2500ms);
    const FlightGearLink::Status stopped = link.Read();
    EXPECT_FALSE(stopped.connected);
    EXPECT_GE(FlightGearLink::Clock::now() - stopped.lastAt, 2s);
    EXPECT_NE(stopped.lastError.find(Address), std::string::npos) << stopped.lastError;
    std::fprintf(stderr, "after FlightGear stopped: %s\n", stopped.lastError.c_str());
}

} // namespace
