// Flies one scripted run through the recording host and prints one line per step: a hash of the
// surface's pixels (stride padding included) and a hash of the service calls the step made. The run
// moves the aircraft, turns it, clicks every bezel zone through all six ranges, switches the power
// and the data request off and on, and resets. Two builds of the instrument that compute alike print
// the same text, so the 32-bit Windows build compares its output under Wine with the native one;
// the instrument's own trace lines on standard output are part of that text.
//
//   vemi415_frame_hashes [--calls] [LIBRARY]
//
// --calls prints every call after its step's line, to find where two runs part. The run writes its
// flight plan into "saved simulations" under the current directory and reads data/ there.
#include "recording_host.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t Frames = 90;

// FNV-1a, 64 bits.
struct Hash {
    uint64_t value = 0xcbf29ce484222325u;
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3u;
    }
};

uint64_t PixelHash(const TestSurface& surface) {
    Hash hash;
    for (uint32_t pixel : surface.pixels) {
        const uint8_t bytes[] = {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16),
                                 uint8_t(pixel >> 24)};
        hash.Add(bytes, sizeof bytes);
    }
    return hash.value;
}

uint64_t CallHash(const std::vector<std::string>& calls) {
    Hash hash;
    for (const std::string& call : calls)
        hash.Add(call.c_str(), call.size() + 1);
    return hash.value;
}

// Degrees to the host's arc-seconds; longitudes in the host's 0..1296000 form unless signed.
double Arcseconds(double degrees) {
    return degrees * 3600;
}
double HostLongitude(double degrees) {
    return degrees < 0 ? 1296000 + degrees * 3600 : degrees * 3600;
}

// A flight plan from the London area across the Channel, as the host saves it.
void WriteFlightPlan() {
    std::filesystem::create_directory("saved simulations");
    std::ofstream file("saved simulations/vemi_fpl.sit", std::ios::binary);
    file << "[situation]\n"
            "<wpnt>\nsarw\n<llps>\n185310.0,1294339.0,83.0\n<name>\nLONDON HEATHROW\n<dbky>\nEGLL\n<endo>\n"
            "<wpnt>\nsnav\n<llps>\n184792.0,126.0,0.0\n<name>\nBIGGIN\n<endo>\n"
            "<wpnt>\nwywy\n<llps>\n184185.0,4895.0,0.0\n<name>\nDOVER\n<endo>\n"
            "<wpnt>\nusrw\n<llps>\n182000.0,7200.0,1500.0\n<name>\nMID CHANNEL\n<endo>\n"
            "<wpnt>\nsarw\n<llps>\n181853.0,5859.0,36.0\n<name>\nLE TOUQUET\n<dbky>\nLFAT\n<endo>\n";
}

void SetUpWorld(HostAnswers& answers) {
    answers.statusValue = 120;
    answers.magneticVariation = 2.0f;
    answers.airports = {
        MakeAirport("EGLL", "LHR", Arcseconds(51.4775), HostLongitude(-0.4614)),
        MakeAirport("EGKK", "LGW", Arcseconds(51.1481), Arcseconds(-0.1903)), // signed longitude
        MakeAirport("EGMD", "LYX", Arcseconds(50.9561), HostLongitude(0.9392)),
        MakeAirport("LFAT", "LTQ", Arcseconds(50.5147), HostLongitude(1.6275)),
        MakeAirport("KZXX", "ZXX", Arcseconds(51.0), HostLongitude(1.2)),
    };
    answers.navaids = {
        MakeNavaid("BIG", NavaidTypeVor, Arcseconds(51.3308), HostLongitude(0.0350), 115.1f),
        MakeNavaid("DVR", NavaidTypeVor, Arcseconds(51.1625), HostLongitude(1.3597), 114.95f),
        MakeNavaid("BNN", NavaidTypeVor, Arcseconds(51.7261), HostLongitude(-0.5500), 113.75f),
        MakeNavaid("LYD", NavaidTypeNdb, Arcseconds(50.9917), HostLongitude(0.8783), 398.5f),
        MakeNavaid("WOD", NavaidTypeNdb, Arcseconds(51.4528), HostLongitude(-0.8786), 352.0f),
    };
    answers.vorStation = answers.navaids[1];
    answers.ndbStation = answers.navaids[3];
    answers.nearestAirport = answers.airports[1];
}

