#include "cockpit/http_server.h"

#include "cockpit/cockpit_api.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// How long a refused request's client may take to read the answer and close: closing at once with
// its bytes unread would reset the connection and could lose the answer.
constexpr auto LingerTime = 200ms;
constexpr size_t LingerBytes = 64 * 1024;
// A connection's read buffer: the request line and headers fit, with room for what follows.
constexpr size_t ReadBufferBytes = 2 * MaxRequestHeaderBytes;
// Files kept for everything but connections (the instrument's, the run directory's, logs).
constexpr rlim_t ReservedFiles = 256;

// What an acceptor listens on: 127.0.0.1 or ::1; one other address, for devices; or every address
// (0.0.0.0, ::), where each connection is judged by the address it came to.
enum class ListenerKind { Loopback, DeviceAddress, EveryAddress };

// An IPv4 address as such, also when a dual-stack socket gives it as ::ffff:a.b.c.d.
asio::ip::address Unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string HostName(const asio::ip::address& address) {
    const asio::ip::address plain = Unmapped(address);
    return Lowercase(plain.is_v6() ? "[" + plain.to_string() + "]" : plain.to_string());
}

bool IsLoopbackName(const asio::ip::address& address) {
    return address == asio::ip::make_address("127.0.0.1") || address == asio::ip::make_address("::1");
}

// The answer to a connection past the cap, sent without reading its request.
const std::string BusyAnswer = [] {
    const std::string body = R"({"error": "too many connections at once; retry"})";
    return "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}();

} // namespace

std::optional<std::string> HttpRequest::Param(const std::string& name) const {
    size_t start = 0;
    while (start <= query.size()) {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) return equals == std::string::npos ? "" : pair.substr(equals + 1);
        start = end + 1;
    }
    return std::nullopt;
}

std::string HttpRequest::Cookie(const std::string& name) const {
    for (const auto& [field, value] : headers) {
        if (Lowercase(field) != "cookie") continue;
        size_t start = 0;
        while (start < value.size()) {
            const size_t end = std::min(value.find(';', start), value.size());
            const size_t first = value.find_first_not_of(' ', start);
            const size_t equals = value.find('=', first);
            if (first < end && equals < end && value.compare(first, equals - first, name) == 0 &&
                equals - first == name.size())
                return value.substr(equals + 1, end - equals - 1);
            start = end + 1;
        }
    }
    return "";
}

bool IsWildcardAddress(const std::string& address) {
    beast::error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    return !error && ip.is_unspecified();
}

HttpAnswer TextAnswer(int status, std::string body, std::string contentType) {
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = std::move(contentType);
    answer.body = std::make_shared<const std::string>(std::move(body));
    return answer;
}

HttpAnswer ErrorAnswer(int status, const std::string& message) {
    return TextAnswer(status, nlohmann::json{{"error", message}}.dump(), "application/json");
}

struct HttpServer::Impl {
    struct Acceptor {
        tcp::acceptor acceptor;
        asio::steady_timer retry; // after a failed accept (no file left, say)
        ListenerKind kind;
        std::string host; // the address as a Host names it ("192.0.2.7", "[2001:db8::7]")
        int port;
    };

    // Before the context: connections it still holds when destroyed count themselves out here.
    // Loopback's and the devices' apart, each with its cap.
    std::atomic<size_t> openLoopback = 0, openDevices = 0;
    size_t cap = MaxConnections, deviceCap = MaxDeviceConnections;
    std::atomic<size_t>& OpenCount(const Listener& listener) {
        return listener.loopback ? openLoopback : openDevices;
    }
    size_t CapOf(const Listener& listener) const { return listener.loopback ? cap : deviceCap; }
    Handler handler;
    Gate gate;
    asio::io_context io;
    std::vector<std::unique_ptr<Acceptor>> acceptors;
    std::vector<std::thread> threads;

    void Accept(Acceptor& acceptor);
    Listener ListenerOf(const Acceptor& acceptor, const tcp::socket& socket) const;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Listener listener, HttpServer::Impl& server)
        : stream_(std::move(socket)), listener_(std::move(listener)), server_(server) {
        beast::error_code error;
        peer_ = Unmapped(stream_.socket().remote_endpoint(error).address()).to_string();
    }
    ~Connection() { --server_.OpenCount(listener_); }

    void Start() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->AwaitRequest(); });
    }

