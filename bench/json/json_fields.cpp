#include "json/json_fields.h"

#include <cmath>

namespace {

// A bound as people write it: 117.95, 90, -1500.
std::string Text(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

} // namespace

void FailField(const std::string& field, const std::string& what) {
    throw JsonInputError("field \"" + field + "\": " + what);
}

void OnlyFields(const nlohmann::json& object, const std::string& field,
                const std::set<std::string>& allowed) {
    if (!object.is_object()) FailField(field, "expected an object");
    for (const auto& [key, value] : object.items())
        if (!allowed.count(key)) FailField(field.empty() ? key : field + "." + key, "unknown field");
}

double NumberField(const nlohmann::json& value, const std::string& field, double low, double high) {
    if (!value.is_number()) FailField(field, "expected a number");
    const double number = value.get<double>();
    if (!std::isfinite(number) || number < low || number > high)
        FailField(field, "expected a number from " + Text(low) + " to " + Text(high));
    return number;
}

long WholeNumberField(const nlohmann::json& value, const std::string& field, long low, long high) {
    if (!value.is_number_integer()) FailField(field, "expected a whole number");
    const long long number = value.get<long long>();
    if (number < low || number > high)
        FailField(field,
                  "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return long(number);
}

double FrequencyField(const nlohmann::json& value, const std::string& field, double low, double high) {
    if (!value.is_number()) FailField(field, "expected a number");
    const double number = value.get<double>();
    if (number != 0 && (!std::isfinite(number) || number < low || number > high))
        FailField(field, "expected 0 (off) or a number from " + Text(low) + " to " + Text(high));
    return number;
}

bool BooleanField(const nlohmann::json& value, const std::string& field) {
    if (!value.is_boolean()) FailField(field, "expected true or false");
    return value.get<bool>();
}
