// The Win32 side of the hidden-process seam, against a real child program (tests/fixtures/
// win32_child.cpp) under Windows or Wine.

#include "child.h"
#include "platform/process.h"
#include "platform/win32/command_line.h"

#include <cctype>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <windows.h>

namespace lumenpage::platform {
namespace {

using test::child_program;
using test::run_child;
using test::run_to_end;

// Runs the child fixture in its "echo" mode and returns the string array stored under the key
// `list` in the JSON it prints. If the child fails to start or exits non-zero, the test is marked
// failed and an empty vector is returned, so the caller's comparison fails too and no parse of
// missing output is tried.
std::vector<std::string> echoed(std::vector<std::string> const& arguments, char const* list)
{
    // The mode word goes first so the child reads it as its mode, and the test's arguments follow
    // it one for one.
    std::vector<std::string> command { "echo" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto finished = run_child(command);
    if (!finished || finished->exit_code != 0) {
        ADD_FAILURE() << "the echo child did not finish";
        return {};
    }
    // `at` throws when the report lacks the key, and GoogleTest reports that as an exception in
    // the test.
    return nlohmann::json::parse(finished->output).at(list).get<std::vector<std::string>>();
}

// A script in the shape the runner sends (long, with quotes and backslashes), 30,000 characters.
std::string long_script()
{
    // The loop adds numbered lines until the script reaches 30,000 characters. Each line holds a
    // single-quoted path full of backslashes and a double-quoted string with a backslash before a
    // quote, so the quoting rules for backslashes are exercised many times over.
    std::string script = "\n$ErrorActionPreference = 'Stop'\n";
    for (int i = 0; script.size() < 30000; ++i)
        script += "$path" + std::to_string(i) + " = 'C:\\Windows\\Temp\\'; Write-Output \"level\\\" $path" + std::to_string(i) + "\"\n";
    // The last line usually runs past the mark, so the script is cut to exactly 30,000 characters,
    // possibly mid-line; here it is only echoed back, never run.
    script.resize(30000);
    return script;
}

// One parameter of the suite: `label` becomes the case's name in test names and failure messages,
// and `arguments` is the list sent to the child and expected back.
struct QuotingCase {
    char const* label;
    std::vector<std::string> arguments;
};

// GoogleTest finds this printer by argument-dependent lookup and uses it for parameter values.
// Printing only the label keeps a failure message short, rather than dumping the 30,000-character
// script.
void PrintTo(QuotingCase const& quoting_case, std::ostream* out)
{
    *out << quoting_case.label;
}

// Empty fixture; all the work is in the parameterised test, which runs once per QuotingCase value.
class EachArgumentArrives : public testing::TestWithParam<QuotingCase> { };

TEST_P(EachArgumentArrives, AsItWasGiven)
{
    // Each case starts the child twice, once for each way the child splits the same command line.
    auto const& arguments = GetParam().arguments;
    // The C runtime's split and the shell's split of the same line must both give it back.
    EXPECT_EQ(echoed(arguments, "argv"), arguments);
    // "split" is the child's second reading of the same line. Both readings must return the list
    // unchanged, element for element, including empty and whitespace-only arguments.
    EXPECT_EQ(echoed(arguments, "split"), arguments);
}

// The third argument names each instance from its label. Without it, GoogleTest would number the
// instances instead.
INSTANTIATE_TEST_SUITE_P(Win32Process, EachArgumentArrives,
    testing::Values(
        QuotingCase { "plain words", { "-NoLogo", "-NoProfile", "-NonInteractive", "-Command" } },
        QuotingCase { "empty arguments", { "", "between", "", "" } },
        QuotingCase { "spaces and tabs", { "two words", " leading", "trailing ", "tab\there", "\t" } },
        QuotingCase { "quotes", { "say \"hi\"", "\"", "\"\"", "'single'", "a\"b c\"d" } },
        QuotingCase { "backslashes before quotes", { "\\\"", "a\\\\\"b", "\\\\\\\"x y", "end\\\"" } },
        QuotingCase { "trailing backslashes", { "C:\\dir with space\\", "C:\\plain\\", "\\\\", "x \\\\\\" } },
        QuotingCase { "backslashes elsewhere", { "C:\\Windows\\System32", "\\\\server\\share", "a\\ b" } },
        QuotingCase { "line breaks and other controls", { "one\ntwo", "cr\r\nlf", "v\vtab", "bell\x07" } },
        QuotingCase { "text beyond ASCII", { "Grüße €", "\xF0\x9D\x84\x9E clef", "日本語 テキスト" } },
        QuotingCase { "a runner command", { "-Command", "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false); \n$x = \"a b\"; Write-Output \"$x\\\\\"" } },
        QuotingCase { "a 30,000-character script", { "-NoLogo", "-Command", long_script() } }),
    [](testing::TestParamInfo<QuotingCase> const& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so every
        // other character becomes '_'. For example, "a 30,000-character script" becomes
        // "a_30_000_character_script".
        std::string name;
        for (char c : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// These fix the quoting rules exactly, where the round-trip test only checks that the result
// survives.
TEST(Win32Process, QuotesOnlyWhatNeedsIt)
{
    using win32::quote_windows_argument;
    // An argument with no space, tab or quote is passed bare.
    EXPECT_EQ(quote_windows_argument(L"-NoLogo"), L"-NoLogo");
    // A trailing backslash needs no doubling while no closing quote follows it.
    EXPECT_EQ(quote_windows_argument(L"C:\\dir\\"), L"C:\\dir\\");
    // An empty argument must become a pair of quotes, or it would vanish from the command line.
    EXPECT_EQ(quote_windows_argument(L""), L"\"\"");
    // Once quotes are added, a trailing backslash is doubled: "a b\" becomes "a b\\" in quotes.
    // Otherwise it would escape the closing quote.
    EXPECT_EQ(quote_windows_argument(L"a b\\"), L"\"a b\\\\\"");
    // One backslash before a quote becomes three: two for the backslash itself and one that
    // escapes the quote. So a\"b becomes "a\\\"b" in quotes.
    EXPECT_EQ(quote_windows_argument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
}

// Every case must fail before a child runs, with a non-empty message and no handle left open, so
// each refusal path must close whatever it opened.
TEST(Win32Process, RefusesWhatNoCommandLineCanCarry)
{
    struct Case {
        char const* label;
        std::string program;
        std::vector<std::string> arguments;
    };
    // A null character cannot appear inside a Windows command line. Bytes that are not UTF-8, or
    // that encode a surrogate, cannot be turned into UTF-16. A 40,000-character argument is over
    // the 32,767-character limit of CreateProcess.
    std::vector<Case> cases {
        { "a null character", child_program(), { "echo", std::string("a\0b", 3) } },
        { "an argument that is not UTF-8", child_program(), { "echo", "\xff" } },
        { "an encoded surrogate", child_program(), { "echo", "\xed\xa0\x80" } },
        { "a line longer than Windows takes", child_program(), { "echo", std::string(40000, 'a') } },
        { "a quote in the program path", "C:\\a\"b.exe", {} },
        { "a program that does not exist", "C:\\no\\such\\program.exe", {} },
    };
    for (auto const& c : cases) {
        // The handle count is taken afresh for each case, so a leak is pinned to the case that
        // caused it.
        auto before = test::open_handle_count();
        // The last argument is the output byte limit, the same 4096 used in
        // KeepsTheFirstBytesAndDrainsTheRest.
        auto started = HiddenProcess::start(c.program, c.arguments, 4096);
        EXPECT_FALSE(started.has_value()) << c.label;
        // error() is read only after a failed start, since the result holds no error when the
        // start succeeded.
        if (!started) {
            EXPECT_FALSE(started.error().empty()) << c.label;
        }
        // An equal count means any handle opened on the way to the refusal was closed.
        EXPECT_EQ(test::open_handle_count(), before) << c.label;
    }
}

TEST(Win32Process, ReportsTheExitCode)
{
    // 259 is STILL_ACTIVE: a child that ends with it must still be seen as ended.
    for (auto [given, expected] : std::vector<std::pair<char const*, int>> { { "0", 0 }, { "3", 3 }, { "259", 259 }, { "4294967295", -1 } }) {
        auto finished = run_child({ "exit", given });
        ASSERT_TRUE(finished) << given;
        EXPECT_EQ(finished->exit_code, expected) << given;
        // The "exit" mode prints nothing, so any captured output would point to a fault in the
        // capture.
        EXPECT_EQ(finished->output, "");
    }
}

TEST(Win32Process, KeepsTheFirstBytesAndDrainsTheRest)
{
    // A megabyte fills any pipe many times over: the child ends only if it is drained.
    auto large = run_child({ "print", "1000000" }, 4096);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->exit_code, 0);
    EXPECT_EQ(large->output, std::string(4096, 'x'));

    // Below the limit, nothing is cut: all 10 bytes arrive.
    auto small = run_child({ "print", "10" }, 4096);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->output, std::string(10, 'x'));
}

TEST(Win32Process, StandardInputAndErrorAreTheNullDevice)
{
    // In "streams" mode the child reports in JSON what it read from standard input and how much it
    // wrote to standard error.
    auto finished = run_child({ "streams" });
    ASSERT_TRUE(finished);
    auto report = nlohmann::json::parse(finished->output);
    // Reading ends at once with nothing; writing succeeds and none of it reaches the output.
    EXPECT_EQ(report.at("stdinBytes"), 0);
    EXPECT_EQ(report.at("stderrWritten"), 18);
    // The standard-error text must not show up in the captured output, so standard error is not
    // joined to the output pipe.
    EXPECT_EQ(finished->output.find("to standard error"), std::string::npos);
}

// The child's pid, from the line it prints first.
DWORD read_pid(HiddenProcess& process)
{
    // Polls 200 times, draining for 50 ms each time, which is about 10 seconds in all. It stops
    // once a full line has arrived and parses the output collected so far as the child's JSON
    // line. On timeout it marks a failure and returns 0.
    for (int round = 0; round < 200; ++round) {
        process.drain_output_for(std::chrono::milliseconds(50));
        auto output = process.collect_output();
        // `output` may be empty, and the pid is read only once a newline shows the line is
        // complete.
        if (output && output->find('\n') != std::string::npos)
            return nlohmann::json::parse(*output).at("pid").get<DWORD>();
    }
    ADD_FAILURE() << "the child printed no pid";
    return 0;
}

bool has_ended(DWORD pid)
{
    // OpenProcess fails once no process with that pid exists, and that counts as ended. Otherwise
    // the handle is waited on for up to 5 seconds.
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!handle)
        return true;
    bool ended = WaitForSingleObject(handle, 5000) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return ended;
}

TEST(Win32Process, TerminatesAHungChildWithExitCode1)
{
    // "hang" keeps the child running until it is stopped, after it prints its pid line.
    auto process = HiddenProcess::start(child_program(), std::vector<std::string> { "hang" }, 4096);
    ASSERT_TRUE(process);
    DWORD pid = read_pid(**process);
    // The outer result reports whether polling itself worked; the inner optional is empty while
    // the child still runs.
    auto running = (*process)->poll_exit();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());

    (*process)->terminate_and_wait();
    auto ended = (*process)->poll_exit();
    ASSERT_TRUE(ended);
    // A terminated child reports exit code 1.
    EXPECT_EQ(*ended, std::optional<int>(1));
    // Checked by pid outside the HiddenProcess, so the real process must be gone, not just marked
    // as gone.
    EXPECT_TRUE(has_ended(pid));
}

TEST(Win32Process, DestroyingEndsARunningChild)
{
    // Declared outside the block so the pid outlives the HiddenProcess whose destructor is under
    // test.
    DWORD pid = 0;
    {
        auto process = HiddenProcess::start(child_program(), std::vector<std::string> { "hang" }, 4096);
        ASSERT_TRUE(process);
        pid = read_pid(**process);
    }
    // The HiddenProcess was destroyed at the closing brace while its child was still hanging, so
    // the destructor must end that child.
    EXPECT_TRUE(has_ended(pid));
}

TEST(Win32Process, AGrandchildHoldingTheOutputOpenDoesNotHoldTheCaller)
{
    // In "orphan" mode the child starts a grandchild that keeps the output pipe open, then exits.
    auto process = HiddenProcess::start(child_program(), std::vector<std::string> { "orphan" }, 4096);
    ASSERT_TRUE(process);
    // run_to_end must return when the child exits, not wait for the pipe to close, since the
    // grandchild holds it open.
    auto finished = run_to_end(**process);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->exit_code, 0);
    // The grandchild still runs and holds the pipe; its pid arrives through it.
    DWORD pid = read_pid(**process);
    // The grandchild is ended by hand so it does not outlive the test; the wait of up to 5 seconds
    // lets it go before the test returns.
    HANDLE grandchild = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(grandchild, nullptr);
    TerminateProcess(grandchild, 1);
    WaitForSingleObject(grandchild, 5000);
    CloseHandle(grandchild);
}

// Each outcome runs between two handle counts, and the counts must match for every way a
// HiddenProcess can end.
TEST(Win32Process, LeavesNoHandleOpenOnAnyPath)
{
    struct Outcome {
        char const* label;
        std::function<void()> run;
    };
    std::vector<Outcome> outcomes {
        { "normal end", [] { run_child({ "echo", "a b" }); } },
        { "non-zero exit", [] { run_child({ "exit", "7" }); } },
        { "output over the limit", [] { run_child({ "print", "100000" }, 4096); } },
        { "terminated", [] {
             // Drains for 50 ms before terminating, so the child is up and has a pipe in use when
             // terminate_and_wait runs.
             auto process = HiddenProcess::start(child_program(), std::vector<std::string> { "hang" }, 4096);
             ASSERT_TRUE(process);
             (*process)->drain_output_for(std::chrono::milliseconds(50));
             (*process)->terminate_and_wait();
             (void)(*process)->poll_exit();
         } },
        { "destroyed while running", [] {
             // The process is dropped at the end of the lambda while the child still hangs, so the
             // destructor's cleanup is what gets counted.
             auto process = HiddenProcess::start(child_program(), std::vector<std::string> { "hang" }, 4096);
             ASSERT_TRUE(process);
         } },
        { "start failure", [] { (void)HiddenProcess::start("C:\\no\\such\\program.exe", {}, 4096); } },
    };
    // The first start loads what a start needs once (libraries, the null device's driver).
    run_child({ "exit", "0" });
    // Runs after the warm-up start, so handles opened once for the whole process are already
    // counted in `before`.
    for (auto const& outcome : outcomes) {
        auto before = test::open_handle_count();
        // A count of zero would mean the counting failed, which would make the equality check
        // meaningless.
        ASSERT_GT(before, 0u);
        outcome.run();
        EXPECT_EQ(test::open_handle_count(), before) << outcome.label;
    }
}

}
}
