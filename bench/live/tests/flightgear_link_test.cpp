// The FlightGear link: its reading of the property server's answers (a table, garbage included), the
// --follow option, and a link whose peer misbehaves: an unknown host, nothing listening, a time-out,
// answers that are garbage, a peer that closes, a route FlightGear takes and we do not. The link
// against a real FlightGear is flightgear_live_test.cpp.
#include "flightgear_link.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Oahu, NAV1 on the Honolulu VORTAC, ADF on 242 kHz.
const std::vector<std::string_view> GoodAnswers = {"21.3187", "-157.9224", "3012.5", "92.25",
                                                   "101.7",   "10.82",     "114.8",  "242"};

// Copies the good answers and replaces one. The index follows the order of GoodAnswers, so 0 is
// the latitude, 3 the heading and 7 the ADF frequency. It is not checked and must stay below 8.
// The result holds views, so the text passed in must outlive it; the tests pass literals.
std::vector<std::string_view> With(size_t index, std::string_view answer) {
    std::vector<std::string_view> answers = GoodAnswers;
    answers[index] = answer;
    return answers;
}

TEST(FlightGearAnswers, GoodAnswersBecomeASample) {
    std::string error;
    const std::optional<SimulatorSample> sample = ParseFlightGearAnswers(GoodAnswers, error);
    ASSERT_TRUE(sample) << error;
    EXPECT_DOUBLE_EQ(sample->latitudeDeg, 21.3187);
    EXPECT_DOUBLE_EQ(sample->longitudeDeg, -157.9224);
    EXPECT_DOUBLE_EQ(sample->altitudeFt, 3012.5);
    EXPECT_DOUBLE_EQ(sample->headingDeg, 92.25);
    EXPECT_DOUBLE_EQ(sample->groundSpeedKt, 101.7);
    EXPECT_DOUBLE_EQ(sample->magneticVariationDeg, 10.82);
    EXPECT_DOUBLE_EQ(sample->navMhz, 114.8);
    EXPECT_DOUBLE_EQ(sample->adfKhz, 242);
    // Whitespace and Windows line ends around a value; headings and longitudes brought into range.
    const std::optional<SimulatorSample> wrapped = ParseFlightGearAnswers(With(3, " -90.0\r"), error);
    ASSERT_TRUE(wrapped) << error;
    // -90 is the same direction as 270: the answer is turned into the range by adding 360, after
    // the space and the carriage return around it are dropped.
    EXPECT_DOUBLE_EQ(wrapped->headingDeg, 270.0);
    // 202.0776 - 360 = -157.9224, so a longitude counted eastward past 180 lands on the same value
    // as the good sample.
    EXPECT_DOUBLE_EQ(ParseFlightGearAnswers(With(1, "202.0776"), error)->longitudeDeg, -157.9224);
}

