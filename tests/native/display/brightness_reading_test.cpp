// read_display_brightness against the fake interpreter: the reading's edge cases.

#include "display/brightness_reading.h"
#include "display/script_runner.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace lumenpage::display;
using lumenpage::testing::FakeSystemRoot;
using nlohmann::json;

json display(std::string id, int current, json levels, bool active = true)
{
    return { { "InstanceName", std::move(id) }, { "Active", active }, { "CurrentBrightness", current }, { "Level", std::move(levels) } };
}

json scenario(json displays)
{
    return { { "displays", std::move(displays) } };
}

json raw_reply(std::string text)
{
    return { { "displays", json::array() }, { "query", { { "stdout", std::move(text) } } } };
}

std::vector<int> steps(int from, int to, int step)
{
    std::vector<int> levels;
    for (int level = from; level <= to; level += step)
        levels.push_back(level);
    return levels;
}

std::string supported(int value, std::string const& id, std::vector<int> const& levels)
{
    return to_json(BrightnessReading { true, value, id, levels, std::string(reading_message::k_supported) });
}

std::string const k_unsupported = to_json(BrightnessReading { false, {}, {}, {}, std::string(reading_message::k_unsupported) });

std::string outcome_text(std::expected<BrightnessReading, std::string> const& outcome)
{
    return outcome ? to_json(*outcome) : "refused: " + outcome.error();
}

std::string refused(std::string_view message)
{
    return "refused: " + std::string(message);
}

struct ReadingCase {
    const char* name;
    json scenario;
    std::string expected;
};

