// The cockpit under load, measured from outside as clients would load it: starts `vemi-bench serve`
// (the demo scenario, 20 frames a second) on a free port of 127.0.0.1 and, from this one process over
// loopback, for a bounded time:
// - holds --idle connections open that send nothing (opened again whenever the server closes one),
// - keeps --waits frame requests waiting at once, each asking for the frame after the one it has on
//   its own keep-alive connection as soon as answered,
// - asks for /api/state on a new connection every 20 ms,
// then opens connections past the server's cap, which must be refused at once. Prints how many
// waiting requests were answered with the very next frame and how far apart the answers carrying one
// frame arrived, the state request's latency percentiles, the server's resident memory before and at
// its peak, and the refusals. Exits 1 on any answer other than 200 (or 503 past the cap) or a failed
// start; the figures themselves are for people to read, not checked.
// --every K: each waiting request asks for a frame newer than the K-1 after the one it has (so all of
// them wait most of the time, answered every K frames; 1: every frame).
//   vemi_bench_cockpit_load [--idle 5000] [--waits 2000] [--every 1] [--seconds 10] [--over 100 (0: no
//   probe)]
#include <utility> // before Boost 1.74's Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int idle = 5000, waits = 2000, over = 100, every = 1;
    double seconds = 10;
};

struct Figures {
    long idleOpened = 0, idleRefused = 0, errors = 0;
    std::string firstError;
    std::vector<std::pair<long, long>> answers; // the frame asked after, the frame answered
    std::map<long, std::pair<Clock::time_point, Clock::time_point>> frameArrivals; // first, last
    std::map<long, long> frameAnswers;
    std::vector<double> stateMs;
    long overRefused = 0, overAdmitted = 0;
    double overSlowestMs = 0;
};

void Error(Figures& figures, const std::string& what) {
    if (figures.errors++ == 0) figures.firstError = what;
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The process's processor time so far (user and system), in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')'); // the name may hold spaces
    std::istringstream fields(end == std::string::npos ? "" : text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// `vemi-bench serve` on a free port; its port and connection cap from what it prints.
struct Server {
    pid_t pid = -1;
    int port = 0;
    long cap = 0;
};

Server StartServer() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    Server server;
    server.pid = fork();
    if (server.pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        const std::string source = VEMI_SOURCE_DIR;
        const std::string coast = source + "/bench/data/coast_west_norway.dat";
        const std::string rivers = source + "/bench/data/rivers_west_norway.dat";
        execl(VEMI_BENCH, VEMI_BENCH, "serve", "--port", "0", "--coast", coast.c_str(), "--rivers",
              rivers.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    FILE* output = fdopen(pipeEnds[0], "r");
    char line[512];
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)"), cap(R"(at most (\d+) connections)");
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::fputs(line, stderr);
        std::cmatch found;
        if (std::regex_search(line, found, address)) server.port = std::atoi(found[1].str().c_str());
        if (std::regex_search(line, found, cap)) server.cap = std::atol(found[1].str().c_str());
        if (server.port != 0 && server.cap != 0) break;
    }
    // Its further output is not read: the pipe is left to fill no faster than it prints.
    return server;
}

