#include "gmt_source.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

std::string Degrees(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string RegionArgument(const Region& region) {
    return "-R" + Degrees(region.west) + "/" + Degrees(region.east) + "/" + Degrees(region.south) + "/" +
           Degrees(region.north);
}

} // namespace

char ResolutionLetter(Resolution resolution) {
    switch (resolution) {
    case Resolution::Crude:
        return 'c';
    case Resolution::Low:
        return 'l';
    case Resolution::Intermediate:
        return 'i';
    case Resolution::High:
        return 'h';
    case Resolution::Full:
        return 'f';
    }
    return 'l';
}

Region ParseRegion(const std::string& text) {
    double values[4];
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos == end || *pos != '/')
                throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
            ++pos;
        }
        const auto result = std::from_chars(pos, end, values[i]);
        if (result.ec != std::errc() || !std::isfinite(values[i]))
            throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
        pos = result.ptr;
    }
    if (pos != end) throw std::invalid_argument("expected WEST/EAST/SOUTH/NORTH in degrees");
    const Region region{values[0], values[1], values[2], values[3]};
    if (!(region.west >= -180 && region.west < region.east && region.east <= 180))
        throw std::invalid_argument("need -180 <= WEST < EAST <= 180");
    if (!(region.south >= -90 && region.south < region.north && region.north <= 90))
        throw std::invalid_argument("need -90 <= SOUTH < NORTH <= 90");
    return region;
}

std::vector<std::string> CoastArguments(Resolution resolution, const Region& region, int maxLevel,
                                        double minAreaKm2) {
    return {"coast",
            RegionArgument(region),
            std::string("-D") + ResolutionLetter(resolution),
            "-A" + Degrees(minAreaKm2) + "/0/" + std::to_string(maxLevel),
            "-W",
            "-M"};
}

std::vector<std::string> RiverArguments(Resolution resolution, const Region& region,
                                        const std::vector<int>& classes) {
    std::vector<std::string> arguments{"coast", RegionArgument(region),
                                       std::string("-D") + ResolutionLetter(resolution)};
    for (const int riverClass : classes)
        arguments.push_back("-I" + std::to_string(riverClass));
    arguments.push_back("-M");
    return arguments;
}
