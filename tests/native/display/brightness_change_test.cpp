// change_display_brightness against the fake interpreter: the change's edge cases, the outcome
// table and hostile identities.

#include "display/brightness_change.h"
#include "display/brightness_reading.h"
#include "display/script_runner.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace {

using namespace lumenpage::display;
using lumenpage::testing::FakeSystemRoot;
using nlohmann::json;

// The display identity used as the default monitor id and instance name; it contains backslashes
// and ampersands.
std::string const k_id = "DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0";
// Supported levels 0 to 100 in steps of ten, the default Level list of the emulated display.
json const k_tens = { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 };

// Builds a fake-interpreter scenario holding a single active display with the given identity,
// current brightness and levels.
json one_display(int current, json levels = k_tens, std::string id = k_id)
{
    return { { "displays", json::array({ { { "InstanceName", std::move(id) }, { "Active", true }, { "CurrentBrightness", current }, { "Level", std::move(levels) } } }) } };
}

// A shallow merge: each top-level key of patch replaces that whole key in scenario, so a patch to
// displays or methods overrides the full value.
json with(json scenario, json const& patch)
{
    for (auto const& [key, value] : patch.items())
        scenario[key] = value;
    return scenario;
}

// Produces the expected receipt as JSON text, so one string comparison covers every field and its
// serialisation.
std::string receipt(int requested, std::optional<int> target, std::optional<int> actual, std::vector<int> levels, bool applied,
    bool may_have_changed, std::string message, std::string id = k_id)
{
    return to_json(BrightnessReceipt { requested, target, actual, std::move(id), std::move(levels), applied, may_have_changed, std::move(message) });
}

std::string refused(std::string_view message)
{
    return "refused: " + std::string(message);
}

// A success becomes receipt JSON and a failure becomes "refused: " plus its message, so one
// expected string in the table covers both outcomes.
std::string outcome_text(std::expected<BrightnessReceipt, std::string> const& outcome)
{
    return outcome ? to_json(*outcome) : refused(outcome.error());
}

std::vector<int> const tens { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 };
// String copies of the message constants, so they can be passed straight to receipt's message
// parameter.
std::string const k_no_new_change(change_message::k_no_new_change);
std::string const k_not_confirmed(change_message::k_not_confirmed);

// One row of the outcome table: the scenario for FakeSystemRoot, the request, the expected outcome
// text, and what the fake recorded afterwards.
struct ChangeCase {
    const char* name;
    json scenario;
    int value;
    std::string monitor_id;
    std::string expected;
    std::size_t runs;      // interpreter runs: 1 = the fresh reading only
    std::size_t set_calls; // calls of the set method
    int level_after;       // the emulated display's level afterwards (-1: no display)
};

