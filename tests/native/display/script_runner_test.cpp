// The script runner with real processes: the fake interpreter below a temporary SystemRoot.

#include "display/brightness_reading.h"
#include "display/script_runner.h"

#include "fake_system_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace lumenpage::display;
using lumenpage::testing::child_process_count;
using lumenpage::testing::FakeSystemRoot;
using lumenpage::testing::open_descriptor_count;
using nlohmann::json;

// One active display at brightness 50 with levels 0, 50 and 100: enough for the fake to answer the
// query script, so each case can vary only how the process behaves.
json const k_one_display = { { "displays", json::array({ { { "InstanceName", "DISPLAY\\LEN40A0\\4&1_0" }, { "Active", true }, { "CurrentBrightness", 50 }, { "Level", { 0, 50, 100 } } } }) } };

// Returns a copy of the one-display scenario whose "query" entry holds the given behaviour (output
// text or hex, repeat count, exit code, hang), leaving the shared constant unchanged.
json with_query_behaviour(json behaviour)
{
    json scenario = k_one_display;
    scenario["query"] = std::move(behaviour);
    return scenario;
}

// Kept as std::string so they can be wrapped in std::unexpected and compared directly with a
// ScriptOutcome.
std::string const k_blocked(runner_message::k_blocked);
std::string const k_unreadable(runner_message::k_unreadable);

// One table row: a trace name, the query behaviour handed to the fake, and the exact outcome
// run_brightness_script must return.
struct RunnerCase {
    const char* name;
    json behaviour;
    ScriptOutcome expected;
};

TEST(Runner, OutputAndMessagesLeaveNothingBehind)
{
    std::string const a4095(4095, 'a');
    // The rows cover trimming of Unicode white space at both ends (zero-width space and BOM are
    // kept), a 4096-byte cap, UTF-8 checks on what is kept, and a nonzero exit code winning over
    // any output. Worked: 4094 'a' plus the two-byte é is exactly 4096 bytes, so é stays and "zz"
    // is cut; 4095 'a' plus é cuts é after its first byte, giving unreadable.
    RunnerCase const cases[] {
        { "crlf", { { "stdout", "{\"a\":1}\r\n" } }, "{\"a\":1}" },
        { "every white space", { { "stdout", "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000x y\u3000\r\n" } }, "x y" },
        { "zero-width space and BOM are not white space", { { "stdout", "\u200bx\ufeff" } }, "\u200bx\ufeff" },
        { "only white space", { { "stdout", " \r\n" } }, "" },
        { "over 4096 bytes", { { "stdout", "a" }, { "repeat", 5000 } }, std::string(4096, 'a') },
        { "cut inside a character", { { "stdout", a4095 + "\u00e9" } }, std::unexpected(k_unreadable) },
        { "a character ending at the bound", { { "stdout", std::string(4094, 'a') + "\u00e9zz" } }, std::string(4094, 'a') + "\u00e9" },
        { "four-byte character cut", { { "stdout", std::string(4093, 'a') + "\U0001F600" } }, std::unexpected(k_unreadable) },
        { "stray continuation byte", { { "stdoutHex", "7b807d" } }, std::unexpected(k_unreadable) },
        { "overlong slash", { { "stdoutHex", "c0af" } }, std::unexpected(k_unreadable) },
        { "encoded surrogate", { { "stdoutHex", "eda080" } }, std::unexpected(k_unreadable) },
        { "above U+10FFFF", { { "stdoutHex", "f4908080" } }, std::unexpected(k_unreadable) },
        { "UTF-16 output with its mark", { { "stdoutHex", "fffe7b007d00" } }, std::unexpected(k_unreadable) },
        { "NUL bytes pass (the decoders refuse them)", { { "stdoutHex", "7b007d" } }, std::string("{\0}", 3) },
        { "exit 1 after a valid reply", { { "stdout", "{\"supported\":false,\"supportedLevels\":[]}" }, { "exitCode", 1 } }, std::unexpected(k_blocked) },
        { "exit 255 with unreadable output", { { "stdoutHex", "ff" }, { "exitCode", 255 } }, std::unexpected(k_blocked) },
        { "a megabyte and exit 1", { { "stdout", "x" }, { "repeat", 1 << 20 }, { "exitCode", 1 } }, std::unexpected(k_blocked) },
    };
    // Counts are taken before each case and compared after its fixture is destroyed, so a pipe
    // descriptor or unreaped child left by any one case fails under that case's trace name.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const descriptors = open_descriptor_count();
        auto const children = child_process_count();
        {
            FakeSystemRoot root(with_query_behaviour(c.behaviour));
            EXPECT_EQ(run_brightness_script(query_script()), c.expected);
            // Exactly one "start" shows the fake ran the query script once, also in the cases
            // whose outcome is an error.
            EXPECT_EQ(root.events("start").size(), 1u);
        }
        EXPECT_EQ(open_descriptor_count(), descriptors);
        EXPECT_EQ(child_process_count(), children);
    }
}

