// Any bytes as the body of each of the web cockpit's requests: each reader either returns a request
// within the documented bounds or throws ApiError with a message; it never crashes and never throws
// anything else.
#include "cockpit/cockpit_api.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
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