TEST(FlightGearAnswers, GarbageAndValuesOutOfRangeAreRefused) {
    // Each row spoils one answer, and the message must name the property at that position, which
    // also pins the order in which answers are matched to properties. A number followed by other
    // text is refused as a whole ("-157.9x", the decimal comma in "114,8"), not read up to the odd
    // character. The row of control bytes expects a question mark in their place in the message.
    // The last row has too few answers and must fail on the count.
    const struct {
        std::vector<std::string_view> answers;
        const char* message;
    } cases[] = {
        {With(0, ""), "/position/latitude-deg"},
        {With(0, "nan"), "/position/latitude-deg"},
        {With(0, "inf"), "/position/latitude-deg"},
        {With(0, "91"), "/position/latitude-deg"},
        {With(1, "-157.9x"), "/position/longitude-deg"},
        {With(2, "1e300"), "/position/altitude-ft"},
        {With(3, "/orientation/heading-deg = '92' (double)"), "/orientation/heading-deg"},
        {With(4, "-3"), "/velocities/groundspeed-kt"},
        {With(5, "-nan"), "/environment/magnetic-variation-deg"},
        {With(6, "114,8"), "selected-mhz"},
        {With(7, "\x01\xff"), "selected-khz: not a usable value: \"?"},
        {{"21.3", "-157.9"}, "expected 8 answers, got 2"},
    };
    for (const auto& test : cases) {
        // A fresh string for each row, so a message left by an earlier row cannot satisfy this
        // one.
        std::string error;
        EXPECT_FALSE(ParseFlightGearAnswers(test.answers, error));
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
}

TEST(FollowOption, NamesFlightGearOnThisComputerOrAnother) {
    // The name is the form used in messages. An address with colons gets brackets there, so that
    // its port can be told apart: host "::1" with port 5402 becomes "[::1]:5402", while the target
    // itself holds the host without brackets.
    const struct {
        const char* option;
        FollowTarget target;
        const char* name;
    } cases[] = {
        {"flightgear", {"127.0.0.1", DefaultFlightGearPort}, "127.0.0.1:5401"},
        {"flightgear:5500", {"127.0.0.1", 5500}, "127.0.0.1:5500"},
        {"flightgear://gpu-box.local:5401", {"gpu-box.local", 5401}, "gpu-box.local:5401"},
        {"flightgear://gpu-box", {"gpu-box", DefaultFlightGearPort}, "gpu-box:5401"},
        {"flightgear://192.0.2.7:6000", {"192.0.2.7", 6000}, "192.0.2.7:6000"},
        {"flightgear://[::1]:5402", {"::1", 5402}, "[::1]:5402"},
        {"flightgear://[fe80::1%eth0]", {"fe80::1%eth0", DefaultFlightGearPort}, "[fe80::1%eth0]:5401"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ParseFollowTarget(test.option), test.target) << test.option;
        // Name() is called on the expected target, not on the parsed one. The comparison in the
        // line above ties the two together.
        EXPECT_EQ(test.target.Name(), test.name);
    }
    // The refused forms include ports outside 1 to 65535, text after a port, and brackets left
    // open or put around something that is no IPv6 address. "::1:5401" without brackets is refused
    // because its last group could be an address part or a port.
    for (const char* bad : {"",
                            "xplane",
                            "flightgear:",
                            "flightgear:0",
                            "flightgear:70000",
                            "flightgear:55a",
                            "flightgear5401",
                            "FlightGear",
                            "flightgear://",
                            "flightgear://:5401",
                            "flightgear://host:",
                            "flightgear://host:0",
                            "flightgear://::1:5401",
                            "flightgear://[::1",
                            "flightgear://[::1]5401",
                            "flightgear://[host]:5401",
                            "flightgear://host/x",
                            "flightgear://us er",
                            "flightgear://host:5401:1",
                            "flightgear://h\x01st"}) {
        try {
            ParseFollowTarget(bad);
            // Reached only when the parser returned instead of throwing. An exception of another
            // type is not caught below and fails the test too.
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("flightgear://HOST[:PORT]"), std::string::npos);
            // The refused option may contain control characters; the message must not pass them on
            // to the terminal.
            EXPECT_EQ(std::string(error.what()).find('\x01'), std::string::npos);
        }
    }
}

// A loopback peer on a free port that answers each connection with `answer`, then closes it.
class MisbehavingPeer {
public:
    // port_ starts at 0 and is filled in by ListenOnLoopback, so Port() is valid once the
    // constructor returns. The thread starts last because it uses the listener at once. It holds a
    // pointer to this object, which therefore has to stay where it is until the destructor has
    // joined the thread.
    explicit MisbehavingPeer(std::string answer, const char* address = "127.0.0.1")
        : answer_(std::move(answer)) {
        listener_ = ListenOnLoopback(port_, address);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd watched{listener_, POLLIN, 0};
                // The wait is cut into pieces of 50 ms so that the loop sees stopping_ soon after
                // it is set. A bare accept would block with no connection coming, and the
                // destructor's join would never return.
                if (poll(&watched, 1, 50) <= 0) continue;
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) continue;
                ++connections_;
                std::this_thread::sleep_for(20ms); // the link's request arrives
                // An empty answer sends nothing, which makes this a peer that just accepts and
                // closes. MSG_NOSIGNAL turns a send to a link that has already gone into an error
                // return; without it SIGPIPE would end the whole test program.
                send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                close(connection);
            }
        });
    }
    ~MisbehavingPeer() {
        // The order matters: the flag lets the loop end, the join waits for it, and only then is
        // the listener closed. Closed earlier, its descriptor number could be reused while the
        // thread still polls it.
        stopping_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }

