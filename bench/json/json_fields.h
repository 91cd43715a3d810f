// Checking JSON input field by field, for the scenario files and the cockpit's requests alike. Every
// failure of a field is a JsonInputError naming the field and what was expected there, in one style:
//   field "start.lat": expected a number from -90 to 90
// Fields are named by their path in the input: "start.lat", "clicks[0].frame".
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>

// Input that cannot be taken; what() names the field when one is at fault.
struct JsonInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws JsonInputError: `field "FIELD": WHAT`.
[[noreturn]] void FailField(const std::string& field, const std::string& what);

// The object at `field` holds only the keys allowed ("expected an object", "unknown field", the
// latter naming the key's own path).
void OnlyFields(const nlohmann::json& object, const std::string& field, const std::set<std::string>& allowed);

// A finite number from low to high.
double NumberField(const nlohmann::json& value, const std::string& field, double low, double high);
// A whole number from low to high.
long WholeNumberField(const nlohmann::json& value, const std::string& field, long low, long high);
// A receiver's frequency: 0 (off), or from low to high.
double FrequencyField(const nlohmann::json& value, const std::string& field, double low, double high);
bool BooleanField(const nlohmann::json& value, const std::string& field);
