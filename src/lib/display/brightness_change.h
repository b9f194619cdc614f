#pragma once

#include "display/records.h"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lumenpage::display {

namespace change_message {
inline constexpr std::string_view k_display_changed
    = "The supported display changed or is unavailable. No new change was made. Reconnect the original display before restoring its brightness.";
inline constexpr std::string_view k_nearest_is_zero
    = "The nearest supported brightness is 0%, which may turn off the display. No change was made. Choose a higher brightness level.";
inline constexpr std::string_view k_invalid_confirmation
    = "Windows returned an invalid brightness confirmation. A change may have occurred; check the display and use Restore if needed.";
inline constexpr std::string_view k_inconsistent_confirmation
    = "Windows returned an inconsistent brightness confirmation. Check the display and use Restore if needed.";
inline constexpr std::string_view k_no_new_change
    = "The original display or its supported brightness levels changed, or brightness control is unavailable. No new change was made.";
inline constexpr std::string_view k_not_confirmed
    = "Windows could not confirm the change on the original display. A change may have occurred. Check the display and use Restore if needed.";
}

// The level of `levels` (ascending, not empty) nearest to `requested`; of two equally near,
// the higher.
int nearest_supported_level(int requested, std::span<const int> levels);

// The whole confirmation script for one identity and target level: the line that sets them,
// then the body.
std::string confirmation_script(std::string_view monitor_id, int target);

// Sets the brightness of the display that an earlier reading identified and reports what the
// system confirmed. `value` is 0 to 100 and `monitor_id` satisfies the display identity rules
// (the bridge checks both). Blocking; call it only while holding the brightness lock.
std::expected<BrightnessReceipt, std::string> change_display_brightness(int value, std::string_view monitor_id);

}