private:
    std::string answer_;
    int listener_ = -1, port_ = 0;
    // Atomic because the test's thread and the peer's thread both touch these while the peer runs.
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0;
    std::thread thread_;
};

// A loopback peer that answers each "get" line as the property server does in data mode: the value
// from a table the test changes (the sample of GoodAnswers at first, an empty line for a property not
// in it), `delay` after the line arrived, as a simulator drawing a few frames a second does. On its
// first connection it first sends `stray`, lines nobody asked for.
class AnsweringPeer {
public:
    explicit AnsweringPeer(std::chrono::milliseconds delay, std::string stray = "")
        : delay_(delay), stray_(std::move(stray)) {
        // Properties and answers are paired by position, so both lists must keep the same order.
        // No lock is needed here, as the thread that reads the table has not started yet.
        for (size_t i = 0; i < GoodAnswers.size(); ++i)
            values_[FlightGearProperties()[i]] = GoodAnswers[i];
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd watched{listener_, POLLIN, 0};
                if (poll(&watched, 1, 50) <= 0) continue;
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) continue;
                // The count is 0 only for the first connection, so a link that reconnects gets no
                // stray lines and can be answered in step.
                if (connections_++ == 0) send(connection, stray_.data(), stray_.size(), MSG_NOSIGNAL);
                // Serves this one connection until it ends. A second connection made meanwhile
                // waits in the listener's queue.
                Answer(connection);
                close(connection);
            }
        });
    }
    // Answer watches stopping_ as well, so the join returns even while a link is still connected.
    ~AnsweringPeer() {
        stopping_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }
    // Batches (each begins with the latitude) asked on the first connection before its first answer.
    int AskedBeforeFirstAnswer() const { return askedBeforeFirstAnswer_; }
    // Takes effect for questions that arrive afterwards; answers already waiting out their delay
    // keep the old value. Each call locks by itself, so the link may ask between two calls, and
    // the order of related changes matters to the tests.
    void Set(const std::string& property, const std::string& value) {
        std::lock_guard lock(mutex_);
        values_[property] = value;
    }

