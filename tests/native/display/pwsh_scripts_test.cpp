// The embedded scripts under a real PowerShell 7 (installed by scripts/setup into .tools/pwsh),
// run through run_brightness_script itself. The powershell.exe below the test's SystemRoot is a
// wrapper that checks the five arguments and starts pwsh with a prelude that defines the
// management cmdlets as functions emulating the display classes from the scenario file.

#include "display/brightness_change.h"
#include "display/brightness_reading.h"
#include "display/replies.h"
#include "display/script_runner.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumenpage::display;
using lumenpage::testing::FakeSystemRoot;
using nlohmann::json;

std::string const k_id = "DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0";

json display(std::string id, int current, json levels, bool active = true)
{
    return { { "InstanceName", std::move(id) }, { "Active", active }, { "CurrentBrightness", current }, { "Level", std::move(levels) } };
}

std::string wrapper_text()
{
    return std::string(R"(#!/bin/sh
# Stands for powershell.exe: the runner's five arguments, exactly, or exit 64.
[ "$#" -eq 5 ] && [ "$1" = -NoLogo ] && [ "$2" = -NoProfile ] && [ "$3" = -NonInteractive ] && [ "$4" = -Command ] || exit 64
case "$5" in
  '[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false); '*) ;;
  *) exit 64 ;;
esac
LUMENPAGE_FAKE_FOLDER=$(dirname "$0")
POWERSHELL_TELEMETRY_OPTOUT=1
POWERSHELL_UPDATECHECK=Off
DOTNET_CLI_TELEMETRY_OPTOUT=1
# Saves about a fifth of the start-up's processor time, which matters on a busy machine.
DOTNET_TieredPGO=0
export LUMENPAGE_FAKE_FOLDER POWERSHELL_TELEMETRY_OPTOUT POWERSHELL_UPDATECHECK DOTNET_CLI_TELEMETRY_OPTOUT DOTNET_TieredPGO
prelude=$(cat ')") + LUMENPAGE_PWSH_PRELUDE + R"(')
exec ')" + LUMENPAGE_PWSH + R"(' -NoLogo -NoProfile -NonInteractive -Command "$prelude
$5"
)";
}

class PwshScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(LUMENPAGE_PWSH)) {
            if (std::getenv("CI"))
                FAIL() << "PowerShell 7 is missing at " << LUMENPAGE_PWSH << " (scripts/setup installs it)";
            GTEST_SKIP() << "PowerShell 7 is not installed at " << LUMENPAGE_PWSH << "; run scripts/setup to test the scripts under it";
        }
    }

    std::unique_ptr<FakeSystemRoot> make_root(json const& scenario)
    {
        auto root = std::make_unique<FakeSystemRoot>(scenario, FakeSystemRoot::Interpreter::none);
        root->install_interpreter_text(wrapper_text());
        return root;
    }
};

std::string reading_text(std::expected<BrightnessReading, std::string> const& outcome)
{
    return outcome ? to_json(*outcome) : "refused: " + outcome.error();
}

std::string receipt_text(std::expected<BrightnessReceipt, std::string> const& outcome)
{
    return outcome ? to_json(*outcome) : "refused: " + outcome.error();
}

TEST_F(PwshScripts, QueryScriptOnOneNoneAndTwoActiveDisplays)
{
    std::string const unsupported = to_json(BrightnessReading { false, {}, {}, {}, std::string(reading_message::k_unsupported) });
    struct Case {
        const char* name;
        json displays;
        std::string expected;
    } const cases[] {
        { "one active among inactive", { display("OFF", 10, { 10 }, false), display(k_id, 50, { 100, 0, 50, 50 }) },
            to_json(BrightnessReading { true, 50, k_id, { 0, 50, 100 }, std::string(reading_message::k_supported) }) },
        { "none active", { display(k_id, 50, { 50 }, false) }, unsupported },
        { "two active", { display(k_id, 50, { 50 }), display("B", 50, { 50 }) }, unsupported },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = make_root({ { "displays", c.displays } });
        EXPECT_EQ(reading_text(read_display_brightness()), c.expected);
    }
}

TEST_F(PwshScripts, TheRealWriterIsReadByTheStrictDecoder)
{
    // A single level must still be written as an array, although the pipeline unrolls it.
    struct Case {
        json levels;
        std::vector<int> written;
    } const cases[] { { { 50 }, { 50 } }, { json::array(), {} }, { nullptr, {} }, { { 100, 0, 50, 50 }, { 100, 0, 50, 50 } } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.levels.dump());
        auto root = make_root({ { "displays", { display(k_id, 50, c.levels) } } });
        auto output = run_brightness_script(query_script());
        ASSERT_TRUE(output.has_value()) << output.error();
        auto reply = decode_display_reading(*output);
        ASSERT_TRUE(reply.has_value()) << *output;
        EXPECT_TRUE(reply->supported);
        EXPECT_EQ(reply->value, 50);
        EXPECT_EQ(reply->monitor_id, k_id);
        EXPECT_EQ(reply->supported_levels, c.written);
    }
    // The confirmation script reads a missing level list as empty too, not as the level 0.
    auto root = make_root({ { "displays", { display(k_id, 0, nullptr) } } });
    auto output = run_brightness_script(confirmation_script(k_id, 0));
    ASSERT_TRUE(output.has_value()) << output.error();
    auto receipt = decode_display_receipt(*output);
    ASSERT_TRUE(receipt.has_value()) << *output;
    EXPECT_EQ(receipt->state, "levelsChanged");
    EXPECT_TRUE(receipt->supported_levels.empty());
    EXPECT_TRUE(root->events("set").empty());
}

