// Paired devices: pairing that no one address can block, the sessions kept in the state folder across
// restarts and ended by revocation, a file that cannot be used letting no one in; the names a listener
// answers to on port 80; a gate that throws answered 500.
#include "cockpit/device_store.h"
#include "cockpit/http_server.h"
#include "cockpit/pairing.h"
#include "cockpit/request_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A state folder of the test's own.
class DeviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vemi-devices-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        file_ = folder_ / "vemi415/devices.json";
    }
    void TearDown() override { fs::remove_all(folder_); }
    DeviceStore::Warn Collect() {
        return [this](const std::string& warning) { warnings_.push_back(warning); };
    }
    void Write(const std::string& text, fs::perms mode) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_) << text;
        fs::permissions(file_, mode);
    }

    fs::path folder_, file_;
    std::vector<std::string> warnings_;
};

// A code pairs one device; five wrong codes from one address hold up that address for a minute and
// no other; a hundred wrong codes from all addresses together replace the code, and lock no one out.
TEST_F(DeviceStoreTest, WrongCodesHoldUpOnlyTheirAddressAndTheCeilingReplacesTheCode) {
    DeviceStore devices(file_, Collect());
    std::vector<std::string> announced;
    Pairing pairing(devices, DeviceRole::Viewer, [&](const std::string& code) { announced.push_back(code); });
    const auto start = Pairing::Clock::now();
    const std::string first = pairing.Code();
    EXPECT_EQ(first.size(), 10u);

    for (int i = 0; i < MaxWrongCodesPerMinute; ++i)
        EXPECT_EQ(pairing.Pair("guess" + std::to_string(i), "127.0.0.3", "", start).outcome,
                  Pairing::Outcome::WrongCode);
    EXPECT_EQ(pairing.Pair(first, "127.0.0.3", "", start).outcome, Pairing::Outcome::TooManyTries);
    // Another address pairs with the code at once; the code is used then, and the next one announced.
    const Pairing::Attempt paired = pairing.Pair(first, "127.0.0.2", "", start);
    ASSERT_EQ(paired.outcome, Pairing::Outcome::Paired);
    EXPECT_EQ(paired.session.size(), 64u);
    EXPECT_EQ(pairing.SessionRole(paired.session), DeviceRole::Viewer);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(pairing.Code(), announced[0]);
    EXPECT_EQ(pairing.Pair(first, "127.0.0.2", "", start).outcome, Pairing::Outcome::WrongCode);
    // The held-up address may try again after the minute.
    EXPECT_EQ(pairing.Pair(announced[0], "127.0.0.3", "", start + std::chrono::seconds(61)).outcome,
              Pairing::Outcome::Paired);

    // Many addresses, a few guesses each: the ceiling replaces the code; a new address still pairs.
    const std::string before = pairing.Code();
    const size_t announcedBefore = announced.size();
    for (int i = 0; i < MaxWrongCodesAtAll; ++i)
        EXPECT_EQ(pairing.Pair("guess", "10.0.0." + std::to_string(i), "", start).outcome,
                  Pairing::Outcome::WrongCode);
    EXPECT_EQ(announced.size(), announcedBefore + 1);
    EXPECT_NE(pairing.Code(), before);
    EXPECT_EQ(pairing.Pair(before, "10.1.0.1", "", start).outcome, Pairing::Outcome::WrongCode);
    EXPECT_EQ(pairing.Pair(pairing.Code(), "10.1.0.2", "", start).outcome, Pairing::Outcome::Paired);
    EXPECT_FALSE(pairing.SessionRole(""));
    // A token one character off is no session (the first changed, whatever it was).
    std::string forged = paired.session;
    forged[0] = forged[0] == '0' ? '1' : '0';
    EXPECT_FALSE(pairing.SessionRole(forged));
    EXPECT_TRUE(warnings_.empty());
}