private:
    // The first byte of the next request within KeepAliveSeconds, then the whole request within
    // RequestSeconds.
    void AwaitRequest() {
        if (buffer_.size() > 0) return ReadHead();
        stream_.expires_after(std::chrono::seconds(KeepAliveSeconds));
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code error, size_t bytes) {
                                    if (error) return self->Close();
                                    self->buffer_.commit(bytes);
                                    self->ReadHead();
                                });
    }

    void ReadHead() {
        head_.emplace();
        head_->header_limit(std::uint32_t(MaxRequestHeaderBytes));
        // A length past the limit ends the reading of the header with body_limit, once every header line
        // is read: the guard still runs first.
        head_->body_limit(MaxRequestBody);
        stream_.expires_after(std::chrono::seconds(RequestSeconds));
        http::async_read_header(
            stream_, buffer_, *head_,
            [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
    }

    void OnHead(beast::error_code error) {
        if (error == http::error::header_limit || error == http::error::buffer_overflow)
            return Refuse(431, "request line and headers larger than " +
                                   std::to_string(MaxRequestHeaderBytes) + " bytes");
        const bool tooLong = error == http::error::body_limit;
        if (error && !tooLong) return Malformed(error);
        const auto& message = head_->get();
        request_ = HttpRequest{};
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        const size_t question = request_.target.find('?');
        request_.path = request_.target.substr(0, question);
        if (question != std::string::npos) request_.query = request_.target.substr(question + 1);
        for (const auto& field : message)
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request_.listener = listener_;
        request_.peer = peer_;
        keepAlive_ = message.keep_alive();
        version_ = message.version();

        if (const std::optional<RequestRefusal> refusal = CheckRequestHeaders(request_, listener_.hosts))
            return Refuse(refusal->status, refusal->message);
        if (std::optional<HttpAnswer> answer = PassGate()) {
            answer->close = true;
            return Send(std::move(*answer));
        }
        if (tooLong) return RefuseBody();
        const boost::optional<std::uint64_t> length = head_->content_length();
        if (!head_->chunked() && (!length || *length == 0)) return Dispatch();
        body_.emplace(std::move(*head_));
        body_->body_limit(MaxRequestBody);
        http::async_read(
            stream_, buffer_, *body_,
            [self = shared_from_this()](beast::error_code error, size_t) { self->OnBody(error); });
    }

    // The gate's answer, if it stops the request; 500 when it throws.
    std::optional<HttpAnswer> PassGate() {
        if (!server_.gate) return std::nullopt;
        try {
            return server_.gate(request_);
        } catch (const std::exception& fault) {
            return ErrorAnswer(500, fault.what());
        } catch (...) {
            return ErrorAnswer(500, "internal error");
        }
    }

    void OnBody(beast::error_code error) {
        if (error == http::error::body_limit || error == http::error::buffer_overflow) return RefuseBody();
        if (error) return Malformed(error);
        request_.body = std::move(body_->get().body());
        body_.reset();
        Dispatch();
    }

    // A broken request gets 400; a connection closed, reset or out of time is closed.
    void Malformed(beast::error_code error) {
        if (error.category() == http::make_error_code(http::error::bad_method).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message)
            return Refuse(400, "bad request: " + error.message());
        Close();
    }

    void RefuseBody() {
        Refuse(413, "request body larger than " + std::to_string(MaxRequestBody) + " bytes");
    }

    void Refuse(int status, const std::string& message) {
        HttpAnswer answer = ErrorAnswer(status, message);
        answer.close = true;
        Send(std::move(answer));
    }

    void Dispatch() {
        stream_.expires_never(); // nothing is read while the handler decides
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Reply reply = [self = shared_from_this(), answered](HttpAnswer answer) {
            if (answered->exchange(true)) return;
            asio::post(self->stream_.get_executor(),
                       [self, answer = std::move(answer)]() mutable { self->Send(std::move(answer)); });
        };
        try {
            server_.handler(request_, reply);
        } catch (const std::exception& fault) {
            reply(ErrorAnswer(500, fault.what()));
        } catch (...) {
            reply(ErrorAnswer(500, "internal error"));
        }
    }

    void Send(HttpAnswer answer) {
        body_.reset();
        head_.reset();
        answerBody_ = answer.body ? answer.body : std::make_shared<const std::string>();
        response_.emplace();
        response_->version(version_);
        response_->result(unsigned(answer.status));
        response_->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers)
            response_->insert(name, value);
        response_->body() = {answerBody_->data(), answerBody_->size()};
        ++served_;
        const bool close = answer.close || !keepAlive_ || served_ >= RequestsPerConnection;
        response_->keep_alive(!close);
        response_->prepare_payload();
        stream_.expires_after(std::chrono::seconds(RequestSeconds));
        http::async_write(
            stream_, *response_,
            [self = shared_from_this(), close, linger = answer.close](beast::error_code error, size_t) {
                if (error) return self->Close();
                if (linger) return self->Linger();
                if (close) return self->Close();
                self->AwaitRequest();
            });
    }

    // After an answer given before the request was read to its end: stop sending, and give the client
    // LingerTime to read the answer before closing. What it still sends is read and dropped up to
    // LingerBytes (closing with bytes unread would reset the connection, and a slow client would lose
    // the answer); past that it is held back by the full socket buffers rather than drained.
    void Linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_never();
        auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), LingerTime);
        timer->async_wait([self = shared_from_this(), timer](beast::error_code) { self->Close(); });
        buffer_.consume(buffer_.size());
        Drain(0);
    }
    void Drain(size_t drained) {
        if (drained >= LingerBytes) return;
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this(), drained](beast::error_code error, size_t bytes) {
                                    if (error)
                                        return self->Close(); // the client has closed, or the time is up
                                    self->buffer_.consume(self->buffer_.size());
                                    self->Drain(drained + bytes);
                                });
    }

    void Close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{ReadBufferBytes};
    Listener listener_;
    std::string peer_;
    HttpServer::Impl& server_;
    std::optional<http::request_parser<http::empty_body>> head_;
    std::optional<http::request_parser<http::string_body>> body_;
    HttpRequest request_;
    bool keepAlive_ = true;
    unsigned version_ = 11;
    size_t served_ = 0;
    std::shared_ptr<const std::string> answerBody_;
    std::optional<http::response<http::span_body<const char>>> response_;
};

} // namespace