private:
    // Runs on the peer's thread in a loop: take in what has arrived, queue an answer for each
    // whole question with the time it falls due, then send those whose time has come. Questions
    // are read while earlier answers still wait, so a link may have several batches under way.
    void Answer(int connection) {
        std::string received;
        // Every answer gets the same delay, so the order of arrival is also the order of due
        // times, and looking at the front is enough.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> due; // oldest first
        while (!stopping_) {
            pollfd readable{connection, POLLIN, 0};
            // Waits 5 ms at most, because answers must go out when due even if the link asks
            // nothing more.
            if (poll(&readable, 1, 5) > 0) {
                char buffer[4096];
                const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                // Zero means the link closed the connection, a negative value that it failed.
                // Either way the answers still queued are dropped.
                if (got <= 0) return;
                received.append(buffer, size_t(got));
                // TCP may split or join lines at will: this takes every complete line and leaves
                // an unfinished one in the buffer for the next read. Lines that do not begin with
                // "get " are removed without an answer.
                for (size_t end; (end = received.find("\r\n")) != std::string::npos;
                     received.erase(0, end + 2))
                    if (received.rfind("get ", 0) == 0) {
                        if (received.rfind("get /position/latitude-deg\r\n", 0) == 0) ++asked_;
                        // Guards the table against Set. Looking up an unknown property adds it
                        // with an empty value, which is what gives the empty line.
                        std::lock_guard lock(mutex_);
                        // For "get /a/b" the line end is found at 8, so the property is the 4
                        // characters from position 4: "/a/b". The value is fixed now, on arrival,
                        // and not when the answer is sent.
                        due.emplace_back(std::chrono::steady_clock::now() + delay_,
                                         values_[received.substr(4, end - 4)] + "\r\n");
                    }
            }
            std::string answer;
            for (; !due.empty() && due.front().first <= std::chrono::steady_clock::now(); due.pop_front())
                answer += due.front().second;
            // Zero stands for not recorded yet, so only the first answer sent stores the number of
            // batches asked up to then.
            if (!answer.empty() && askedBeforeFirstAnswer_ == 0) askedBeforeFirstAnswer_ = asked_.load();
            // With nothing due this sends no bytes. The result is not looked at: a lost connection
            // ends the loop at the next read.
            send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    std::chrono::milliseconds delay_;
    std::string stray_;
    // Guards values_ alone; the counters and the stop flag are atomic.
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0, asked_ = 0, askedBeforeFirstAnswer_ = 0;
    std::thread thread_;
};

// Polls the condition every 50 ms for about 5 s (100 times 50 ms, plus the time the condition
// takes) and returns as soon as it holds. The link works on its own in the background, so the
// tests wait for a state this way instead of sleeping for a fixed time.
template <typename Condition> bool Eventually(Condition condition) {
    for (int i = 0; i < 100; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Every failure to reach FlightGear says where it looked and why, and the link keeps trying.
TEST(FlightGearLinkFailures, AnUnknownHostOrNothingListeningIsNamedAndRetried) {
    int port;
    {
        MisbehavingPeer closed("", "127.0.0.3");
        port = closed.Port();
    } // the port is free again: nothing listens there
    // Names under .invalid are reserved and never resolve. The localhost message stops at the
    // opening bracket, so the reason after it is left open.
    const struct {
        FollowTarget target;
        std::string message;
    } cases[] = {
        {{"nowhere.invalid", port},
         "FlightGear at nowhere.invalid:" + std::to_string(port) + ": unknown host"},
        {{"127.0.0.3", port}, "no simulator at 127.0.0.3:" + std::to_string(port) + " (Connection refused)"},
        {{"localhost", port}, "no simulator at localhost:" + std::to_string(port) + " ("},
    };
    for (const auto& test : cases) {
        FlightGearLink link(test.target);
        ASSERT_TRUE(Eventually([&] { return !link.Read().lastError.empty(); }));
        const FlightGearLink::Status status = link.Read();
        EXPECT_FALSE(status.connected);
        EXPECT_FALSE(status.last);
        EXPECT_EQ(status.connections, 0);
        // rfind with position 0 tests for a prefix, so the message may go on after the expected
        // part.
        EXPECT_EQ(status.lastError.rfind(test.message, 0), 0u) << status.lastError;
    }
}

// A peer that never completes the connection (its queue of connections full): the message says so.
TEST(FlightGearLinkFailures, AConnectTimeOutIsCalledOne) {
    int port = 0;
    const int listener = ListenOnLoopback(port);
    // Listening again on the same socket cuts its queue to the minimum. On Linux, connections
    // beyond a full queue are left unanswered rather than refused, which is what makes the link
    // wait until its time-out.
    listen(listener, 0);
    std::vector<int> queued; // fill the queue, never accepted
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because the connections that find the queue full would otherwise hold up
        // the test itself in connect.
        queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    {
        // The link lives in an inner scope so that it is gone before the queued sockets are
        // closed. While it runs the queue stays full and every retry times out in the same way.
        FlightGearLink link({"127.0.0.1", port});
        ASSERT_TRUE(Eventually([&] { return !link.Read().lastError.empty(); }));
        EXPECT_EQ(link.Read().lastError,
                  "no simulator at 127.0.0.1:" + std::to_string(port) + " (timed out)");
    }
    for (const int socket : queued)
        close(socket);
    close(listener);
}

TEST(FlightGearLinkFailures, ThePeerClosingTheConnectionIsNamed) {
    MisbehavingPeer peer("", "127.0.0.3");
    FlightGearLink link({"127.0.0.3", peer.Port()});
    // Both conditions are needed: the connection must have succeeded first, which sets this case
    // apart from a peer that is not there.
    ASSERT_TRUE(Eventually([&] { return link.Read().connections >= 1 && !link.Read().lastError.empty(); }));
    const std::string expected =
        "FlightGear at 127.0.0.3:" + std::to_string(peer.Port()) + " closed the connection";
    EXPECT_EQ(link.Read().lastError.substr(0, expected.size()), expected) << link.Read().lastError;
}

// IPv6: the peer at [::1] (closing each connection at once) is reached and named with its brackets.
TEST(FlightGearLinkFailures, AnIPv6AddressIsReachedAndNamed) {
    const int listener = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, and getsockname reads it back. A
    // computer without an IPv6 loopback fails here, and the test is skipped instead of failing.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        close(listener);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin6_port);
    std::atomic<bool> stopping = false;
    std::thread peer([&] {
        while (!stopping) {
            pollfd watched{listener, POLLIN, 0};
            if (poll(&watched, 1, 50) > 0) close(accept(listener, nullptr, nullptr));
        }
    });
    {
        // Destroyed before the peer is told to stop, so the link has something to connect to for
        // its whole life.
        FlightGearLink link({"::1", port});
        ASSERT_TRUE(
            Eventually([&] { return link.Read().connections >= 1 && !link.Read().lastError.empty(); }));
        // The address is given bare; the brackets belong only to the form with a port.
        EXPECT_EQ(link.Read().address, "::1");
        EXPECT_EQ(link.Read().lastError.rfind("FlightGear at [::1]:" + std::to_string(port) + " closed", 0),
                  0u)
            << link.Read().lastError;
    }
    stopping = true;
    peer.join();
    close(listener);
}

TEST(FlightGearLinkFailures, GarbageIsCountedAndIgnoredAndTheLinkReconnects) {
    // "lorem" stands where the latitude is expected and "ipsum" where the longitude is. The error
    // names the first of them.
    MisbehavingPeer peer("lorem\r\nipsum\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n0\r\n");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    // A second connection shows that the first session was given up after its bad batch. By the
    // time the status is read another batch may have failed too, hence at least one bad answer
    // below and not exactly one.
    ASSERT_TRUE(Eventually([&] { return link.Read().connections >= 2; }));
    const FlightGearLink::Status status = link.Read();
    EXPECT_GE(status.badAnswers, 1);
    EXPECT_EQ(status.updates, 0);
    EXPECT_FALSE(status.last);
    EXPECT_NE(status.lastError.find("not a usable value: \"lorem\""), std::string::npos) << status.lastError;
}

TEST(FlightGearLinkFailures, AnEndlessLineOrAPeerClosingMidBatchEndsTheSession) {
    // The first answer is 100000 digits with no line end, so no line is ever complete. The second
    // has two good lines of the eight a sample needs. Neither may produce an update.
    for (const std::string& answer : {std::string(100000, '7'), std::string("21.3\r\n-157.9\r\n")}) {
        MisbehavingPeer peer(answer);
        FlightGearLink link({"127.0.0.1", peer.Port()});
        ASSERT_TRUE(Eventually([&] { return link.Read().connections >= 2; }));
        const FlightGearLink::Status status = link.Read();
        EXPECT_EQ(status.updates, 0);
        EXPECT_FALSE(status.lastError.empty());
    }
}

// Answers 0.3 s late (three of the link's periods, well within its answer time-out on a busy
// machine): the link asks again before they come, rather than one batch at a time, and takes every
// batch in step.
TEST(FlightGearLinkFailures, LateAnswersDoNotHoldBackTheNextQuestions) {
    AnsweringPeer peer(300ms);
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().updates >= 3; }));
    const FlightGearLink::Status status = link.Read();
    // At one batch every 100 ms, about three are asked before the first answer at 300 ms. Two is
    // enough to show that the link does not wait, and leaves room for a slow machine.
    EXPECT_GE(peer.AskedBeforeFirstAnswer(), 2);
    EXPECT_EQ(status.badAnswers, 0);
    EXPECT_EQ(status.connections, 1) << status.lastError;
    // The time covers the whole wait from question to answer, so it cannot be shorter than the
    // peer's delay.
    EXPECT_GE(status.lastAnswerMs, 300);
    std::fprintf(stderr, "an answer 0.3 s late taken after %.0f ms\n", status.lastAnswerMs);
}