// What the pilot and the host do before the frame of a step.
void Act(int32_t frame, RecordingHost& host, Gauge& gauge) {
    struct Click {
        int32_t frame, x, y;
    };
    // Bezel zones: left x 10: coastlines y 10, M page 50, plan 70, nearest airport 100, power 120;
    // right x 200: zoom out y 10, zoom in 30, radio pointers 50, airports 70, VORs 100, NDBs 130.
    static const Click script[] = {
        {1, 10, 10},    {2, 10, 100},   {3, 10, 70},    {5, 200, 30},   {6, 10, 10},    {7, 200, 70},
        {8, 200, 100},  {9, 200, 130},  {10, 200, 50},  {14, 10, 70},   {18, 200, 30},  {20, 200, 70},
        {22, 200, 100}, {24, 200, 130}, {28, 200, 30},  {30, 200, 100}, {32, 200, 130}, {36, 10, 50},
        {38, 10, 50},   {40, 200, 30},  {44, 200, 100}, {48, 200, 130}, {52, 200, 30},  {56, 10, 120},
        {58, 10, 120},  {62, 200, 10},  {64, 200, 10},  {66, 200, 10},  {68, 200, 10},  {70, 200, 10},
        {72, 200, 10},  {74, 200, 100}, {74, 200, 130}, {74, 200, 70},  {74, 200, 50},  {76, 10, 70},
        {78, 30, 50},   {78, 100, 70},  {78, 185, 30},  {84, 10, 10},   {85, 10, 10},   {86, 10, 100},
    };
    for (const Click& click : script)
        if (click.frame == frame) gauge.Click(click.x, click.y);

    if (frame == 40) host.answers.nearestAirport = host.answers.airports[3];
    if (frame == 50) host.answers.soundActive = 1;
    if (frame == 54) host.answers.soundActive = 0;
    if (frame == 60) gauge.Reset();
    if (frame == 80) host.answers.requestValue = 0.0;
    if (frame == 82) host.answers.requestValue = 28.0;

    // The aircraft flies south-east across the Channel, turning, at a varying frame time.
    host.answers.position = {Arcseconds(51.47 - frame * 0.011), HostLongitude(-0.45 + frame * 0.033), 2500};
    host.answers.headingDegrees = std::fmod(274 + frame * 23.7, 360.0);
    host.answers.statusValue = 120 + float(frame) * 0.37f;
    host.answers.elapsedTime = 0.25 + (frame % 7) * 0.5;
}

void PrintStep(const char* step, const TestSurface& surface, const RecordingHost& host, bool printCalls) {
    const std::vector<std::string> calls = host.Calls();
    std::printf("%s pixels %016" PRIx64 " calls %016" PRIx64 " (%zu)\n", step, PixelHash(surface),
                CallHash(calls), calls.size());
    if (printCalls)
        for (const std::string& call : calls)
            std::printf("  %s\n", call.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    bool printCalls = false;
    const char* libraryPath = VEMI415_LIBRARY;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0)
            printCalls = true;
        else
            libraryPath = argv[i];
    }
    try {
        WriteFlightPlan();
        RecordingHost host;
        SetUpWorld(host.answers);
        Gauge gauge(host, libraryPath);
        gauge.StartPowered();
        PrintStep("start", gauge.surface, host, printCalls);
        for (int32_t frame = 0; frame < Frames; ++frame) {
            host.ClearCalls();
            Act(frame, host, gauge);
            gauge.Draw();
            const std::string step = "frame " + std::to_string(frame);
            PrintStep(step.c_str(), gauge.surface, host, printCalls);
        }
        host.ClearCalls();
        gauge.Destroy();
        gauge.Kill();
        PrintStep("end", gauge.surface, host, printCalls);
        for (const std::string& fault : host.Faults())
            std::printf("host fault: %s\n", fault.c_str());
        return host.Faults().empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
