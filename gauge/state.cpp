// The instrument's process-wide state, defined together in the order it is built when the library is
// loaded. Objects are destroyed in the reverse order when it is unloaded.

#include "base/angles.h"
#include "base/raster.h"
#include "base/services.h"
#include "controls/modes.h"
#include "mapdata/clip.h"
#include "mapdata/polyline_set.h"
#include "nav/gps_unit.h"
#include "nav/markers.h"
#include "plugin/plugin.h"
#include "render/map_layers.h"
#include "render/readouts.h"
#include "render/screen.h"

// Built in this order.
AngleRange MapLongitudeRange(FullTurnArcseconds);

// (The palette, next in this order, is made of constants: base/raster.h.)

double MapRange = MaxMapRange;
double MinMapRange = MapRange / 32; // reads the value just written: 0.15625

int32_t DtkColumnX = LeftColumnEdge + 5;

GpsUnit Gps; // with its FlightPlan
float VorVectorTimer = 5.0f;
float NdbVectorTimer = 0.0f;

AngleRange MarkerLongitudeRange(FullTurnArcseconds);
AngleRange CompassRange(CompassPeriod);

// Each set reads its map data file while it is built.
PolylineSet CoastlineSet("data/world_coast.dat");
RiverPolylineSet RiverSet("data/rivers.dat");
int32_t ReselectStep = CoastlineSet.reselectStep;

// Values that need no computation.
void* ServiceTable[ServiceTableSlots] = {};
int32_t ReferenceNumber = 0;

FontRecord LargeFont = {};
FontRecord TinyFont = {};
FontRecord MicroFont = {};
BitmapRecord BezelBitmap = {};
BitmapRecord AircraftBitmap = {};
BitmapRecord PlanPointerBitmap = {};
BitmapRecord PlanScaleBitmap = {};
BitmapRecord VorPointerBitmap = {};
BitmapRecord VorScaleBitmap = {};
BitmapRecord NdbPointerBitmap = {};
BitmapRecord NdbScaleBitmap = {};

const char* const GaugeName = "VEMI_415";
const char* const GaugeCompany = "VEMI Inc.";
const char* const GaugeAuthor = "Ulmaric";
const char* const GaugeVersion = "1.00, 01/12/03 VEMI";
const char* const GaugeContact = "vemi415@example.org";

uint32_t ModeFlags = 0;
int32_t CoastReselectPending = 1;
int32_t RiverReselectPending = 1;
uint8_t VorOriginPending = 1;
uint8_t NdbOriginPending = 1;
uint8_t FlightPlanLoadPending = 0;

int32_t ScreenCentreX = 109;
int32_t ScreenCentreY = 74;
int32_t MapRadius = 74;
double PixelsPerDegree = 0;
float AirportListTimer = 0;
float NavaidListTimer = 0;
float NearestAirportTimer = 0;
float PlanLegTimer = 0;
char TextBuffer[TextBufferSize] = {};

MapMarker AirportMarkers[AirportMarkerCapacity] = {};
int32_t AirportMarkerCount = 0;
MapMarker NavaidMarkers[NavaidMarkerCapacity] = {};
int32_t NavaidMarkerCount = 0;

double ViewCentreLon = 0;
double ViewCentreLat = 0;
GeoPosition ViewSouthWest = {};
GeoPosition ViewNorthEast = {};
GeoPosition LastQueryPosition = {};
double CoastProgress = 0;
double RiverProgress = 0;

char TraceBuffer[TraceBufferCapacity] = {};
size_t TraceBufferUsed = 0;
int32_t OpenTraceBatches = 0;
WrittenValue LastTraceEndX = {};
WrittenValue LastTraceEndY = {};

uint8_t FlightPlanLoaded = 0;
int32_t ActiveWaypoint = 1;
double LastWaypointDistance = NoWaypointDistance;
int32_t PingSoundHandle = 0;
GeoPosition VorOrigin = {};
GeoPosition NdbOrigin = {};
double VorCourse = 0;
double NdbCourse = 0;