// The output is a megabyte, far past the cap, yet the answer is the first 4096 bytes and comes
// when the script ends.
TEST(Runner, AMegabyteOfOutputIsAnsweredWhenTheScriptEnds)
{
    FakeSystemRoot root(with_query_behaviour({ { "stdout", "x" }, { "repeat", 1 << 20 } }));
    auto const started = std::chrono::steady_clock::now();
    auto outcome = run_brightness_script(query_script());
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(outcome, std::string(4096, 'x'));
    // Not a speed check: a runner that let the pipe fill would only answer at the time-out.
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST(Runner, WithoutSystemRootNoProcessStarts)
{
    FakeSystemRoot root(k_one_display);
    ::unsetenv("SystemRoot");
    auto const children = child_process_count();
    // With SystemRoot removed after the fixture is built, the runner gives the no-system-directory
    // message; the unchanged child count and the empty log show that nothing was started.
    EXPECT_EQ(run_brightness_script(query_script()), std::unexpected(std::string(runner_message::k_no_system_directory)));
    EXPECT_EQ(child_process_count(), children);
    EXPECT_TRUE(root.log().empty());
}

TEST(Runner, AMissingOrUnrunnableInterpreterIsNotStarted)
{
    auto const descriptors = open_descriptor_count();
    std::string const could_not_start(runner_message::k_could_not_start);
    {
        // Interpreter::none builds the root without powershell.exe, so the path under SystemRoot
        // names no file.
        FakeSystemRoot root(k_one_display, FakeSystemRoot::Interpreter::none);
        EXPECT_EQ(run_brightness_script(query_script()), std::unexpected(could_not_start));
        // A powershell.exe on the search path is never used.
        ::setenv("SystemRoot", (root.root() / "elsewhere").c_str(), 1);
        // SystemRoot now names a folder with no interpreter under it, and the runner still does
        // not fall back to a search.
        EXPECT_EQ(run_brightness_script(query_script()), std::unexpected(could_not_start));
    }
    {
        // Here the interpreter exists but cannot be executed.
        FakeSystemRoot root(k_one_display);
        // Tests may run as root, who may run a file with any execute bit set.
        std::filesystem::permissions(root.interpreter_folder() / "powershell.exe",
            std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::remove);
        EXPECT_EQ(run_brightness_script(query_script()), std::unexpected(could_not_start));
    }
    // Checked once after both blocks, so none of the three failed starts may leave a descriptor
    // open.
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST(Runner, InterpreterPathJoinsSystemRoot)
{
    // The fixed System32 subpath is appended to the root; a trailing slash is not doubled, and an
    // empty root gives a path that starts at "/".
    EXPECT_EQ(interpreter_path("/srv/windows"), "/srv/windows/System32/WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_EQ(interpreter_path("/srv/windows/"), "/srv/windows/System32/WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_EQ(interpreter_path(""), "/System32/WindowsPowerShell/v1.0/powershell.exe");
}

TEST(Runner, TheFakeInterpreterRefusesAnyOtherScript)
{
    // The fixture must notice a script that is not one of the embedded ones, or it proves
    // nothing about what the program sends.
    FakeSystemRoot root(k_one_display);
    // A leading newline or a trailing space is enough for the fake to log "unknownScript" instead
    // of "start"; the runner then reports blocked.
    EXPECT_EQ(run_brightness_script("\nGet-Process"), std::unexpected(k_blocked));
    EXPECT_EQ(run_brightness_script(std::string(query_script()) + " "), std::unexpected(k_blocked));
    EXPECT_EQ(root.events("unknownScript").size(), 2u);
    EXPECT_TRUE(root.events("start").empty());
}

TEST(RunnerTimeOut, AHungScriptEndsJustAfterTwelveSeconds)
{
    auto const descriptors = open_descriptor_count();
    auto const children = child_process_count();
    {
        FakeSystemRoot root(with_query_behaviour({ { "hang", true } }));
        auto const started = std::chrono::steady_clock::now();
        auto outcome = run_brightness_script(query_script());
        std::chrono::duration<double> const took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(outcome, std::unexpected(std::string(runner_message::k_timed_out)));
        // The lower bound shows the runner waits the whole twelve seconds before ending the child.
        EXPECT_GE(took.count(), 12.0);
        // One polling interval, plus the time to end the process on a busy two-core machine.
        EXPECT_LT(took.count(), 12.0 + 0.05 + 0.1);
        EXPECT_EQ(root.events("start").size(), 1u);
        // The fake never logs an end, so the process was stopped rather than finishing on its own.
        EXPECT_TRUE(root.events("end").empty());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_EQ(child_process_count(), children);
}

struct IdentityCase {
    const char* identity;
    const char* expression;
};

// Each UTF-16 code unit becomes a decimal number inside a [char[]] array that -join turns back
// into text. Worked: U+1F600 becomes the surrogates 55357 and 56832. Quotes, $, the backtick, the
// semicolon and control characters reach the script only as numbers.
TEST(IdentityExpression, CodeUnitsInDecimal)
{
    IdentityCase const cases[] {
        { "AB", "(-join [char[]]@(65,66))" },
        { "A", "(-join [char[]]@(65))" },
        { "\U0001F600", "(-join [char[]]@(55357,56832))" },
        { "a\U00010000\U0010FFFF", "(-join [char[]]@(97,55296,56320,56319,57343))" },
        { "'\"", "(-join [char[]]@(39,34))" },
        { "$(x)`;", "(-join [char[]]@(36,40,120,41,96,59))" },
        { "a\nb\r", "(-join [char[]]@(97,10,98,13))" },
        { "\u00e9\u20ac\uffff", "(-join [char[]]@(233,8364,65535))" },
        { "0\t", "(-join [char[]]@(48,9))" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(identity_expression(c.identity), c.expression) << c.identity;
}

}
