#pragma once

#include "display/records.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumenpage::display {

namespace reading_message {
inline constexpr std::string_view k_supported
    = "One supported internal display detected. Its identity and supported brightness levels were recorded.";
inline constexpr std::string_view k_unsupported
    = "Windows did not expose exactly one supported internal display. Use your monitor or Windows controls; no display was changed.";
inline constexpr std::string_view k_invalid_response = "Windows returned an invalid display response.";
inline constexpr std::string_view k_no_identity = "Windows did not return a display identity.";
inline constexpr std::string_view k_invalid_identity = "The display identity is missing or invalid. Read the display again.";
inline constexpr std::string_view k_invalid_levels = "Windows returned an invalid list of supported brightness levels.";
inline constexpr std::string_view k_value_outside_levels = "Windows returned a brightness value outside the supported levels.";
}

// The query script, as the interpreter receives it after the output-encoding prefix.
std::string_view query_script();

// 1 to 1024 bytes of UTF-8 without a control character.
bool satisfies_display_identity_rules(std::string_view identity);

// 1 to 101 entries (counted before repeats go), none above 100; sorted, without repeats.
std::expected<std::vector<int>, std::string> apply_level_list_rules(std::vector<int> levels);

// Asks the system for the one active display whose brightness it can set. Blocking; call it
// only while holding the brightness lock.
std::expected<BrightnessReading, std::string> read_display_brightness();

}