TEST(ChangeDisplayBrightness, EdgeCases)
{
    auto const quarter = json { 0, 25, 50, 75, 100 };
    // A request of 55 on tens ties between 50 and 60 and is set to 60. A request of 3 on quarter
    // levels would round to 0, so it is refused after the reading alone, while an exact 0 is set.
    // A failed or throwing set call reports may_have_changed with no actual level. An empty or
    // duplicated methods list skips the set. afterQuery changes the display between reading and
    // change: levels {70,0,100,100} return as {0,70,100}, 101 fails reading validation, and 256
    // fails as an invalid confirmation.
    ChangeCase const cases[] {
        { "already at the level", one_display(70), 70, k_id,
            receipt(70, 70, 70, tens, true, false, "Windows confirmed brightness at 70%. Restore the original setting before closing if needed."), 2, 0, 70 },
        { "nearest level, tie goes up", one_display(70), 55, k_id,
            receipt(55, 60, 60, tens, true, true, "Requested 55%; Windows confirmed the nearest supported level, 60%. Restore the original setting before closing if needed."),
            2, 1, 60 },
        { "exact level", one_display(70), 30, k_id,
            receipt(30, 30, 30, tens, true, true, "Windows confirmed brightness at 30%. Restore the original setting before closing if needed."), 2, 1, 30 },
        { "nearest would be 0 %", one_display(50, quarter), 3, k_id, refused(change_message::k_nearest_is_zero), 1, 0, 50 },
        { "exactly 0 % is set", one_display(50, quarter), 0, k_id,
            receipt(0, 0, 0, { 0, 25, 50, 75, 100 }, true, true, "Windows confirmed brightness at 0%. Restore the original setting before closing if needed."), 2, 1, 0 },
        { "another display now", one_display(70, k_tens, "DISPLAY\\OTHER"), 50, k_id,
            receipt(50, {}, {}, {}, false, false, std::string(change_message::k_display_changed)), 1, 0, 70 },
        { "no supported display now", with(one_display(70), { { "displays", json::array() } }), 50, k_id,
            receipt(50, {}, {}, {}, false, false, std::string(change_message::k_display_changed)), 1, 0, -1 },
        { "identity differs by case", one_display(70, k_tens, "display\\len40a0\\4&2f1c3a&0&uid265988_0"), 50, k_id,
            receipt(50, {}, {}, {}, false, false, std::string(change_message::k_display_changed)), 1, 0, 70 },
        { "the set method fails", with(one_display(70), { { "setReturnValue", 5 } }), 60, k_id,
            receipt(60, 60, {}, tens, false, true, k_not_confirmed), 2, 1, 70 },
        { "no set-method object", with(one_display(70), { { "methods", json::array() } }), 60, k_id,
            receipt(60, 60, 70, tens, false, false, k_no_new_change), 2, 0, 70 },
        { "two set-method objects", with(one_display(70), { { "methods", { k_id, k_id } } }), 60, k_id,
            receipt(60, 60, 70, tens, false, false, k_no_new_change), 2, 0, 70 },
        { "level arrives after a while", with(one_display(70), { { "settleMs", 500 } }), 60, k_id,
            receipt(60, 60, 60, tens, true, true, "Windows confirmed brightness at 60%. Restore the original setting before closing if needed."), 2, 1, 60 },
        { "display replaced during read-back", with(one_display(70), { { "onSet", { { "InstanceName", "DISPLAY\\NEW" }, { "CurrentBrightness", 60 } } } }), 60, k_id,
            receipt(60, 60, {}, tens, false, true, k_not_confirmed), 2, 1, 60 },
        { "read-back outside the levels", with(one_display(70), { { "onSet", { { "CurrentBrightness", 42 } } } }), 60, k_id,
            receipt(60, 60, {}, tens, false, true, k_not_confirmed), 2, 1, 42 },
        { "current level left the list after the reading", with(one_display(70), { { "afterQuery", { { "displays", one_display(42)["displays"] } } } }), 60, k_id,
            receipt(60, 60, {}, tens, false, false, k_no_new_change), 2, 0, 42 },
        { "levels changed, target missing", with(one_display(70), { { "afterQuery", { { "displays", one_display(70, { 70, 0, 100, 100 })["displays"] } } } }), 60, k_id,
            receipt(60, 60, {}, { 0, 70, 100 }, false, false, k_no_new_change), 2, 0, 70 },
        { "levels changed to none", with(one_display(70), { { "afterQuery", { { "displays", one_display(70, json::array())["displays"] } } } }), 60, k_id,
            receipt(60, 60, {}, {}, false, false, k_no_new_change), 2, 0, 70 },
        { "levels changed to hold 101", with(one_display(70), { { "afterQuery", { { "displays", one_display(70, { 60, 70, 101 })["displays"] } } } }), 60, k_id,
            refused(reading_message::k_invalid_levels), 2, 0, 70 },
        { "levels changed to hold 256", with(one_display(70), { { "afterQuery", { { "displays", one_display(70, { 60, 70, 256 })["displays"] } } } }), 60, k_id,
            refused(change_message::k_invalid_confirmation), 2, 0, 70 },
        { "display gone before the change", with(one_display(70), { { "afterQuery", { { "displays", json::array() } } } }), 60, k_id,
            receipt(60, 60, {}, {}, false, false, k_no_new_change), 2, 0, -1 },
        { "error before the change", with(one_display(70), { { "afterQuery", { { "throwAt", "activeQuery" } } } }), 60, k_id,
            receipt(60, 60, {}, {}, false, false, k_no_new_change), 2, 0, 70 },
        { "error in the set call", with(one_display(70), { { "throwAt", "set" } }), 60, k_id,
            receipt(60, 60, {}, tens, false, true, k_not_confirmed), 2, 1, 70 },
        { "confirmation script fails", with(one_display(70), { { "confirmation", { { "exitCode", 1 } } } }), 60, k_id,
            refused(runner_message::k_blocked), 2, 1, 60 },
        { "reading fails", with(one_display(70), { { "query", { { "exitCode", 1 } } } }), 60, k_id, refused(runner_message::k_blocked), 1, 0, 70 },
        { "invalid receipt", with(one_display(70), { { "confirmation", { { "stdout", R"({"state":"confirmed"})" } } } }), 60, k_id,
            refused(change_message::k_invalid_confirmation), 2, 0, 70 },
        { "receipt for an identity differing by case",
            with(one_display(70), { { "confirmation", { { "stdout", R"({"state":"confirmed","actual":60,"monitorId":"display\\LEN40A0\\4&2f1c3a&0&UID265988_0","supportedLevels":[60],"mayHaveChanged":true})" } } } }),
            60, k_id, refused(change_message::k_inconsistent_confirmation), 2, 0, 70 },
        { "receipt with actual 101",
            with(one_display(70), { { "confirmation", { { "stdout", json { { "state", "unconfirmed" }, { "actual", 101 }, { "monitorId", k_id }, { "supportedLevels", { 60 } }, { "mayHaveChanged", true } }.dump() } } } }),
            60, k_id, refused(change_message::k_inconsistent_confirmation), 2, 0, 70 },
        { "confirmed at another level is not confirmed",
            with(one_display(70), { { "confirmation", { { "stdout", json { { "state", "confirmed" }, { "actual", 50 }, { "monitorId", k_id }, { "supportedLevels", { 50, 60 } }, { "mayHaveChanged", true } }.dump() } } } }),
            60, k_id, receipt(60, 60, 50, { 50, 60 }, false, true, "Requested 60% (supported target 60%), but Windows last reported 50%. A change may have occurred. Check the display and use Restore if needed."),
            2, 0, 70 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemRoot root(c.scenario);
        EXPECT_EQ(outcome_text(change_display_brightness(c.value, c.monitor_id)), c.expected);
        EXPECT_EQ(root.events("start").size(), c.runs);
        EXPECT_EQ(root.events("set").size(), c.set_calls);
        // The scenario is read back after the run to see the level the emulated display was left
        // at; an empty displays list maps to -1.
        auto const displays = root.scenario()["displays"];
        EXPECT_EQ(displays.empty() ? -1 : displays[0]["CurrentBrightness"].get<int>(), c.level_after);
    }
}

TEST(ChangeDisplayBrightness, ALevelThatNeverArrivesIsReportedAfterThreeSeconds)
{
    // With onSet an empty object, the set call leaves the level at 40. The read-back keeps seeing
    // 40 until the wait runs out, so the receipt reports actual 40 and applied false.
    FakeSystemRoot root(with(one_display(40), { { "onSet", json::object() } }));
    auto const started = std::chrono::steady_clock::now();
    // Only the change call is timed, so the three-second bound applies to its confirmation wait.
    auto outcome = change_display_brightness(60, k_id);
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome_text(outcome),
        receipt(60, 60, 40, tens, false, true, "Requested 60% (supported target 60%), but Windows last reported 40%. A change may have occurred. Check the display and use Restore if needed."));
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_EQ(root.events("set").size(), 1u);
}

