/*
 * Turns the two result records into the compact JSON the page receives. ordered_json keeps keys in
 * insertion order, and an empty optional is written as JSON null.
 */
#include "display/records.h"

#include <nlohmann/json.hpp>

namespace lumenpage::display {

namespace {

template<typename T>
nlohmann::ordered_json or_null(std::optional<T> const& value)
{
    // For example, an empty value gives "value":null, and 42 gives "value":42.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}

std::string to_json(BrightnessReading const& reading)
{
    nlohmann::ordered_json object;
    object["supported"] = reading.supported;
    object["value"] = or_null(reading.value);
    object["monitorId"] = or_null(reading.monitor_id);
    // A vector becomes a JSON array; an empty one gives [].
    object["supportedLevels"] = reading.supported_levels;
    object["message"] = reading.message;
    return object.dump();
}

std::string to_json(BrightnessReceipt const& receipt)
{
    nlohmann::ordered_json object;
    object["requested"] = receipt.requested;
    object["target"] = or_null(receipt.target);
    object["actual"] = or_null(receipt.actual);
    // Here monitor_id is a plain string, so this key is always text and never null.
    object["monitorId"] = receipt.monitor_id;
    object["supportedLevels"] = receipt.supported_levels;
    object["applied"] = receipt.applied;
    object["mayHaveChanged"] = receipt.may_have_changed;
    object["message"] = receipt.message;
    return object.dump();
}

}