// One line too many (or too few) shifts every later batch by a line: the batch that fails its checks
// ends the session, and the next one answers in step.
TEST(FlightGearLinkFailures, AnswersOutOfStepStartANewSession) {
    // The stray line moves everything by one place: 21.3 is read as the latitude, the real
    // latitude 21.3187 as the longitude, -157.9224 as the altitude, and so on.
    AnsweringPeer peer(0ms, "21.3\r\n");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().updates >= 5; })) << link.Read().lastError;
    const FlightGearLink::Status status = link.Read();
    // Exactly one bad batch and one reconnection: the stray line must not be paid for twice, and
    // five updates have to follow in the second session.
    EXPECT_EQ(status.connections, 2);
    EXPECT_EQ(status.badAnswers, 1);
    EXPECT_DOUBLE_EQ(status.last->latitudeDeg, 21.3187);
}

// FlightGear still starting answers the ground speed empty until its flight model runs: no sample,
// no new session, the status says so; the first full answer is a sample in the same session.
TEST(FlightGearLinkFailures, EmptyAnswersWhileStartingKeepTheSession) {
    AnsweringPeer peer(0ms);
    // Set before the link exists, so that its first batch already meets the empty value.
    peer.Set("/velocities/groundspeed-kt", "");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return !link.Read().lastError.empty(); }));
    // About three more of the link's periods, so the checks below cover repeated empty answers and
    // not just the first.
    std::this_thread::sleep_for(300ms);
    const FlightGearLink::Status starting = link.Read();
    EXPECT_EQ(starting.updates, 0);
    // ParseFlightGearAnswers refuses an empty answer, yet the link does not count it as bad, as
    // that would go with a new session.
    EXPECT_EQ(starting.badAnswers, 0);
    EXPECT_EQ(starting.lastError, "FlightGear at 127.0.0.1:" + std::to_string(peer.Port()) +
                                      " has no value yet for /velocities/groundspeed-kt (still starting?)");
    peer.Set("/velocities/groundspeed-kt", "101.7");
    ASSERT_TRUE(Eventually([&] { return link.Read().updates >= 1; }));
    EXPECT_EQ(link.Read().connections, 1);
}

