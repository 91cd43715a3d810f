// Loads the instrument, runs one lifecycle through the recording host and shows what happened: the
// calls of start-up and of one frame with most layers on, and that frame itself as frame.ppm. The
// instrument's clip trace has standard output; everything the demo says goes to standard error. Text and
// bitmaps are the host's to draw, so the picture holds only what the instrument paints itself.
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
        // Over the Thames estuary, heading west, with a VOR and an NDB tuned and a few airports around.
        const double arcsec = 3600;
        host.answers.position = {51.47 * arcsec, 1296000 - 0.45 * arcsec, 80};
        host.answers.headingDegrees = 274;
        host.answers.statusValue = 120;
        host.answers.magneticVariation = 1.5f;
        host.answers.elapsedTime = 2;
        host.answers.vorStation = MakeNavaid("BIG", NavaidTypeVor, 51.33 * arcsec, 0.03 * arcsec, 115.1f);
        host.answers.ndbStation = MakeNavaid("LCY", NavaidTypeNdb, 51.50 * arcsec, 0.05 * arcsec, 322.0f);
        host.answers.navaids = {*host.answers.vorStation, *host.answers.ndbStation};
        host.answers.airports = {MakeAirport("EGLC", "", 51.505 * arcsec, 0.055 * arcsec),
                                 MakeAirport("EGKB", "", 51.331 * arcsec, 0.032 * arcsec),
                                 MakeAirport("EGMC", "", 51.571 * arcsec, 0.696 * arcsec)};
        host.answers.nearestAirport = host.answers.airports[0];
        gauge.StartPowered();
        std::fprintf(stderr, "SDK version %d, reference number %d\n", gauge.SdkVersion(),
                     gauge.ReferenceNumber());
        std::fprintf(stderr, "gauge %s, %s, version %s\n", gauge.Info().name, gauge.Info().company,
                     gauge.Info().version);
        for (const std::string& call : host.Calls())
            std::fprintf(stderr, "  init: %s\n", call.c_str());

        // Zoom in twice, then airports with labels, VOR and NDB symbols, the nearest airport and the
        // radio pointers with the VOR's DIS/DTK page, then coastlines and rivers.
        const ZonePoint keys[] = {ZoomInKey, ZoomInKey,         AirportsKey,      AirportsKey, VorsKey,
                                  NdbsKey,   NearestAirportKey, RadioPointersKey, VorsKey,     VorsKey,
                                  VorsKey,   CoastlinesKey,     CoastlinesKey};
        for (const ZonePoint& key : keys)
            gauge.Click(key);
        for (int frame = 0; frame < 32; ++frame)
            gauge.Draw(); // the lists refresh after 5 units; a map selection run takes 30 frames
        host.ClearCalls();
        gauge.Draw();
        for (const std::string& call : host.Calls())
            std::fprintf(stderr, "  frame: %s\n", call.c_str());
        WritePpm(gauge.surface, "frame.ppm");
        std::fprintf(stderr, "frame written to frame.ppm (%dx%d)\n", TestSurface::Width, TestSurface::Height);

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
