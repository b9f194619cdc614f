// lumenpage-invoke run as a process against the fake interpreter.

#include "platform/process.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lumenpage::platform::HiddenProcess;
using lumenpage::testing::FakeSystemRoot;
using nlohmann::json;

// The exit code and the collected standard output of one run of the binary.
struct Run {
    int exit_code;
    std::string output;
};

// Starts the LUMENPAGE_INVOKE binary with a 64 KiB output limit and loops. A failed poll gives
// exit code -1, an exit returns its code with the collected output, and a still-running child has
// its output drained for up to 50 ms before the next poll. A failed start records a test failure
// and returns -1 with no output.
Run invoke(std::vector<std::string> const& arguments)
{
    auto process = HiddenProcess::start(LUMENPAGE_INVOKE, arguments, 1 << 16);
    if (!process) {
        ADD_FAILURE() << process.error();
        return { -1, {} };
    }
    for (;;) {
        auto ended = (*process)->poll_exit();
        if (!ended || *ended)
            return { ended ? **ended : -1, (*process)->collect_output().value_or("") };
        (*process)->drain_output_for(std::chrono::milliseconds(50));
    }
}

TEST(LumenpageInvoke, AnswersOneLineWithItsExitCode)
{
    std::string const id = "DISPLAY\\LEN40A0\\4&2f1c3a&0&UID265988_0";
    FakeSystemRoot root(json { { "displays", json::array({ { { "InstanceName", id }, { "Active", true }, { "CurrentBrightness", 70 }, { "Level", { 0, 50, 70, 100 } } } }) } });

    auto read = invoke({ "read_brightness" });
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.output, "ok {\"supported\":true,\"value\":70,\"monitorId\":" + json(id).dump()
            + ",\"supportedLevels\":[0,50,70,100],\"message\":\"One supported internal display detected. Its identity and supported brightness levels were recorded.\"}\n");

    // Worked: 45 is asked for with levels 0, 50, 70 and 100; the reply's "actual" is 50, and the
    // fake's scenario is rewritten with 50 as the current brightness.
    auto set = invoke({ "set_brightness", json { { "value", 45 }, { "monitorId", id } }.dump() });
    EXPECT_EQ(set.exit_code, 0);
    ASSERT_TRUE(set.output.starts_with("ok {")) << set.output;
    EXPECT_EQ(json::parse(set.output.substr(3))["actual"], 50);
    EXPECT_EQ(root.scenario()["displays"][0]["CurrentBrightness"], 50);

    auto refused = invoke({ "set_brightness", R"({"value":101,"monitorId":"X"})" });
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output, "refused \"Brightness must be between 0 and 100.\"\n");

    auto other_window = invoke({ "read_brightness", "--window", "lab" });
    EXPECT_EQ(other_window.exit_code, 1);
    EXPECT_EQ(other_window.output, "refused \"Native controls are restricted to the main app window.\"\n");
    EXPECT_EQ(root.events("start").size(), 3u);
}

TEST(LumenpageInvoke, UsageAndHelp)
{
    FakeSystemRoot root(json { { "displays", json::array() } });
    auto help = invoke({ "--help" });
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: lumenpage-invoke COMMAND [JSON-ARGS] [--window LABEL]\n"));
    // No command, an extra argument, --window without a label, and an unknown flag each exit with
    // code 2 and print nothing to standard output.
    for (auto const& arguments : std::vector<std::vector<std::string>> { {}, { "read_brightness", "{}", "extra" }, { "--window" }, { "--bogus", "read_brightness" } }) {
        auto run = invoke(arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.output, "");
    }
    // The empty log shows that neither help nor any usage error ran the interpreter.
    EXPECT_TRUE(root.log().empty());
}

}
