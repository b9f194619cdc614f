/*
 * Carries out a brightness change. It rereads the display, rounds the request to a level the
 * display supports, and runs the confirmation script. It then turns the script's receipt into a
 * BrightnessReceipt with a message for the page. A display that no longer matches yields an
 * unapplied receipt rather than an error.
 */
#include "display/brightness_change.h"

#include "display/brightness_reading.h"
#include "display/replies.h"
#include "display/script_runner.h"

#include <cstdlib>

namespace lumenpage::display {

namespace {

// Generated at build time from confirmation.ps1 beside this file.
#include "display/confirmation_script.inc"

std::string message(std::string_view text)
{
    return std::string(text);
}

// Fills in the outcome table's numbers.
std::string confirmed_message(int requested, int target)
{
    // Equal numbers mean the request needed no rounding.
    if (requested == target)
        return "Windows confirmed brightness at " + std::to_string(target) + "%. Restore the original setting before closing if needed.";
    return "Requested " + std::to_string(requested) + "%; Windows confirmed the nearest supported level, " + std::to_string(target)
        + "%. Restore the original setting before closing if needed.";
}

std::string last_reported_message(int requested, int target, int actual)
{
    return "Requested " + std::to_string(requested) + "% (supported target " + std::to_string(target) + "%), but Windows last reported "
        + std::to_string(actual) + "%. A change may have occurred. Check the display and use Restore if needed.";
}

struct Decision {
    bool applied;
    std::string message;
};

// Checks in order: a confirmed state with the target actually reported, then whether anything may
// have changed, then whether a level was reported at all. Comparing the optional actual with
// target is false when no level came back.
Decision decide_outcome(DisplayReceipt const& receipt, int requested, int target)
{
    bool const confirmed = receipt.state == "confirmed" && receipt.actual == target;
    if (confirmed)
        return { true, confirmed_message(requested, target) };
    if (!receipt.may_have_changed)
        return { false, message(change_message::k_no_new_change) };
    if (receipt.actual)
        return { false, last_reported_message(requested, target, *receipt.actual) };
    return { false, message(change_message::k_not_confirmed) };
}

}

int nearest_supported_level(int requested, std::span<const int> levels)
{
    // Starts from the first level, so levels must not be empty.
    int nearest = levels.front();
    for (int level : levels) {
        int const distance = std::abs(level - requested);
        int const best = std::abs(nearest - requested);
        // Ties go to the higher level: requested 60 with 50 and 70 gives 70, while 62 with 50 and
        // 75 gives 50, since 12 is less than 13.
        if (distance < best || (distance == best && level > nearest))
            nearest = level;
    }
    return nearest;
}

std::string confirmation_script(std::string_view monitor_id, int target)
{
    std::string script = "$expected=" + identity_expression(monitor_id) + "; $target=[byte]" + std::to_string(target) + ";\n";
    script += k_confirmation_script_body;
    return script;
}

std::expected<BrightnessReceipt, std::string> change_display_brightness(int value, std::string_view monitor_id)
{
    // The caller holds the brightness lock, so no other brightness job runs between this reading
    // and the write below.
    auto fresh = read_display_brightness();
    if (!fresh)
        return std::unexpected(fresh.error());

    // A mismatch is a normal answer, not an error: the page gets a receipt with both applied and
    // may_have_changed false.
    if (!fresh->supported || fresh->monitor_id != monitor_id) {
        return BrightnessReceipt { .requested = value,
            .target = std::nullopt,
            .actual = std::nullopt,
            .monitor_id = std::string(monitor_id),
            .supported_levels = {},
            .applied = false,
            .may_have_changed = false,
            .message = message(change_message::k_display_changed) };
    }

    int const target = nearest_supported_level(value, fresh->supported_levels);
    // A request of 0 may land on 0, but a non-zero request rounded down to 0 is refused: with
    // levels 0, 40 and 100, a value of 15 gives target 0 and this refusal.
    if (value != 0 && target == 0)
        return std::unexpected(message(change_message::k_nearest_is_zero));

    auto output = run_brightness_script(confirmation_script(monitor_id, target));
    if (!output)
        return std::unexpected(output.error());

    auto receipt = decode_display_receipt(*output);
    if (!receipt)
        return std::unexpected(message(change_message::k_invalid_confirmation));
    // The receipt must name the same display and report at most 100; otherwise it is refused as
    // inconsistent.
    if (receipt->monitor_id != monitor_id || (receipt->actual && *receipt->actual > 100))
        return std::unexpected(message(change_message::k_inconsistent_confirmation));

    std::vector<int> levels;
    // An empty level list stays empty rather than being passed to the level rules.
    if (!receipt->supported_levels.empty()) {
        auto normalised = apply_level_list_rules(std::move(receipt->supported_levels));
        if (!normalised)
            return std::unexpected(normalised.error());
        levels = std::move(*normalised);
    }

    // applied comes from decide_outcome, while may_have_changed is copied as the script reported
    // it.
    auto decision = decide_outcome(*receipt, value, target);
    return BrightnessReceipt { .requested = value,
        .target = target,
        .actual = receipt->actual,
        .monitor_id = std::string(monitor_id),
        .supported_levels = std::move(levels),
        .applied = decision.applied,
        .may_have_changed = receipt->may_have_changed,
        .message = std::move(decision.message) };
}

}
