// Any bytes as the bench's navdata extract or as X-Plane apt.dat/nav.dat: each reader either returns
// records it has checked or throws std::runtime_error with a message naming the file; it never crashes.
#include "navdata.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

const std::string InputPath = "/tmp/vemi-bench-navdata-fuzz-" + std::to_string(::getpid());

void Check(const std::vector<NavRecord>& records) {
    for (const NavRecord& r : records)
        if (!(r.latitudeDeg >= -90 && r.latitudeDeg <= 90 && r.longitudeDeg >= -180 &&
              r.longitudeDeg <= 180) ||
            r.ident.empty())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit([] { std::remove(InputPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (auto reader : {&ReadNavExtract, &ReadXPlaneAirports, &ReadXPlaneNavaids}) {
        try {
            Check(reader(InputPath));
        } catch (const std::runtime_error& error) {
            if (std::string(error.what()).rfind(InputPath, 0) != 0)
                std::abort(); // the message names the file
        }
    }
    return 0;
}
