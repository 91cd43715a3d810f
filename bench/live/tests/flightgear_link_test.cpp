// The FlightGear link: its reading of the property server's answers (a table, garbage included), the
// --follow option, and a link whose peer misbehaves: nothing listening, answers that are garbage, a
// peer that closes mid-batch. The link against a real FlightGear is flightgear_live_test.cpp.
#include "flightgear_link.h"
#include "tests/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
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
    EXPECT_DOUBLE_EQ(wrapped->headingDeg, 270.0);
    EXPECT_DOUBLE_EQ(ParseFlightGearAnswers(With(1, "202.0776"), error)->longitudeDeg, -157.9224);
}

TEST(FlightGearAnswers, GarbageAndValuesOutOfRangeAreRefused) {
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
        {With(7, "\x01\xff"), "selected-khz"},
        {{"21.3", "-157.9"}, "expected 8 answers, got 2"},
    };
    for (const auto& test : cases) {
        std::string error;
        EXPECT_FALSE(ParseFlightGearAnswers(test.answers, error));
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
}

TEST(FollowOption, NamesFlightGearAndAPort) {
    EXPECT_EQ(ParseFollowTarget("flightgear"), DefaultFlightGearPort);
    EXPECT_EQ(ParseFollowTarget("flightgear:5500"), 5500);
    for (const char* bad : {"", "xplane", "flightgear:", "flightgear:0", "flightgear:70000", "flightgear:55a",
                            "flightgear5401", "FlightGear"})
        EXPECT_THROW(ParseFollowTarget(bad), std::invalid_argument) << bad;
}

// A loopback peer on a free port that answers each connection with `answer`, then closes it.
class MisbehavingPeer {
public:
    explicit MisbehavingPeer(std::string answer) : answer_(std::move(answer)) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd watched{listener_, POLLIN, 0};
                if (poll(&watched, 1, 50) <= 0) continue;
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) continue;
                ++connections_;
                std::this_thread::sleep_for(20ms); // the link's request arrives
                send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                close(connection);
            }
        });
    }
    ~MisbehavingPeer() {
        stopping_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }

private:
    std::string answer_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0;
    std::thread thread_;
};

// A loopback peer that answers every batch of "get" lines well, but only `delay` after it arrived, as
// a simulator drawing a few frames a second does.
class SlowPeer {
public:
    explicit SlowPeer(std::chrono::milliseconds delay) : delay_(delay) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            pollfd watched{listener_, POLLIN, 0};
            while (!stopping_ && poll(&watched, 1, 50) <= 0) {
            }
            if (stopping_) return;
            const int connection = accept(listener_, nullptr, nullptr);
            std::string answer;
            for (std::string_view line : GoodAnswers)
                answer += std::string(line) + "\r\n";
            std::vector<std::chrono::steady_clock::time_point> due; // one per batch asked for
            int gets = 0;
            while (!stopping_) {
                pollfd readable{connection, POLLIN, 0};
                if (poll(&readable, 1, 5) > 0) {
                    char buffer[4096];
                    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    for (std::string_view text(buffer, size_t(got)); !text.empty(); text.remove_prefix(1))
                        if (text.starts_with("get ") && ++gets % GoodAnswers.size() == 0)
                            due.push_back(std::chrono::steady_clock::now() + delay_);
                }
                while (!due.empty() && due.front() <= std::chrono::steady_clock::now()) {
                    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                    due.erase(due.begin());
                }
            }
            close(connection);
        });
    }
    ~SlowPeer() {
        stopping_ = true;
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }

private:
    std::chrono::milliseconds delay_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

template <typename Condition> bool Eventually(Condition condition) {
    for (int i = 0; i < 100; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(FlightGearLinkFailures, NothingListeningIsRetriedWithoutASample) {
    int port;
    {
        MisbehavingPeer closed("");
        port = closed.Port();
    } // the port is free again: nothing listens there
    FlightGearLink link(port);
    std::this_thread::sleep_for(300ms);
    const FlightGearLink::Status status = link.Read();
    EXPECT_FALSE(status.connected);
    EXPECT_FALSE(status.last);
    EXPECT_EQ(status.connections, 0);
    EXPECT_NE(status.lastError.find("no simulator at 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << status.lastError;
}

TEST(FlightGearLinkFailures, GarbageIsCountedAndIgnoredAndTheLinkReconnects) {
    MisbehavingPeer peer("lorem\r\nipsum\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    FlightGearLink link(peer.Port());
    ASSERT_TRUE(Eventually([&] { return link.Read().connections >= 2; }));
    const FlightGearLink::Status status = link.Read();
    EXPECT_GE(status.badAnswers, 1);
    EXPECT_EQ(status.updates, 0);
    EXPECT_FALSE(status.last);
}

TEST(FlightGearLinkFailures, AnEndlessLineOrAPeerClosingMidBatchEndsTheSession) {
    for (const std::string& answer : {std::string(100000, '7'), std::string("21.3\r\n-157.9\r\n")}) {
        MisbehavingPeer peer(answer);
        FlightGearLink link(peer.Port());
        ASSERT_TRUE(Eventually([&] { return link.Read().connections >= 2; }));
        const FlightGearLink::Status status = link.Read();
        EXPECT_EQ(status.updates, 0);
        EXPECT_FALSE(status.lastError.empty());
    }
}

// Answers a quarter of a second late (a simulator at eight frames a second takes that long): the
// link still takes about ten samples a second, not the four that one batch at a time would give.
TEST(FlightGearLinkFailures, LateAnswersStillGiveTenSamplesASecond) {
    SlowPeer peer(250ms);
    FlightGearLink link(peer.Port());
    ASSERT_TRUE(Eventually([&] { return link.Read().updates >= 1; }));
    const long before = link.Read().updates;
    std::this_thread::sleep_for(2s);
    const FlightGearLink::Status status = link.Read();
    EXPECT_GE(status.updates - before, 15);
    EXPECT_EQ(status.badAnswers, 0);
    EXPECT_EQ(status.connections, 1) << status.lastError;
    EXPECT_GE(status.lastAnswerMs, 250);
}

} // namespace
