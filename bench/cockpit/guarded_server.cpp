#include "cockpit/guarded_server.h"

#include "cockpit/cockpit_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The server's worker threads, and how many accepted connections wait for one of them.
class WorkerPool final : public httplib::TaskQueue {
public:
    explicit WorkerPool(size_t threads) {
        for (size_t i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            waiting_ = jobs_.size();
        }
        ready_.notify_one();
    }
    // Serves what was accepted, then ends the threads.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    // Connections accepted that no worker is free to take: only then should an idle connection give
    // its worker up (a queued connection is often merely about to be taken by a worker waking up).
    bool Starved() const { return waiting_ > idle_; }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                waiting_ = jobs_.size();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<size_t> waiting_ = 0, idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

namespace {

// An idle connection keeps its worker this long at least, even when others wait for one: a client
// that has just had its answer is about to send again, one that has just connected is about to send
// its first request (on a busy machine that can take a while).
constexpr auto IdleGrace = 50ms;
constexpr auto FirstRequestGrace = 1000ms;
constexpr auto PollStep = 10ms;
constexpr int WriteTimeoutMs = 5000;
// How long a refused request's client may take to read the answer and close.
constexpr auto LingerTime = 200ms;

enum class LimitReached { None, Headers, Body };

// One connection's socket as the library reads and writes it: reads buffered, each request's
// headers and body held to their byte limits and the whole request to its deadline.
class ConnectionStream final : public httplib::Stream {
public:
    explicit ConnectionStream(int socket) : socket_(socket) {}

    void StartRequest() {
        budget_ = MaxRequestHeaderBytes;
        bodyStarted_ = false;
        limit_ = LimitReached::None;
        deadline_ = Clock::now() + std::chrono::seconds(RequestSeconds);
    }
    void StartBody() {
        budget_ = MaxRequestBody;
        bodyStarted_ = true;
    }
    LimitReached Limit() const { return limit_; }
    bool Buffered() const { return begin_ < end_; }
    bool closeAfterAnswer = false;

    // >0: readable (or closed by the peer), 0: nothing within the time, <0: error.
    int PollReadable(std::chrono::milliseconds timeout) const { return Poll(POLLIN, int(timeout.count())); }

    bool is_readable() const override { return Buffered() || Poll(POLLIN, MillisecondsLeft()) > 0; }
    bool is_writable() const override { return Poll(POLLOUT, WriteTimeoutMs) > 0; }

    ssize_t read(char* out, size_t size) override {
        if (budget_ == 0) {
            limit_ = bodyStarted_ ? LimitReached::Body : LimitReached::Headers;
            return -1;
        }
        if (!Buffered()) {
            const ssize_t got = Fill();
            if (got <= 0) return got;
        }
        const size_t n = std::min({size, end_ - begin_, budget_});
        std::memcpy(out, buffer_.data() + begin_, n);
        begin_ += n;
        budget_ -= n;
        return ssize_t(n);
    }

    ssize_t write(const char* data, size_t size) override {
        for (;;) {
            if (Poll(POLLOUT, WriteTimeoutMs) <= 0) return -1;
            const ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
            if (sent >= 0 || errno != EINTR) return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(getsockname, ip, port); }
    socket_t socket() const override { return socket_; }

    // Sends what was written and gives the client LingerTime to read it and close, without reading
    // any more of its request: closing with its bytes unread resets the connection, and a client
    // still sending could lose the answer.
    void Linger() {
        ::shutdown(socket_, SHUT_WR);
        pollfd watched{socket_, POLLRDHUP, 0};
        ::poll(&watched, 1, int(LingerTime.count()));
    }

private:
    int MillisecondsLeft() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return int(std::max<long long>(0, left.count()));
    }

    int Poll(short events, int timeoutMs) const {
        pollfd watched{socket_, events, 0};
        for (;;) {
            const int ready = ::poll(&watched, 1, timeoutMs);
            if (ready >= 0 || errno != EINTR) return ready;
        }
    }

    // Reads what has arrived, waiting until the request's deadline: the bytes read, 0 at the end of
    // the stream, -1 on error or when the time is up.
    ssize_t Fill() {
        if (Poll(POLLIN, MillisecondsLeft()) <= 0) return -1;
        for (;;) {
            const ssize_t got = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                begin_ = 0;
                end_ = size_t(got);
            }
            return got;
        }
    }

