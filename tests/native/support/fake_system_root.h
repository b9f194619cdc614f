#pragma once

// A temporary Windows directory for the brightness tests: `SystemRoot` points at it while the
// object lives, and the interpreter below it is the fake PowerShell (or a wrapper a test writes)
// with its scenario file and run log beside it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumenpage::testing {

class FakeSystemRoot {
public:
    enum class Interpreter { fake, none };

    explicit FakeSystemRoot(nlohmann::json const& scenario, Interpreter = Interpreter::fake);
    ~FakeSystemRoot();
    FakeSystemRoot(FakeSystemRoot const&) = delete;
    FakeSystemRoot& operator=(FakeSystemRoot const&) = delete;

    std::filesystem::path const& root() const { return m_root; }
    // System32/WindowsPowerShell/v1.0, where the interpreter, scenario.json and log.txt are.
    std::filesystem::path interpreter_folder() const;
    // Puts an executable text (a shell script) in place of the interpreter.
    void install_interpreter_text(std::string_view text) const;

    nlohmann::json scenario() const;
    void write_scenario(nlohmann::json const&) const;

    // The interpreter's log, one JSON object per event: start (script, expected, target), set
    // (expected, target), end, badCommandLine, unknownScript; each with a time `t` in ms.
    std::vector<nlohmann::json> log() const;
    std::vector<nlohmann::json> events(std::string_view event) const;
    // Waits until the log holds `count` events of the kind; false when `limit` passes first.
    bool wait_for_events(std::string_view event, std::size_t count, std::chrono::milliseconds limit) const;

private:
    std::filesystem::path m_root;
    std::string m_saved_system_root;
    bool m_had_system_root { false };
};

// What the test process holds right now: open descriptors (/proc/self/fd) and live children
// of any of its threads (/proc/self/task/*/children).
std::size_t open_descriptor_count();
std::size_t child_process_count();

}