// Found by name through the system's resolver: the status gives the address it led to.
TEST(FlightGearLinkFailures, AHostNameLeadsToItsAddress) {
    AnsweringPeer peer(0ms);
    FlightGearLink link({"localhost", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().updates >= 1; })) << link.Read().lastError;
    EXPECT_EQ(link.Read().address, "127.0.0.1");
}

TEST(FlightGearRoute, AnswersBecomeWaypointsOrAreRefused) {
    std::string error;
    // Answers come in threes: name, latitude, longitude. Whitespace around a name is dropped, but
    // a space inside it, as in "MY WP", is kept.
    const auto route = ParseFlightGearRoute(
        {"PHNL", "21.32182368", "-157.9235609", " HNL\r", "21.3083", "-157.9304", "MY WP", "21.1", "-157.5"},
        error);
    ASSERT_TRUE(route) << error;
    const std::vector<SimulatorWaypoint> expected = {
        {"PHNL", 21.32182368, -157.9235609}, {"HNL", 21.3083, -157.9304}, {"MY WP", 21.1, -157.5}};
    EXPECT_EQ(*route, expected);
    EXPECT_EQ(ParseFlightGearRouteSize("5\r", error), 5u);
    EXPECT_EQ(ParseFlightGearRouteSize("", error), 0u); // no route manager: no route
    // Held in variables because the answers are views into them. A name of 64 characters is taken
    // and one of 80 refused.
    const std::string name80(80, 'N'), name64(64, 'N');
    EXPECT_TRUE(ParseFlightGearRoute({name64, "21.3", "-157.9"}, error));
    const struct {
        std::vector<std::string_view> answers;
        const char* message;
    } cases[] = {
        {{"", "21.3", "-157.9"}, "waypoint 1 has no name"},
        {{"PHNL", "21.3", "-157.9", "A\x01", "21.3", "-157.9"},
         "waypoint 2's name has control characters: \"A?\""},
        {{"PHNL", "21.3", "-157.9", "HNL", "21.3", "-157.9", name80, "21.3", "-157.9"},
         "waypoint 3's name is 80 characters"},
        {{"HNL", "91", "-157.9"}, "waypoint 1 (\"HNL\"): not a usable latitude-deg: \"91\""},
        {{"HNL", "21.3", "nan"}, "waypoint 1 (\"HNL\"): not a usable longitude-deg: \"nan\""},
        {{"HNL", "21.3"}, "2 answers for whole waypoints"},
    };
    // The messages are compared whole here. They count waypoints from 1, while the property paths
    // count from 0.
    for (const auto& test : cases) {
        EXPECT_FALSE(ParseFlightGearRoute(test.answers, error));
        EXPECT_EQ(error, test.message);
    }
    for (const char* bad : {"-1", "five", "10001", "2.5"})
        EXPECT_FALSE(ParseFlightGearRouteSize(bad, error)) << bad;
}