    using AddressOf = int (*)(int, sockaddr*, socklen_t*);
    void Address(AddressOf addressOf, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (addressOf(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    int socket_;
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0, end_ = 0;
    size_t budget_ = 0;
    bool bodyStarted_ = false;
    LimitReached limit_ = LimitReached::None;
    Clock::time_point deadline_{};
};

// The connection this worker thread serves: the error handler and CloseAfterAnswer reach it here,
// as the library hands them only the request and the answer.
thread_local ConnectionStream* servedConnection = nullptr;

// Waits for the first bytes of the connection's next request: false when the client has been quiet
// for KeepAliveSeconds, or for its grace while other connections wait for a worker and none is free,
// or the server stops.
bool AwaitRequest(const ConnectionStream& connection, bool first, const WorkerPool& pool,
                  const std::atomic<socket_t>& listening) {
    if (connection.Buffered()) return true;
    const auto start = Clock::now();
    const auto grace = first ? FirstRequestGrace : IdleGrace;
    while (listening != INVALID_SOCKET) {
        const int ready = connection.PollReadable(PollStep);
        if (ready != 0) return ready > 0;
        const auto idle = Clock::now() - start;
        if (idle >= std::chrono::seconds(KeepAliveSeconds) || (idle >= grace && pool.Starved())) return false;
    }
    return false;
}

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A header's value as shown in a message: quoted, cut short.
std::string Quoted(const std::string& value) {
    return "\"" + (value.size() > 80 ? value.substr(0, 80) + "..." : value) + "\"";
}

void Fail(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

} // namespace

std::optional<RequestRefusal> CheckRequestHeaders(const httplib::Request& request, int port) {
    const std::string ours = "127.0.0.1:" + std::to_string(port);
    const std::string hosts[] = {ours, "localhost:" + std::to_string(port), "[::1]:" + std::to_string(port)};
    auto isOurs = [&](const std::string& host) {
        return std::find(std::begin(hosts), std::end(hosts), host) != std::end(hosts);
    };

    const std::string host = Lowercase(request.get_header_value("Host"));
    if (request.get_header_value_count("Host") != 1 || !isOurs(host))
        return RequestRefusal{421,
                              "Host " + Quoted(host) + " is not this cockpit: open http://" + ours + "/"};
    if (request.has_header("Origin")) {
        const std::string origin = Lowercase(request.get_header_value("Origin"));
        if (request.get_header_value_count("Origin") != 1 || origin.rfind("http://", 0) != 0 ||
            !isOurs(origin.substr(7)))
            return RequestRefusal{403, "requests from " + Quoted(origin) +
                                           " are not accepted; only this cockpit's own page may send them"};
    }
    if (request.has_header("Content-Encoding"))
        return RequestRefusal{415, "Content-Encoding " +
                                       Quoted(request.get_header_value("Content-Encoding")) +
                                       " not accepted: send the body uncompressed"};
    const bool chunked = request.has_header("Transfer-Encoding");
    if (chunked && Lowercase(request.get_header_value("Transfer-Encoding")) != "chunked")
        return RequestRefusal{501, "Transfer-Encoding " +
                                       Quoted(request.get_header_value("Transfer-Encoding")) +
                                       " not supported"};
    const bool hasBody = chunked || (request.has_header("Content-Length") &&
                                     request.get_header_value("Content-Length") != "0");
    if (request.method == "POST" || hasBody) {
        std::string type = request.get_header_value("Content-Type");
        type = Lowercase(type.substr(0, type.find(';')));
        type.erase(type.find_last_not_of(" \t") + 1);
        if (type != "application/json")
            return RequestRefusal{415, "Content-Type " + Quoted(request.get_header_value("Content-Type")) +
                                           ": the body must be application/json"};
    }
    return std::nullopt;
}

GuardedServer::GuardedServer(size_t workers) {
    new_task_queue = [this, workers] {
        pool_ = new WorkerPool(workers);
        return pool_;
    };
    set_payload_max_length(MaxRequestBody);
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::optional<RequestRefusal> refusal = CheckRequestHeaders(request, port_);
        if (!refusal) return HandlerResponse::Unhandled;
        Fail(response, refusal->status, refusal->message);
        return HandlerResponse::Handled;
    });
    set_error_handler(HandlerWithResponse([](const httplib::Request& request, httplib::Response& response) {
        CloseAfterAnswer(response);
        const LimitReached limit =
            servedConnection != nullptr ? servedConnection->Limit() : LimitReached::None;
        if (limit == LimitReached::Body || response.status == 413)
            Fail(response, 413, "request body larger than " + std::to_string(MaxRequestBody) + " bytes");
        else if (limit == LimitReached::Headers)
            Fail(response, 431,
                 "request headers larger than " + std::to_string(MaxRequestHeaderBytes) + " bytes");
        else if (!response.body.empty())
            return HandlerResponse::Handled;
        else if (response.status == 404)
            Fail(response, 404, "no such path: " + request.path);
        else
            Fail(response, response.status, "bad request");
        return HandlerResponse::Handled;
    }));
}

int GuardedServer::Bind(int port) {
    if (port == 0) {
        port = bind_to_any_port("127.0.0.1");
        if (port < 0) throw std::runtime_error("cannot listen on 127.0.0.1 (no free port)");
    } else if (!bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                                 ": the port is taken (choose another with --port)");
    }
    // Debian's library listens with a backlog of 5: many clients connecting at once would wait for
    // the kernel's retries (a second and more).
    ::listen(svr_sock_, 128);
    port_ = port;
    return port;
}

void GuardedServer::CloseAfterAnswer(httplib::Response& response) {
    response.set_header("Connection", "close");
    if (servedConnection != nullptr) servedConnection->closeAfterAnswer = true;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    ServeConnection(sock);
    ::close(sock);
    return true;
}

void GuardedServer::ServeConnection(int socket) {
    ConnectionStream connection(socket);
    servedConnection = &connection;
    struct Forget {
        ~Forget() { servedConnection = nullptr; }
    } forget;
    if (socket >= FD_SETSIZE) {
        // The library watches sockets with select() and would answer 500: too many connections
        // are open at once, so this one is asked to come back.
        const std::string body = R"({"error": "too many connections at once; retry"})";
        const std::string answer =
            "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        connection.write(answer.data(), answer.size());
        connection.Linger();
        return;
    }
    for (size_t served = 0; served < RequestsPerConnection; ++served) {
        if (!AwaitRequest(connection, served == 0, *pool_, svr_sock_)) return;
        connection.StartRequest();
        bool closed = false;
        const bool answered = process_request(connection, served + 1 == RequestsPerConnection, closed,
                                              [&connection](httplib::Request&) { connection.StartBody(); });
        if (connection.closeAfterAnswer) connection.Linger();
        if (!answered || closed || connection.closeAfterAnswer) return;
    }
}
