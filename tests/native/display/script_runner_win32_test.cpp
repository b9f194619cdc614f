// The script runner on Windows (or Wine) with real processes: the fake interpreter
// (fake_powershell.exe, built beside the suite) below a temporary SystemRoot.

#include "display/brightness_reading.h"
#include "display/script_runner.h"

#include "../platform/win32/child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using namespace lumenpage::display;
using lumenpage::test::open_handle_count;
using nlohmann::json;

fs::path beside_suite(std::wstring_view name)
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path() / name;
}

// SystemRoot points at a temporary folder while this lives. The runner reads it with getenv,
// and the C runtime keeps its own copy of the environment: SetEnvironmentVariableW alone is
// not seen there, _putenv_s changes both. (Wine gives a child SystemRoot=C:\windows whatever
// is set here; the runner's absolute interpreter path does not depend on the child's.)
class TemporarySystemRoot {
public:
    explicit TemporarySystemRoot(json const& scenario)
    {
        static int made = 0;
        m_root = fs::temp_directory_path() / ("lumenpage-systemroot-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
        fs::remove_all(m_root);
        fs::create_directories(folder());
        fs::copy_file(beside_suite(L"fake_powershell.exe"), folder() / "powershell.exe");
        std::ofstream(folder() / "scenario.json", std::ios::binary) << scenario.dump();
        if (char const* saved = std::getenv("SystemRoot"))
            m_saved = saved;
        if (_putenv_s("SystemRoot", m_root.string().c_str()) != 0)
            throw std::runtime_error("SystemRoot could not be set");
    }
    ~TemporarySystemRoot()
    {
        // An empty value removes the variable.
        _putenv_s("SystemRoot", m_saved.c_str());
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    TemporarySystemRoot(TemporarySystemRoot const&) = delete;
    TemporarySystemRoot& operator=(TemporarySystemRoot const&) = delete;

    fs::path folder() const { return m_root / "System32" / "WindowsPowerShell" / "v1.0"; }

    std::size_t events(std::string_view kind) const
    {
        std::size_t count = 0;
        std::ifstream in(folder() / "log.txt", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            auto entry = json::parse(line, nullptr, false);
            if (!entry.is_discarded() && entry.value("event", std::string()) == kind)
                ++count;
        }
        return count;
    }

private:
    fs::path m_root;
    std::string m_saved;
};

json with_query_behaviour(json behaviour)
{
    json scenario = { { "displays", json::array({ { { "InstanceName", "DISPLAY\\LEN40A0\\4&1_0" }, { "Active", true }, { "CurrentBrightness", 50 }, { "Level", { 0, 50, 100 } } } }) } };
    scenario["query"] = std::move(behaviour);
    return scenario;
}

std::string const k_blocked(runner_message::k_blocked);
std::string const k_unreadable(runner_message::k_unreadable);

struct RunnerCase {
    char const* name;
    json behaviour;
    ScriptOutcome expected;
};

TEST(Win32Runner, OutputExitCodesAndHandles)
{
    RunnerCase const cases[] {
        { "crlf", { { "stdout", "{\"a\":1}\r\n" } }, "{\"a\":1}" },
        { "only white space", { { "stdout", " \r\n" } }, "" },
        { "over 4096 bytes", { { "stdout", "a" }, { "repeat", 5000 } }, std::string(4096, 'a') },
        { "cut inside a character", { { "stdout", std::string(4095, 'a') + "\u00e9" } }, std::unexpected(k_unreadable) },
        { "exit 1 after a valid reply", { { "stdout", "{\"supported\":false,\"supportedLevels\":[]}" }, { "exitCode", 1 } }, std::unexpected(k_blocked) },
        { "a megabyte and exit 1", { { "stdout", "x" }, { "repeat", 1 << 20 }, { "exitCode", 1 } }, std::unexpected(k_blocked) },
    };
    {
        // The first start loads what a start needs once (libraries, the null device's driver).
        TemporarySystemRoot root(with_query_behaviour({ { "stdout", "{}" } }));
        EXPECT_EQ(run_brightness_script(query_script()), "{}");
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const handles = open_handle_count();
        {
            TemporarySystemRoot root(with_query_behaviour(c.behaviour));
            EXPECT_EQ(run_brightness_script(query_script()), c.expected);
            EXPECT_EQ(root.events("start"), 1u);
            EXPECT_EQ(root.events("badCommandLine"), 0u);
        }
        EXPECT_EQ(open_handle_count(), handles);
    }
}

TEST(Win32Runner, WithoutSystemRootNoProcessStarts)
{
    TemporarySystemRoot root(with_query_behaviour({}));
    _putenv_s("SystemRoot", "");
    EXPECT_EQ(run_brightness_script(query_script()), std::unexpected(std::string(runner_message::k_no_system_directory)));
    EXPECT_EQ(root.events("start"), 0u);
}

TEST(Win32RunnerTimeOut, AHungScriptEndsJustAfterTwelveSeconds)
{
    auto const handles = open_handle_count();
    {
        TemporarySystemRoot root(with_query_behaviour({ { "hang", true } }));
        auto const started = std::chrono::steady_clock::now();
        auto outcome = run_brightness_script(query_script());
        std::chrono::duration<double> const took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(outcome, std::unexpected(std::string(runner_message::k_timed_out)));
        EXPECT_GE(took.count(), 12.0);
        // One polling interval, plus the time to end the process on a busy two-core machine.
        EXPECT_LT(took.count(), 12.0 + 0.05 + 0.25);
        EXPECT_EQ(root.events("start"), 1u);
        EXPECT_EQ(root.events("end"), 0u);
    }
    EXPECT_EQ(open_handle_count(), handles);
}

}
