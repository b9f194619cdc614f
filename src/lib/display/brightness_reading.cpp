/*
 * Reads the one display whose brightness can be set by running the generated query script,
 * decoding its reply strictly, and then checking the identity, the level list and the value, in
 * that order. An unsupported reply is still a successful reading, with no value, no identity and
 * no levels. Every other fault becomes an error message instead.
 */
#include "display/brightness_reading.h"

#include "display/replies.h"
#include "display/script_runner.h"
#include "text/utf8.h"

#include <algorithm>

namespace lumenpage::display {

namespace {

// Generated at build time from query.ps1 beside this file.
#include "display/query_script.inc"

std::string message(std::string_view text)
{
    return std::string(text);
}

}

std::string_view query_script()
{
    return k_query_script;
}

bool satisfies_display_identity_rules(std::string_view identity)
{
    // The limit counts bytes, not characters: 300 three-byte characters make 900 bytes and pass.
    if (identity.empty() || identity.size() > 1024)
        return false;
    // Invalid UTF-8 gives no code points, so it fails before any character is examined.
    auto code_points = text::decode_utf8(identity);
    return code_points && std::ranges::none_of(*code_points, text::is_control);
}

std::expected<std::vector<int>, std::string> apply_level_list_rules(std::vector<int> levels)
{
    // The size is checked before repeats are removed, so 102 copies of 50 are refused even though
    // they would reduce to one entry.
    if (levels.empty() || levels.size() > 101 || std::ranges::any_of(levels, [](int level) { return level < 0 || level > 100; }))
        return std::unexpected(message(reading_message::k_invalid_levels));
    // Sorting lets unique gather the repeats at the tail, where erase drops them; {40, 10, 40}
    // becomes {10, 40}. The binary_search below depends on this order.
    std::ranges::sort(levels);
    auto repeats = std::ranges::unique(levels);
    levels.erase(repeats.begin(), repeats.end());
    return levels;
}

std::expected<BrightnessReading, std::string> read_display_brightness()
{
    auto output = run_brightness_script(query_script());
    if (!output)
        return std::unexpected(output.error());

    auto reply = decode_display_reading(*output);
    if (!reply)
        return std::unexpected(message(reading_message::k_invalid_response));

    if (!reply->supported)
        return BrightnessReading { false, std::nullopt, std::nullopt, {}, message(reading_message::k_unsupported) };

    if (!reply->monitor_id)
        return std::unexpected(message(reading_message::k_no_identity));
    if (!satisfies_display_identity_rules(*reply->monitor_id))
        return std::unexpected(message(reading_message::k_invalid_identity));

    auto levels = apply_level_list_rules(std::move(reply->supported_levels));
    if (!levels)
        return std::unexpected(levels.error());

    // A missing value and a value absent from the cleaned list give the same message.
    if (!reply->value || !std::ranges::binary_search(*levels, *reply->value))
        return std::unexpected(message(reading_message::k_value_outside_levels));

    return BrightnessReading { true, reply->value, std::move(reply->monitor_id), std::move(*levels), message(reading_message::k_supported) };
}

}
