#pragma once

#include "display/records.h"

#include <optional>
#include <string_view>

namespace lumenpage::display {

// Strict decoders of the scripts' one-line replies: exactly one JSON object, only the keys of
// the record, each at most once, with the right JSON types; every number a whole number from
// 0 to 255 written without a fraction or exponent; nothing after the object. Anything else
// gives nothing.
std::optional<DisplayReading> decode_display_reading(std::string_view text);
std::optional<DisplayReceipt> decode_display_receipt(std::string_view text);

}