// The route is read beside the samples: whole at first, again when a waypoint moves, is renamed, or
// the route grows or is cleared; the samples keep coming ten a second all the while.
TEST(FlightGearRoute, FollowsTheRouteManagersRoute) {
    AnsweringPeer peer(20ms);
    const auto setWaypoint = [&](int i, const std::string& ident, const std::string& lat,
                                 const std::string& lon) {
        const std::string wp = "/autopilot/route-manager/route/wp[" + std::to_string(i) + "]/";
        peer.Set(wp + "id", ident);
        peer.Set(wp + "latitude-deg", lat);
        peer.Set(wp + "longitude-deg", lon);
    };
    // Four decimals at most: std::to_string writes six, so 21.3218 travels as "21.321800" and
    // reads back as the same double. The exact comparison of routes relies on that.
    const std::vector<SimulatorWaypoint> three = {
        {"PHNL", 21.3218, -157.9236}, {"HNL", 21.3083, -157.9304}, {"PHOG", 20.8986, -156.4305}};
    for (int i = 0; i < 3; ++i)
        setWaypoint(i, three[size_t(i)].ident, std::to_string(three[size_t(i)].latitudeDeg),
                    std::to_string(three[size_t(i)].longitudeDeg));
    peer.Set("/autopilot/route-manager/route/num", "3");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().route == three; }));

    // Waits until the link shows the given route and returns whether it did and after how many
    // seconds. The clock starts after the change was made, and the polling in Eventually makes the
    // time coarse by about 50 ms.
    const auto seenWithin = [&](const std::vector<SimulatorWaypoint>& route) {
        const auto changed = std::chrono::steady_clock::now();
        const bool seen = Eventually([&] { return link.Read().route == route; });
        return std::pair(seen,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count());
    };
    const long updatesBefore = link.Read().updates;
    const auto started = std::chrono::steady_clock::now();
    std::vector<SimulatorWaypoint> moved = three;
    moved[1] = {"CKH", 21.1354, -157.1659};
    setWaypoint(1, "CKH", "21.1354", "-157.1659");
    const auto [movedSeen, movedSeconds] = seenWithin(moved);
    EXPECT_TRUE(movedSeen);
    std::vector<SimulatorWaypoint> four = moved;
    four.push_back({"WP1", 21.5, -157.5});
    setWaypoint(3, "WP1", "21.5", "-157.5");
    // The count is raised after the new waypoint is filled in. The other way round, the link could
    // ask for a waypoint whose name is still empty, which is refused.
    peer.Set("/autopilot/route-manager/route/num", "4");
    const auto [grownSeen, grownSeconds] = seenWithin(four);
    EXPECT_TRUE(grownSeen);
    peer.Set("/autopilot/route-manager/route/num", "0");
    // An empty route, not an absent one: the optional must hold a value for this comparison to be
    // true.
    const auto [clearedSeen, clearedSeconds] = seenWithin({});
    EXPECT_TRUE(clearedSeen);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const FlightGearLink::Status status = link.Read();
    EXPECT_EQ(status.connections, 1) << status.lastError;
    EXPECT_EQ(status.badAnswers, 0);
    // One for the first whole route, then one each for the move, the growth and the clearing.
    // Reading an unchanged route again does not count.
    EXPECT_EQ(status.routeChanges, 4);
    std::fprintf(stderr,
                 "route read beside the samples: %.1f updates a second; changes seen after %.2f s (moved), "
                 "%.2f s (grown), %.2f s (cleared)\n",
                 double(status.updates - updatesBefore) / seconds, movedSeconds, grownSeconds,
                 clearedSeconds);
}

