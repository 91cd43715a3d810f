#include "nav/gps_unit.h"

#include "plugin/services.h"

void GpsUnit::UpdateAircraftState() {
    BeginStateQuery(&stateQuery);
    GetAircraftPosition(&stateQuery, &position);
    GetStateFloat(&stateQuery, &statusValue);
    GetRawHeading(&stateQuery, &headingRaw);
    heading = float(HeadingToDegrees(headingRaw));
    GetMagneticVariation(&stateQuery, &magneticVariation);
}
