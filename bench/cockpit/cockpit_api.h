// The web cockpit's requests: each JSON body read and checked into a record before anything changes.
// A body that is not a JSON object, has an unknown field, a value of the wrong type or out of range
// gets an ApiError with a message naming the field; the server answers it with 400 and changes
// nothing. Reading a request touches no server state, so it can run on any thread (and be fuzzed).
#pragma once

#include "run/flight_mode.h"

#include "json/json_fields.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using ApiError = JsonInputError;

// Largest request body accepted (bytes); a longer one gets 413.
constexpr size_t MaxRequestBody = 16 * 1024;

// Receivers' ranges; 0 switches a receiver off.
constexpr double NavMinMhz = 108.0, NavMaxMhz = 117.95;
constexpr double AdfMinKhz = 190.0, AdfMaxKhz = 1750.0;
// Time scale: simulated seconds per wall-clock second.
constexpr double MinTimeScale = 0.1, MaxTimeScale = 16.0;

// POST /api/click: {"x", "y"} in instrument pixels (0 <= x < width, 0 <= y < height) or {"zone": name}.
struct ClickRequest {
    int32_t x = 0, y = 0;
    std::string zone; // when given by name
};
ClickRequest ReadClickRequest(const std::string& body, int32_t width, int32_t height);

// POST /api/aircraft: any of "heading_deg" (0..360), "speed_kt" (0..999), "altitude_ft"
// (-1500..60000), "mode" ("heading", "plan" or "placed"), "airport" (an ident: the aircraft is put
// there; resolved by the server). At least one field.
struct AircraftRequest {
    std::optional<double> headingDeg, speedKt, altitudeFt;
    std::optional<FlightMode> mode;
    std::optional<std::string> airport;
};
AircraftRequest ReadAircraftRequest(const std::string& body);

// POST /api/radios: any of "nav_mhz" (108..117.95 or 0 for off), "adf_khz" (190..1750 or 0). At least one.
struct RadiosRequest {
    std::optional<double> navMhz, adfKhz;
};
RadiosRequest ReadRadiosRequest(const std::string& body);

// POST /api/plan: {"idents": [...]} (1 to 100 idents of airports, VORs or NDBs; [] clears the plan) or
// {"scenario": name} (a scenario file's name without .json).
struct PlanRequest {
    std::optional<std::vector<std::string>> idents;
    std::optional<std::string> scenario;
};
PlanRequest ReadPlanRequest(const std::string& body);

// POST /api/sim: any of "paused" (bool), "time_scale" (0.1..16), "reset" (true). At least one.
struct SimRequest {
    std::optional<bool> paused;
    std::optional<double> timeScale;
    bool reset = false;
};
SimRequest ReadSimRequest(const std::string& body);

// POST /api/record: {"record": true} starts recording the flight from where it is, false stops.
bool ReadRecordRequest(const std::string& body);