// GET /api/state on a new connection every 20 ms until `until`, on a thread of its own (blocking), so
// that the latency is the server's and not this process's queue of other clients' events.
void AskState(int port, Clock::time_point until, Figures& figures, std::string& error) {
    asio::io_context io;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(port));
    while (Clock::now() < until) {
        const auto begin = Clock::now();
        beast::error_code failed;
        tcp::socket socket(io);
        socket.connect(endpoint, failed);
        http::request<http::empty_body> request{http::verb::get, "/api/state", 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        http::response<http::string_body> answer;
        beast::flat_buffer buffer;
        if (!failed) http::write(socket, request, failed);
        if (!failed) http::read(socket, buffer, answer, failed);
        if (failed || answer.result_int() != 200) {
            if (error.empty()) error = failed ? failed.message() : std::to_string(answer.result_int());
        } else {
            figures.stateMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class Load {
public:
    Load(asio::io_context& io, int port, int every, Figures& figures)
        : io_(io), every_(every), endpoint_(asio::ip::make_address("127.0.0.1"), uint16_t(port)),
          figures_(figures), host_("127.0.0.1:" + std::to_string(port)) {}

    // A connection that sends nothing; opened again when the server closes it, until `until`.
    void Idle(Clock::time_point until) {
        auto socket = std::make_shared<tcp::socket>(io_);
        socket->async_connect(endpoint_, [this, socket, until](beast::error_code error) {
            if (error) return Error(figures_, "idle connect: " + error.message());
            ++figures_.idleOpened;
            auto byte = std::make_shared<std::array<char, 256>>();
            socket->async_read_some(asio::buffer(*byte),
                                    [this, socket, byte, until](beast::error_code, size_t got) {
                                        if (got > 0)
                                            ++figures_.idleRefused; // answered (503) rather than kept
                                        if (Clock::now() < until) Idle(until);
                                    });
        });
    }

    // A keep-alive connection that always has a frame request waiting, until `until`.
    void Wait(Clock::time_point until) {
        auto client = std::make_shared<Client>(io_);
        client->socket.async_connect(endpoint_, [this, client, until](beast::error_code error) {
            if (error) return Error(figures_, "waiting connect: " + error.message());
            Ask(client, until);
        });
    }

    // A connection past the cap: it must be answered 503 at once (or closed), not held. Timed from the
    // connection's establishment (thousands connecting at once wait for the kernel's retries first).
    void Over() {
        auto socket = std::make_shared<tcp::socket>(io_);
        socket->async_connect(endpoint_, [this, socket](beast::error_code error) {
            if (error) {
                ++figures_.overRefused;
                return;
            }
            const auto begin = Clock::now();
            auto bytes = std::make_shared<std::array<char, 512>>();
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(1000));
            timer->async_wait([socket](beast::error_code error) {
                if (!error) socket->close(); // held a second: admitted
            });
            socket->async_read_some(
                asio::buffer(*bytes), [this, socket, bytes, timer, begin](beast::error_code, size_t got) {
                    timer->cancel();
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                    const std::string text(bytes->data(), got);
                    if (text.rfind("HTTP/1.1 503", 0) == 0 || (got == 0 && ms < 900)) {
                        ++figures_.overRefused;
                        figures_.overSlowestMs = std::max(figures_.overSlowestMs, ms);
                    } else {
                        ++figures_.overAdmitted;
                    }
                });
        });
    }

private:
    struct Client {
        explicit Client(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        http::response<http::string_body> answer;
        long after = -1;
        Clock::time_point asked;
    };

    template <typename Then>
    void Send(const std::shared_ptr<Client>& client, const std::string& target, Then then) {
        client->request = {http::verb::get, target, 11};
        client->request.set(http::field::host, host_);
        client->answer = {};
        http::async_write(client->socket, client->request,
                          [this, client, then](beast::error_code error, size_t) {
                              if (error) return Error(figures_, "write: " + error.message());
                              http::async_read(client->socket, client->buffer, client->answer,
                                               [this, client, then](beast::error_code error, size_t) {
                                                   if (error)
                                                       return Error(figures_, "read: " + error.message());
                                                   then();
                                               });
                          });
    }

    void Ask(const std::shared_ptr<Client>& client, Clock::time_point until) {
        if (Clock::now() >= until) return;
        Send(client, "/api/frame.png?after=" + std::to_string(client->after), [this, client, until] {
            if (client->answer.result_int() != 200)
                return Error(figures_, "frame: " + std::to_string(client->answer.result_int()));
            const long frame = std::atol(std::string(client->answer["X-Frame"]).c_str());
            const auto now = Clock::now();
            if (client->after >= 0) {
                figures_.answers.emplace_back(client->after, frame);
                auto [arrival, fresh] = figures_.frameArrivals.try_emplace(frame, now, now);
                arrival->second.second = now;
                ++figures_.frameAnswers[frame];
            }
            client->after = frame + every_ - 1;
            Ask(client, until);
        });
    }

    asio::io_context& io_;
    int every_;
    tcp::endpoint endpoint_;
    Figures& figures_;
    std::string host_;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const double value = std::atof(argv[i + 1]);
        if (name == "--idle")
            options.idle = int(value);
        else if (name == "--waits")
            options.waits = int(value);
        else if (name == "--seconds")
            options.seconds = value;
        else if (name == "--over")
            options.over = int(value);
        else if (name == "--every")
            options.every = std::max(1, int(value));
        else {
            std::fprintf(stderr, "usage: %s [--idle N] [--waits N] [--every K] [--seconds S] [--over N]\n",
                         argv[0]);
            return 2;
        }
    }
    // Every connection takes a file here; the server raises its own limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    const Server server = StartServer();
    if (server.port == 0) {
        std::fprintf(stderr, "load: vemi-bench serve did not start\n");
        return 1;
    }
    asio::io_context io;
    Figures figures;
    Load load(io, server.port, options.every, figures);
    sleep(1); // the first frames
    const long idleKb = ResidentKb(server.pid);
    long peakKb = idleKb;
    const double cpuBefore = CpuSeconds(server.pid), cpuThisBefore = CpuSeconds(getpid());

    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(options.seconds));
    for (int i = 0; i < options.idle; ++i)
        load.Idle(until);
    for (int i = 0; i < options.waits; ++i)
        load.Wait(until);
    std::string stateError;
    std::thread state([&] { AskState(server.port, until, figures, stateError); });
    while (Clock::now() < until) {
        io.restart(); // after a moment with nothing to do
        io.run_for(std::chrono::milliseconds(200));
        peakKb = std::max(peakKb, ResidentKb(server.pid));
    }
    const double cpu = CpuSeconds(server.pid) - cpuBefore, cpuThis = CpuSeconds(getpid()) - cpuThisBefore;
    state.join();
    if (!stateError.empty()) Error(figures, "state: " + stateError);
    // Past the cap: `over` more connections than the cap at once (none when 0); with the idle ones
    // still open (closed within 2 s), more than `over` are refused.
    const long over = options.over > 0 ? server.cap + options.over : 0;
    for (long i = 0; i < over; ++i)
        load.Over();
    io.restart();
    io.run_for(std::chrono::seconds(4)); // every connection past the cap answered, the others held a second
    peakKb = std::max(peakKb, ResidentKb(server.pid));
    io.stop();

    kill(server.pid, SIGTERM);
    int status = 0;
    waitpid(server.pid, &status, 0);

    // An answer carries the next frame when no frame was published between the one asked after and
    // the one answered (every frame published reaches some of the waiting requests).
    std::vector<long> published;
    for (const auto& [frame, arrival] : figures.frameArrivals)
        published.push_back(frame);
    long nextFrame = 0;
    for (const auto& [after, frame] : figures.answers) {
        const auto next = std::upper_bound(published.begin(), published.end(), after);
        if (next != published.end() && *next == frame) ++nextFrame;
    }
    const long answers = long(figures.answers.size());
    std::vector<double> spreads;
    for (const auto& [frame, arrival] : figures.frameArrivals)
        if (figures.frameAnswers[frame] >= options.waits / 2)
            spreads.push_back(
                std::chrono::duration<double, std::milli>(arrival.second - arrival.first).count());
    std::printf(
        "load: %d idle connections (%ld opened in all, the server closes them after 2 s idle), %d waiting "
        "frame requests (each for every %d. frame), state every 20 ms, for %.0f s\n",
        options.idle, figures.idleOpened, options.waits, options.every, options.seconds);
    std::printf(
        "  frame answers: %ld for %zu frames published, %ld (%.1f %%) with the next frame published; one "
        "frame's answers to all the waiting requests arrived within: median %.1f ms, p99 %.1f ms, max %.1f "
        "ms (%zu frames that at least half of them got)\n",
        answers, published.size(), nextFrame, answers ? 100.0 * double(nextFrame) / double(answers) : 0.0,
        Percentile(spreads, 0.5), Percentile(spreads, 0.99), Percentile(spreads, 1.0), spreads.size());
    std::printf(
        "  /api/state on new connections: %zu, latency ms median %.2f, p90 %.2f, p99 %.2f, max %.2f\n",
        figures.stateMs.size(), Percentile(figures.stateMs, 0.5), Percentile(figures.stateMs, 0.9),
        Percentile(figures.stateMs, 0.99), Percentile(figures.stateMs, 1.0));
    std::printf("  processor time: the server %.1f s, this load program %.1f s, in %.0f s (2 cores: %.0f s "
                "at most)\n",
                cpu, cpuThis, options.seconds, 2 * options.seconds);
    std::printf("  server resident memory: %ld kB before, %ld kB at the peak (%+.1f MB)\n", idleKb, peakKb,
                double(peakKb - idleKb) / 1024.0);
    std::printf(
        "  past the cap of %ld connections: %ld opened more, %ld refused (slowest %.1f ms), %ld held; "
        "idle connections answered instead of held: %ld\n",
        server.cap, over, figures.overRefused, figures.overSlowestMs, figures.overAdmitted,
        figures.idleRefused);
    std::printf("  errors: %ld%s%s\n", figures.errors, figures.errors ? ", the first: " : "",
                figures.firstError.c_str());
    const bool stopped = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!stopped) std::printf("  vemi-bench serve ended with status %d\n", status);
    return figures.errors == 0 && stopped && answers > 0 ? 0 : 1;
}