// A pairing is in the file (its token only as a hash, mode 0600), so a server started again knows
// it; a revocation from another program ends it at the next request; it ends by itself after 30 days.
TEST_F(DeviceStoreTest, PairingsLastAcrossRestartsUntilRevokedOrOld) {
    const int64_t now = 1'800'000'000;
    const std::string token(64, 'a'), other(64, 'b');
    PairedDevice added;
    {
        DeviceStore first(file_, Collect());
        added = first.Add(token, "Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Safari/604.1",
                          DeviceRole::Pilot, now);
        first.Add(other, "", DeviceRole::Viewer, now);
    }
    struct stat status {};
    ASSERT_EQ(stat(file_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream in(file_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(token), std::string::npos);

    DeviceStore restarted(file_, Collect());
    EXPECT_EQ(restarted.Find(token, now + 10), DeviceRole::Pilot);
    EXPECT_EQ(restarted.Find(other, now + 10), DeviceRole::Viewer);
    const std::vector<PairedDevice> listed = ReadDevices(file_);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, added.id);
    EXPECT_EQ(listed[0].name, "Safari on iPad");

    ChangeDevices(file_, [&](std::vector<PairedDevice>& devices) {
        std::erase_if(devices, [&](const PairedDevice& device) { return device.id == added.id; });
    });
    EXPECT_FALSE(restarted.Find(token, now + 20));
    EXPECT_EQ(restarted.Find(other, now + PairingLifetimeSeconds - 1), DeviceRole::Viewer);
    EXPECT_FALSE(restarted.Find(other, now + PairingLifetimeSeconds));
    EXPECT_TRUE(warnings_.empty());
}

// A broken file is kept aside and the server starts afresh; a file open to others is not used nor
// changed; either way no old session gets in, and the command line's reader says why.
TEST_F(DeviceStoreTest, AFileThatCannotBeUsedLetsNoOneIn) {
    const std::string token(64, 'c');
    const std::string hash = Sha256Hex(token);
    const std::string entry =
        R"({"devices": [{"id": "0123abcd", "token_sha256": ")" + hash +
        R"(", "name": "x", "role": "pilot", "paired": 1800000000, "last_seen": 1800000000}]})";
    struct Case {
        std::string text;
        fs::perms mode;
        const char* reason;
        bool keptAside;
    };
    const Case cases[] = {
        {"{\"devices\": [", fs::perms(0600), "not a device list", true},
        {std::regex_replace(entry, std::regex("0123abcd"), "../x"), fs::perms(0600), "devices[0].id", true},
        {entry, fs::perms(0644), "others may read or change it", false},
    };
    for (const Case& test : cases) {
        fs::remove_all(folder_);
        Write(test.text, test.mode);
        try {
            ReadDevices(file_);
            ADD_FAILURE() << test.reason;
        } catch (const DeviceStoreError& error) {
            EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
        }
        warnings_.clear();
        DeviceStore store(file_, Collect());
        ASSERT_EQ(warnings_.size(), 1u) << test.reason;
        EXPECT_NE(warnings_[0].find(test.reason), std::string::npos) << warnings_[0];
        EXPECT_FALSE(store.Find(token, 1'800'000'001)) << test.reason;
        EXPECT_EQ(fs::exists(file_.string() + ".broken"), test.keptAside) << test.reason;
        // Pairing still works, kept in a fresh file or (not ours) until the server stops.
        store.Add(std::string(64, 'd'), "", DeviceRole::Viewer, 1'800'000'001);
        EXPECT_EQ(store.Find(std::string(64, 'd'), 1'800'000'002), DeviceRole::Viewer) << test.reason;
        // Seen again minutes later: nothing more to warn of, with or without a file.
        EXPECT_EQ(store.Find(std::string(64, 'd'), 1'800'000'302), DeviceRole::Viewer) << test.reason;
        EXPECT_EQ(warnings_.size(), 1u) << test.reason << ": " << warnings_.back();
        if (!test.keptAside) {
            EXPECT_EQ(fs::status(file_).permissions(), test.mode);
        }
    }
    // A symbolic link to a good file elsewhere is not followed.
    fs::remove_all(folder_);
    Write(entry, fs::perms(0600));
    fs::rename(file_, folder_ / "elsewhere.json");
    fs::create_symlink(folder_ / "elsewhere.json", file_);
    EXPECT_THROW(ReadDevices(file_), DeviceStoreError);
    EXPECT_FALSE(DeviceStore(file_, Collect()).Find(token, 1'800'000'001));
    // A running server's file broken by hand: no one is paired until it is mended.
    fs::remove_all(folder_);
    Write(entry, fs::perms(0600));
    DeviceStore store(file_, Collect());
    EXPECT_EQ(store.Find(token, 1'800'000'001), DeviceRole::Pilot);
    Write("not json", fs::perms(0600));
    EXPECT_FALSE(store.Find(token, 1'800'000'002));
}

// Browsers leave the default port out of Host and Origin: on port 80 both forms are ours.
TEST(RequestGuard, OnPort80AHostWithoutAPortIsOurs) {
    struct Case {
        int port;
        const char* host;
        const char* origin;
        int status; // 0: passes
    };
    const Case cases[] = {
        {80, "127.0.0.1", "http://127.0.0.1", 0},
        {80, "localhost:80", "", 0},
        {80, "127.0.0.1:8080", "", 421},
        {8415, "127.0.0.1", "", 421},
        {8415, "127.0.0.1:8415", "http://127.0.0.1", 403},
    };
    for (const Case& test : cases) {
        RequestHead head{"GET", {{"Host", test.host}}};
        if (test.origin[0] != '\0') head.headers.emplace_back("Origin", test.origin);
        const auto refusal = CheckRequestHeaders(head, LoopbackHosts(test.port));
        EXPECT_EQ(refusal ? refusal->status : 0, test.status) << test.port << " " << test.host;
    }
}

// An exception in the gate is the request's 500; the server goes on serving.
TEST(HttpServerFaults, AGateThatThrowsIsAnsweredWith500) {
    HttpServer server([](const HttpRequest&, Reply reply) { reply(TextAnswer(200, "ok", "text/plain")); },
                      [](HttpRequest& request) -> std::optional<HttpAnswer> {
                          if (request.path == "/throw") throw std::runtime_error("the gate broke");
                          return std::nullopt;
                      });
    const int port = server.Listen("127.0.0.1", 0);
    server.Start(1);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    for (int i = 0; i < 2; ++i) {
        auto thrown = client.Get("/throw");
        ASSERT_TRUE(thrown);
        EXPECT_EQ(thrown->status, 500);
        EXPECT_NE(thrown->body.find("the gate broke"), std::string::npos);
        auto fine = client.Get("/");
        ASSERT_TRUE(fine);
        EXPECT_EQ(fine->status, 200);
    }
    server.Stop();
}

// A connection to address:port that has sent the start of a request (so the server waits for the
// rest for RequestSeconds rather than closing it as idle); -1 when it cannot connect.
int HeldConnection(const char* address, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    const char start[] = "GET / HTTP/1.1\r\n";
    if (connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        send(socket, start, sizeof start - 1, MSG_NOSIGNAL) <= 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// Devices holding every connection they may have get 503 for one more, and leave loopback's to the
// pilot.
TEST(HttpServerCaps, DevicesCannotTakeThePilotsConnections) {
    HttpServer server([](const HttpRequest&, Reply reply) { reply(TextAnswer(200, "ok", "text/plain")); },
                      [](HttpRequest&) -> std::optional<HttpAnswer> { return std::nullopt; });
    const int port = server.Listen("127.0.0.1", 0);
    server.Listen("127.0.0.2", port);
    server.Start(1);
    std::vector<int> held;
    for (size_t i = 0; i < server.DeviceConnectionCap(); ++i)
        held.push_back(HeldConnection("127.0.0.2", port));
    EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0);
    const int extra = HeldConnection("127.0.0.2", port);
    pollfd watched{extra, POLLIN, 0};
    char answer[64] = "";
    if (poll(&watched, 1, 10000) == 1) recv(extra, answer, sizeof answer - 1, 0);
    EXPECT_EQ(std::string(answer).substr(0, 12), "HTTP/1.1 503") << answer;
    httplib::Client pilot("127.0.0.1", port);
    pilot.set_read_timeout(10, 0);
    auto fine = pilot.Get("/");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    for (const int socket : held)
        close(socket);
    close(extra);
    server.Stop();
}

} // namespace