Listener HttpServer::Impl::ListenerOf(const Acceptor& acceptor, const tcp::socket& socket) const {
    switch (acceptor.kind) {
    case ListenerKind::Loopback:
        return {true, LoopbackHosts(acceptor.port)};
    case ListenerKind::DeviceAddress:
        return {false, HostNames(acceptor.host, acceptor.port)};
    case ListenerKind::EveryAddress:
        break;
    }
    beast::error_code error;
    const asio::ip::address local = Unmapped(socket.local_endpoint(error).address());
    if (IsLoopbackName(local)) return {true, LoopbackHosts(acceptor.port)};
    return {false, HostNames(HostName(local), acceptor.port)};
}

void HttpServer::Impl::Accept(Acceptor& acceptor) {
    acceptor.acceptor.async_accept(
        asio::make_strand(io), [this, &acceptor](beast::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted) return;
            if (error) {
                // Out of files or memory for a moment: try again shortly rather than spin.
                acceptor.retry.expires_after(50ms);
                acceptor.retry.async_wait([this, &acceptor](beast::error_code error) {
                    if (!error) Accept(acceptor);
                });
                return;
            }
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            Listener listener = ListenerOf(acceptor, socket);
            if (OpenCount(listener) >= CapOf(listener)) {
                socket.non_blocking(true, ignored);
                socket.write_some(asio::buffer(BusyAnswer), ignored);
                socket.shutdown(tcp::socket::shutdown_both, ignored);
                socket.close(ignored);
            } else {
                ++OpenCount(listener);
                std::make_shared<Connection>(std::move(socket), std::move(listener), *this)->Start();
            }
            Accept(acceptor);
        });
}

HttpServer::HttpServer(Handler handler, Gate gate) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->gate = std::move(gate);
}

HttpServer::~HttpServer() {
    Stop();
}

int HttpServer::Listen(const std::string& address, int port) {
    beast::error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) throw std::runtime_error("cannot listen on \"" + address + "\": not an IP address");
    const std::string where = HostName(ip) + ":" + std::to_string(port);
    tcp::acceptor acceptor(impl_->io);
    const tcp::endpoint endpoint(ip, uint16_t(port));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    if (ip.is_v6() && ip.is_unspecified()) acceptor.set_option(asio::ip::v6_only(false), error);
    acceptor.bind(endpoint, error);
    if (error == asio::error::address_in_use)
        throw std::runtime_error("cannot listen on " + where +
                                 ": the port is taken (choose another with --port)");
    if (error) throw std::runtime_error("cannot listen on " + where + ": " + error.message());
    acceptor.listen(asio::socket_base::max_listen_connections);
    const int bound = acceptor.local_endpoint().port();
    const ListenerKind kind = IsLoopbackName(ip)    ? ListenerKind::Loopback
                              : ip.is_unspecified() ? ListenerKind::EveryAddress
                                                    : ListenerKind::DeviceAddress;
    impl_->acceptors.push_back(std::make_unique<Impl::Acceptor>(
        Impl::Acceptor{std::move(acceptor), asio::steady_timer(impl_->io), kind, HostName(ip), bound}));
    return bound;
}

void HttpServer::Start(int threads) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = MaxConnections + MaxDeviceConnections + ReservedFiles;
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    // Past the reserve, a tenth of the files (up to their own cap) for devices, the rest for loopback.
    const rlim_t usable = files.rlim_cur - std::min(files.rlim_cur, ReservedFiles);
    impl_->deviceCap = size_t(std::clamp<rlim_t>(usable / 10, 16, MaxDeviceConnections));
    impl_->cap =
        size_t(std::clamp<rlim_t>(usable - std::min<rlim_t>(usable, impl_->deviceCap), 16, MaxConnections));
    for (const auto& acceptor : impl_->acceptors)
        impl_->Accept(*acceptor);
    for (int i = 0; i < std::max(1, threads); ++i)
        impl_->threads.emplace_back([this] { impl_->io.run(); });
}

void HttpServer::Stop() {
    impl_->io.stop();
    for (std::thread& thread : impl_->threads)
        thread.join();
    impl_->threads.clear();
}

size_t HttpServer::ConnectionCap() const {
    return impl_->cap;
}

size_t HttpServer::DeviceConnectionCap() const {
    return impl_->deviceCap;
}