TEST(ChangeDisplayBrightness, HostileIdentitiesReachTheScriptAsDigitsOnly)
{
    std::string const identities[] {
        "'", "\"", "$(New-Item pwned)", "`$x`", "a; exit 1; #", "\U0001F600\U00010000", "<&>'\"\\", "@(1,2)) ; $target=[byte]0;",
    };
    // The script's first line must rebuild the expected identity from a comma list of decimal
    // numbers and fix the target byte, so no character of the identity appears there as raw text.
    std::regex const first_line(R"(\$expected=\(-join \[char\[\]\]@\([0-9]+(,[0-9]+)*\)\); \$target=\[byte\]60;\n)");
    for (auto const& identity : identities) {
        SCOPED_TRACE(identity);
        // The script text is built directly, so its first line can be checked without running
        // anything.
        std::string const script = confirmation_script(identity, 60);
        // line_end + 1 keeps the newline, which first_line requires at its end.
        auto const line_end = script.find('\n');
        EXPECT_TRUE(std::regex_match(script.substr(0, line_end + 1), first_line));

        // Each identity runs under both writer settings of the fake, so the round trip must hold
        // for either one.
        for (const char* writer : { "7", "5.1" }) {
            FakeSystemRoot root(with(one_display(70, k_tens, identity), { { "writer", writer } }));
            auto outcome = change_display_brightness(60, identity);
            EXPECT_EQ(outcome_text(outcome),
                receipt(60, 60, 60, tens, true, true, "Windows confirmed brightness at 60%. Restore the original setting before closing if needed.", identity));
            // The fake interpreter rebuilt exactly the identity from the numbers it received.
            auto const sets = root.events("set");
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0]["expected"], identity);
        }
    }
}

TEST(NearestSupportedLevel, Examples)
{
    struct Case {
        int requested;
        std::vector<int> levels;
        int nearest;
    } const cases[] {
        { 50, { 0, 40, 60, 100 }, 60 },
        { 20, { 0, 40 }, 40 },
        { 3, { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }, 10 },
        { 55, { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }, 60 },
        { 3, { 0, 25, 50, 75, 100 }, 0 },
        { 100, { 0, 25 }, 25 },
        { 0, { 7 }, 7 },
        { 49, { 0, 50, 100 }, 50 },
        { 25, { 0, 50 }, 50 },
        { 24, { 0, 50 }, 0 },
    };
    // Ties go upward: 50 between 40 and 60 gives 60, and 25 between 0 and 50 gives 50, while 24
    // stays at 0. A request past the list's end takes the nearest end, so 100 on {0,25} gives 25
    // and 0 on {7} gives 7.
    for (auto const& c : cases)
        EXPECT_EQ(nearest_supported_level(c.requested, c.levels), c.nearest) << c.requested;
}

}