TEST_F(PwshScripts, ChangeConfirmedThenAlreadyAtTheLevel)
{
    auto root = make_root({ { "displays", { display(k_id, 70, { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }) } } });
    std::vector<int> const tens { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 };
    EXPECT_EQ(receipt_text(change_display_brightness(55, k_id)),
        to_json(BrightnessReceipt { 55, 60, 60, k_id, tens, true, true,
            "Requested 55%; Windows confirmed the nearest supported level, 60%. Restore the original setting before closing if needed." }));
    EXPECT_EQ(root->scenario()["displays"][0]["CurrentBrightness"], 60);
    EXPECT_EQ(receipt_text(change_display_brightness(60, k_id)),
        to_json(BrightnessReceipt { 60, 60, 60, k_id, tens, true, false,
            "Windows confirmed brightness at 60%. Restore the original setting before closing if needed." }));
    auto const sets = root->events("set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["target"], 60);
}

TEST_F(PwshScripts, HostileIdentitiesAreRebuiltExactlyAndNeverRun)
{
    auto root = make_root({ { "displays", json::array() } });
    auto const marker = root->root() / "pwned";
    std::string const m = marker.string();
    std::vector<std::string> const identities {
        "AB", "'", "\"", "''\"\"", "$(New-Item -ItemType File -Path '" + m + "1')", "'; New-Item -ItemType File -Path '" + m + "2'; '",
        "\"; New-Item -ItemType File -Path \"" + m + "3\"; \"", "`$(New-Item -ItemType File -Path " + m + "4)`", "a\nb\r\nc",
        "\U0001F600\U00010000\U0010FFFF", "<&>\u00e9\u20ac", "@(1,2)) ; $target=[byte]0;", "#", "\t ",
    };
    // One interpreter evaluates every expression and prints the texts it got.
    std::string script = "\n$texts = @(";
    for (std::size_t i = 0; i < identities.size(); ++i)
        script += (i ? ", " : "") + identity_expression(identities[i]);
    script += ")\nConvertTo-Json -Compress -InputObject $texts\nexit 0\n";
    auto output = run_brightness_script(script);
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(json::parse(*output), json(identities));

    // And a whole change for an identity full of script syntax.
    std::string const hostile = "'\"$(New-Item -ItemType File -Path '" + m + "5')`;\U0001F600 <&>";
    root->write_scenario({ { "displays", { display(hostile, 70, { 0, 50, 70, 100 }) } } });
    auto receipt = change_display_brightness(50, hostile);
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    EXPECT_TRUE(receipt->applied);
    EXPECT_EQ(receipt->monitor_id, hostile);
    auto const sets = root->events("set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["expected"], hostile);
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(std::filesystem::exists(m + std::to_string(i))) << i;
}

TEST_F(PwshScripts, ALevelThatNeverArrivesIsPolledForThreeSeconds)
{
    auto root = make_root({ { "displays", { display(k_id, 40, { 0, 40, 60, 100 }) } }, { "onSet", json::object() } });
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(receipt_text(change_display_brightness(60, k_id)),
        to_json(BrightnessReceipt { 60, 60, 40, k_id, { 0, 40, 60, 100 }, false, true,
            "Requested 60% (supported target 60%), but Windows last reported 40%. A change may have occurred. Check the display and use Restore if needed." }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(root->events("set").size(), 1u);
}

TEST_F(PwshScripts, FailuresInsideTheScripts)
{
    std::vector<int> const levels { 0, 50, 70, 100 };
    json const displays = { display(k_id, 70, levels) };
    // A failing query ends the query script with an error: the runner's policy message.
    {
        auto root = make_root({ { "displays", displays }, { "throwAt", "activeQuery" } });
        EXPECT_EQ(reading_text(read_display_brightness()), "refused: " + std::string(runner_message::k_blocked));
    }
    // Inside the confirmation script an error is reported as the state failed.
    {
        auto root = make_root({ { "displays", displays }, { "throwAt", "set" } });
        EXPECT_EQ(receipt_text(change_display_brightness(50, k_id)),
            to_json(BrightnessReceipt { 50, 50, {}, k_id, levels, false, true, std::string(change_message::k_not_confirmed) }));
    }
    {
        auto root = make_root({ { "displays", displays }, { "setReturnValue", 5 } });
        EXPECT_EQ(receipt_text(change_display_brightness(50, k_id)),
            to_json(BrightnessReceipt { 50, 50, {}, k_id, levels, false, true, std::string(change_message::k_not_confirmed) }));
        EXPECT_EQ(root->scenario()["displays"][0]["CurrentBrightness"], 70);
    }
    {
        auto root = make_root({ { "displays", displays }, { "methods", json::array() } });
        EXPECT_EQ(receipt_text(change_display_brightness(50, k_id)),
            to_json(BrightnessReceipt { 50, 50, 70, k_id, levels, false, false, std::string(change_message::k_no_new_change) }));
        EXPECT_TRUE(root->events("set").empty());
    }
}

}