// A waypoint name FlightGear takes and we do not: the samples keep coming in the same session, the
// route stays the last good one and the status says why, until the name is mended.
TEST(FlightGearRoute, ABadWaypointKeepsThePositionAndTheLastGoodRoute) {
    AnsweringPeer peer(0ms);
    const std::vector<SimulatorWaypoint> two = {{"PHNL", 21.3218, -157.9236}, {"PHOG", 20.8986, -156.4305}};
    for (size_t i = 0; i < two.size(); ++i) {
        const std::string wp = "/autopilot/route-manager/route/wp[" + std::to_string(i) + "]/";
        peer.Set(wp + "id", two[i].ident);
        peer.Set(wp + "latitude-deg", std::to_string(two[i].latitudeDeg));
        peer.Set(wp + "longitude-deg", std::to_string(two[i].longitudeDeg));
    }
    peer.Set("/autopilot/route-manager/route/num", "2");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().route == two; }));

    peer.Set("/autopilot/route-manager/route/wp[1]/id", std::string(80, 'X'));
    ASSERT_TRUE(Eventually([&] { return !link.Read().routeProblem.empty(); }));
    // Taken once the bad name has been noticed, so any further update comes from after it.
    const long updates = link.Read().updates;
    // A new position sent while the name is still bad: seeing it arrive proves that the samples
    // are fresh and not merely the last one kept.
    peer.Set("/position/latitude-deg", "21.5");
    ASSERT_TRUE(Eventually([&] { return link.Read().last->latitudeDeg == 21.5; }));
    FlightGearLink::Status status = link.Read();
    EXPECT_GT(status.updates, updates);
    EXPECT_EQ(status.route, two);
    EXPECT_EQ(status.routeProblem,
              "FlightGear's route: waypoint 2's name is 80 characters: kept the last good route");
    EXPECT_EQ(status.connections, 1) << status.lastError;
    EXPECT_EQ(status.badAnswers, 0);

    peer.Set("/autopilot/route-manager/route/wp[1]/id", "PHOG2");
    ASSERT_TRUE(Eventually([&] { return link.Read().route && link.Read().route->back().ident == "PHOG2"; }));
    // A good route clears the problem by itself, without a new session.
    EXPECT_EQ(link.Read().routeProblem, "");
}

// A route longer than the link asks for is cut, and the status says so.
TEST(FlightGearRoute, ALongRouteIsCutAndSaysSo) {
    AnsweringPeer peer(0ms);
    // The whole route is in place before the link starts, so the first route it shows is already
    // the cut one. The longitudes differ from waypoint to waypoint: number 199 lies at -157 +
    // 0.199 = -156.801.
    for (int i = 0; i < 250; ++i) {
        const std::string wp = "/autopilot/route-manager/route/wp[" + std::to_string(i) + "]/";
        peer.Set(wp + "id", "WP" + std::to_string(i));
        peer.Set(wp + "latitude-deg", "21");
        peer.Set(wp + "longitude-deg", std::to_string(-157 + i / 1000.0));
    }
    peer.Set("/autopilot/route-manager/route/num", "250");
    FlightGearLink link({"127.0.0.1", peer.Port()});
    ASSERT_TRUE(Eventually([&] { return link.Read().route.has_value(); })) << link.Read().lastError;
    const FlightGearLink::Status status = link.Read();
    EXPECT_EQ(status.route->size(), 200u);
    // Names count from 0, so the first 200 waypoints end with WP199: the cut drops the end of the
    // route and keeps its start.
    EXPECT_EQ(status.route->back().ident, "WP199");
    EXPECT_EQ(status.routeProblem, "FlightGear's route has 250 waypoints: the first 200 are taken");
}

} // namespace
