// Any bytes as a batch of FlightGear's property server answers, one per line: the reader either gives
// a sample within the documented ranges or refuses with a reason; it never crashes.
#include "flightgear_link.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void InRange(double value, double low, double high) {
    if (!std::isfinite(value) || value < low || value > high) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> answers;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        answers.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    std::string error;
    const std::optional<SimulatorSample> sample = ParseFlightGearAnswers(answers, error);
    if (!sample) {
        if (error.empty()) std::abort();
        return 0;
    }
    InRange(sample->latitudeDeg, -90, 90);
    InRange(sample->longitudeDeg, -180, 180);
    InRange(sample->headingDeg, 0, 360);
    InRange(sample->groundSpeedKt, 0, 5000);
    InRange(sample->magneticVariationDeg, -180, 180);
    InRange(sample->navMhz, 0, 200);
    InRange(sample->adfKhz, 0, 2000);
    return 0;
}
