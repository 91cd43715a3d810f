// Any bytes as a request to the web cockpit: a method and header lines ("Name: value"), a blank line,
// then the body (input without a blank line is all body). The guard every request passes either
// refuses it with a status and a message or accepts only what it promises to (our Host and Origin,
// JSON bodies, nothing compressed); each body reader either returns a request within the documented
// bounds or throws ApiError with a message. Nothing crashes or throws anything else.
#include "cockpit/cockpit_api.h"
#include "cockpit/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void InRange(const std::optional<double>& value, double low, double high) {
    if (value && !(std::isfinite(*value) && *value >= low && *value <= high)) std::abort();
}

template <typename Read> void Check(Read read) {
    try {
        read();
    } catch (const ApiError& error) {
        if (std::string(error.what()).empty()) std::abort();
    }
}

constexpr int Port = 8415;

// The method and headers of the header part; nothing when there is none.
void CheckHeaders(const std::string& head) {
    RequestHead request;
    size_t lineEnd = head.find('\n');
    request.method = head.substr(0, lineEnd);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon),
                                     value == std::string::npos ? "" : line.substr(value));
    }
    const std::optional<RequestRefusal> refusal = CheckRequestHeaders(request, LoopbackHosts(Port));
    if (refusal) {
        if (refusal->status < 400 || refusal->status > 599 || refusal->message.empty()) std::abort();
        return;
    }
    std::string host = request.Header("Host");
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string port = ":" + std::to_string(Port);
    if (host != "127.0.0.1" + port && host != "localhost" + port && host != "[::1]" + port) std::abort();
    if (request.HeaderCount("Content-Encoding") > 0) std::abort();
    std::string type = request.Header("Content-Type");
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (request.method == "POST" && type.rfind("application/json", 0) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    if (blank != std::string::npos) CheckHeaders(input.substr(0, blank));
    const std::string body = blank == std::string::npos ? input : input.substr(blank + 2);
    Check([&] {
        const ClickRequest click = ReadClickRequest(body, 220, 150);
        if (click.x < 0 || click.x >= 220 || click.y < 0 || click.y >= 150) std::abort();
    });
    Check([&] {
        const AircraftRequest aircraft = ReadAircraftRequest(body);
        InRange(aircraft.headingDeg, 0, 360);
        InRange(aircraft.speedKt, 0, 999);
        InRange(aircraft.altitudeFt, -1500, 60000);
    });
    Check([&] {
        const RadiosRequest radios = ReadRadiosRequest(body);
        InRange(radios.navMhz, 0, NavMaxMhz);
        InRange(radios.adfKhz, 0, AdfMaxKhz);
        if (radios.navMhz && *radios.navMhz != 0 && *radios.navMhz < NavMinMhz) std::abort();
    });
    Check([&] {
        const PlanRequest plan = ReadPlanRequest(body);
        if (plan.idents.has_value() == plan.scenario.has_value()) std::abort();
        if (plan.idents && plan.idents->size() > 100) std::abort();
    });
    Check([&] {
        const SimRequest sim = ReadSimRequest(body);
        InRange(sim.timeScale, MinTimeScale, MaxTimeScale);
    });
    return 0;
}
