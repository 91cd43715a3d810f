// Any bytes as a scenario file: the reader either returns a scenario within its documented bounds or
// throws std::runtime_error with a message naming the file; it never crashes.
#include "scenario/scenario.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Scenario scenario = ParseScenario(text, "fuzz.json");
        if (scenario.frames < 1 || scenario.fps < 1 || (!scenario.start && scenario.plan.empty()))
            std::abort();
        for (const ScenarioClick& click : scenario.clicks)
            if (click.frame < 0 || click.frame >= scenario.frames) std::abort();
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).rfind("fuzz.json: ", 0) != 0) std::abort();
    }
    return 0;
}
