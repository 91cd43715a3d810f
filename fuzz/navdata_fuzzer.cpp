// Any bytes as the bench's navdata extract or as X-Plane apt.dat/nav.dat: each reader either returns
// records it has checked or throws std::runtime_error with a message naming the file; it never crashes.
// What the X-Plane readers give is written as an extract and read back: the same records, names and
// idents exactly, numbers to the precision the extract prints them with.
#include "navdata.h"
#include "text_fields.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

// In memory where the system offers it: writing to a disk's page cache costs most of an execution.
const std::string InputPath = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                              "/vemi-bench-navdata-fuzz-" + std::to_string(::getpid());
const std::string ExtractPath = InputPath + "-extract.txt";

// Records on the globe, with an ident, and idents and names without a control character.
void Check(const std::vector<NavRecord>& records) {
    for (const NavRecord& r : records)
        if (!(r.latitudeDeg >= -90 && r.latitudeDeg <= 90 && r.longitudeDeg >= -180 &&
              r.longitudeDeg <= 180) ||
            r.ident.empty() || HasControlCharacter(r.ident) || HasControlCharacter(r.name))
            std::abort();
}

// Within half a unit of the last printed decimal (and the rounding of a very large value).
bool Near(double read, double written, double halfUnit) {
    return std::fabs(read - written) <= halfUnit * (1 + 1e-9) + std::fabs(written) * 1e-15;
}

void CheckRoundTrip(const std::vector<NavRecord>& records) {
    // The text WriteNavExtract writes, without its flush to disk (which would slow fuzzing down 40 times).
    const std::string text = FormatNavExtract({"round trip"}, records);
    std::FILE* file = std::fopen(ExtractPath.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    const std::vector<NavRecord> read = ReadNavExtract(ExtractPath);
    if (read.size() != records.size()) std::abort();
    for (size_t i = 0; i < read.size(); ++i) {
        const NavRecord& a = read[i];
        const NavRecord& b = records[i];
        if (a.kind != b.kind || a.ident != b.ident || a.name != b.name) std::abort();
        if (!Near(a.latitudeDeg, b.latitudeDeg, 5e-7) || !Near(a.longitudeDeg, b.longitudeDeg, 5e-7) ||
            !Near(a.elevationFt, b.elevationFt, 0.5) ||
            !Near(a.frequency, b.frequency, b.kind == NavKind::Vor ? 0.005 : 0.5) ||
            !Near(a.rangeNm, b.rangeNm, 0.5) || !Near(a.variationDeg, b.variationDeg, 0.05))
            std::abort();
    }
}

bool NamesInput(const std::runtime_error& error) {
    return std::string(error.what()).rfind(InputPath, 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit([] {
        std::remove(InputPath.c_str());
        std::remove(ExtractPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        Check(ReadNavExtract(InputPath));
    } catch (const std::runtime_error& error) {
        if (!NamesInput(error)) std::abort();
    }
    for (auto reader : {&ReadXPlaneAirports, &ReadXPlaneNavaids}) {
        XPlaneImport import;
        try {
            import = reader(InputPath);
        } catch (const std::runtime_error& error) {
            if (!NamesInput(error)) std::abort();
            continue;
        }
        Check(import.records);
        if (import.warnings.size() > MaxShownWarnings || import.skipped < import.warnings.size())
            std::abort();
        for (const std::string& warning : import.warnings)
            if (warning.rfind(InputPath + ":", 0) != 0) std::abort();
        CheckRoundTrip(import.records);
    }
    return 0;
}