TEST(ReadDisplayBrightness, EdgeCases)
{
    std::string const id = "DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0";
    std::vector<int> const tens = steps(0, 100, 10);
    std::vector<int> levels_102 = steps(0, 100, 1);
    levels_102.push_back(100);
    std::string const id_1024 = std::string(1020, 'a') + "\U0001F600";
    std::string const id_1025 = std::string(1021, 'a') + "\U0001F600";
    std::string const hostile = "'\"$(New-Item pwned)`;exit 1;# \U0001F600 <&>";

    ReadingCase const cases[] {
        { "no brightness class", scenario(json::array()), k_unsupported },
        { "only inactive displays", scenario({ display(id, 50, { 0, 50 }, false) }), k_unsupported },
        { "two active displays", scenario({ display(id, 50, { 0, 50 }), display("B", 50, { 0, 50 }) }), k_unsupported },
        { "one active among inactive", scenario({ display("A", 10, { 10 }, false), display(id, 50, tens), display("C", 0, { 0 }, false) }),
            supported(50, id, tens) },
        { "unsorted repeated levels", scenario({ display(id, 50, { 100, 0, 50, 50 }) }), supported(50, id, { 0, 50, 100 }) },
        { "a single level", scenario({ display(id, 100, { 100 }) }), supported(100, id, { 100 }) },
        { "current level not supported", scenario({ display(id, 42, tens) }), refused(reading_message::k_value_outside_levels) },
        { "101 levels", scenario({ display(id, 7, steps(0, 100, 1)) }), supported(7, id, steps(0, 100, 1)) },
        { "102 entries with repeats", scenario({ display(id, 7, levels_102) }), refused(reading_message::k_invalid_levels) },
        { "no levels", scenario({ display(id, 0, json::array()) }), refused(reading_message::k_invalid_levels) },
        { "a level of 101", scenario({ display(id, 50, { 0, 50, 101 }) }), refused(reading_message::k_invalid_levels) },
        { "a level of 256", scenario({ display(id, 50, { 0, 50, 256 }) }), refused(reading_message::k_invalid_response) },
        { "a negative level", scenario({ display(id, 50, { -1, 50 }) }), refused(reading_message::k_invalid_response) },
        { "current level 256", scenario({ display(id, 256, { 0, 50 }) }), refused(reading_message::k_invalid_response) },
        { "identity of 1024 bytes", scenario({ display(id_1024, 50, { 50 }) }), supported(50, id_1024, { 50 }) },
        { "identity of 1025 bytes", scenario({ display(id_1025, 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "empty identity", scenario({ display("", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with a tab", scenario({ display("a\tb", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with a line feed", scenario({ display("a\nb", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with DEL", scenario({ display("a\x7f", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with U+0085", scenario({ display("a\u0085", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with U+009F", scenario({ display("a\u009f", 50, { 50 }) }), refused(reading_message::k_invalid_identity) },
        { "identity with U+00A0", scenario({ display("a\u00a0b", 50, { 50 }) }), supported(50, "a\u00a0b", { 50 }) },
        { "hostile identity", scenario({ display(hostile, 50, { 50 }) }), supported(50, hostile, { 50 }) },
        { "hostile identity, 5.1 writer", [&] { auto s = scenario({ display(hostile, 50, { 50 }) }); s["writer"] = "5.1"; return s; }(),
            supported(50, hostile, { 50 }) },
        { "additional key", raw_reply(R"({"supported":true,"value":5,"monitorId":"X","supportedLevels":[5],"message":"hi"})"),
            refused(reading_message::k_invalid_response) },
        { "text after the object", raw_reply(R"({"supported":true,"value":5,"monitorId":"X","supportedLevels":[5]} 1)"),
            refused(reading_message::k_invalid_response) },
        { "no reply at all", raw_reply(""), refused(reading_message::k_invalid_response) },
        { "over 4096 bytes", raw_reply(R"({"supported":true,"value":5,"monitorId":")" + std::string(4100, 'a') + R"(","supportedLevels":[5]})"),
            refused(reading_message::k_invalid_response) },
        { "supported without identity", raw_reply(R"({"supported":true,"value":5,"monitorId":null,"supportedLevels":[5]})"),
            refused(reading_message::k_no_identity) },
        { "no identity comes before bad levels", raw_reply(R"({"supported":true,"supportedLevels":[]})"), refused(reading_message::k_no_identity) },
        { "bad identity comes before bad levels", raw_reply(R"({"supported":true,"monitorId":"","supportedLevels":[101]})"),
            refused(reading_message::k_invalid_identity) },
        { "bad levels come before the value", raw_reply(R"({"supported":true,"monitorId":"X","supportedLevels":[101]})"),
            refused(reading_message::k_invalid_levels) },
        { "supported without a value", raw_reply(R"({"supported":true,"monitorId":"X","supportedLevels":[5]})"),
            refused(reading_message::k_value_outside_levels) },
        { "unsupported whatever the rest holds", raw_reply(R"({"supported":false,"value":42,"monitorId":"","supportedLevels":[255,255]})"),
            k_unsupported },
        { "the script fails", [&] { auto s = scenario({ display(id, 50, { 50 }) }); s["throwAt"] = "activeQuery"; return s; }(),
            refused(runner_message::k_blocked) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemRoot root(c.scenario);
        EXPECT_EQ(outcome_text(read_display_brightness()), c.expected);
        auto const runs = root.events("start");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0]["script"], "query");
        EXPECT_TRUE(root.events("set").empty());
    }
}

TEST(DisplayIdentityRules, BytesAndControlCharacters)
{
    EXPECT_TRUE(satisfies_display_identity_rules("A"));
    EXPECT_TRUE(satisfies_display_identity_rules(std::string(1024, 'a')));
    EXPECT_TRUE(satisfies_display_identity_rules(std::string(512, 'a') + std::string(256, ' ') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" + std::string(240, 'x')));
    EXPECT_FALSE(satisfies_display_identity_rules(std::string(1025, 'a')));
    EXPECT_FALSE(satisfies_display_identity_rules(std::string(1023, 'a') + "\u00e9"));
    EXPECT_FALSE(satisfies_display_identity_rules(""));
    EXPECT_FALSE(satisfies_display_identity_rules(std::string("a\0b", 3)));
    EXPECT_FALSE(satisfies_display_identity_rules("a\x1f"));
    EXPECT_FALSE(satisfies_display_identity_rules("\x80"));
    EXPECT_FALSE(satisfies_display_identity_rules("\xed\xa0\x80"));
    EXPECT_TRUE(satisfies_display_identity_rules("\u00a0\u2028\U0010FFFF"));
}

}
