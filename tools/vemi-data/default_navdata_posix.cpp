#include "default_navdata.h"

std::string DefaultNavdataPath() {
    return VEMI_DATA_NAVDATA;
}
