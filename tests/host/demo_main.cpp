// Loads the instrument, runs one lifecycle through the recording host and shows what happened:
// every service call of the first powered frame, and the frame itself as frame.ppm. Text and bitmaps
// are the host's to draw, so the picture holds only what the instrument paints itself.
#include "recording_host.h"

#include <cstdio>
#include <exception>
#include <fstream>

namespace {

void WritePpm(const TestSurface& surface, const char* path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << TestSurface::Width << " " << TestSurface::Height << "\n255\n";
    for (int32_t y = 0; y < TestSurface::Height; ++y) {
        for (int32_t x = 0; x < TestSurface::Width; ++x) {
            const uint32_t pixel = surface.At(x, y);
            const char rgb[] = {char(pixel >> 16), char(pixel >> 8), char(pixel)};
            file.write(rgb, sizeof rgb);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* libraryPath = argc > 1 ? argv[1] : VEMI415_LIBRARY;
    try {
        RecordingHost host;
        Gauge gauge(host, libraryPath);
        host.answers.position = {51.47 * 3600, 1296000 - 0.45 * 3600, 80};
        host.answers.headingDegrees = 274;
        host.answers.statusValue = 120;
        gauge.StartPowered();
        std::printf("SDK version %d, reference number %d\n", gauge.SdkVersion(), gauge.ReferenceNumber());
        std::printf("gauge %s, %s, version %s\n", gauge.Info().name, gauge.Info().company,
                    gauge.Info().version);
        for (const std::string& call : host.Calls())
            std::printf("  init: %s\n", call.c_str());

        gauge.Click(200, 30); // zoom in once
        gauge.Click(10, 50);  // M page
        host.ClearCalls();
        gauge.Draw();
        for (const std::string& call : host.Calls())
            std::printf("  frame: %s\n", call.c_str());
        WritePpm(gauge.surface, "frame.ppm");
        std::printf("frame written to frame.ppm (%dx%d)\n", TestSurface::Width, TestSurface::Height);

        gauge.Destroy();
        gauge.Kill();
        for (const std::string& fault : host.Faults())
            std::fprintf(stderr, "host fault: %s\n", fault.c_str());
        return host.Faults().empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
