// The Windows build has no GMT: the map files are made on Linux and shipped in the package's data\\.
#include "gmt_source.h"

#include <stdexcept>

std::vector<Polyline> RunGmt(const std::vector<std::string>&) {
    throw std::runtime_error("the map files are made from GSHHG through GMT, which runs on Linux: make them "
                             "there with vemi-data coast and rivers (the package ships them in data\\), or "
                             "give a GMT table with --from");
}

std::string GmtVersion() {
    return "";
}
