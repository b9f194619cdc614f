/*
 * Builds a throwaway directory shaped like a Windows system root, with the fake PowerShell and its
 * scenario.json in the interpreter folder. SystemRoot points at it until destruction restores the
 * old value. Tests read the interpreter's log.txt as one JSON event per line and poll it until
 * enough events of a kind arrive. Two free functions count the process's open descriptors and live
 * children through /proc, so tests can check that nothing leaked.
 */
#include "fake_system_root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace lumenpage::testing {

namespace fs = std::filesystem;

FakeSystemRoot::FakeSystemRoot(nlohmann::json const& scenario, Interpreter interpreter)
{
    std::string pattern = (fs::temp_directory_path() / "lumenpage-systemroot-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern` then holds the new
    // directory's path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    fs::create_directories(interpreter_folder());
    if (interpreter == Interpreter::fake) {
        // The binary named by LUMENPAGE_FAKE_POWERSHELL is copied in, and owner read, write and
        // execute are added so it can be run.
        fs::copy_file(LUMENPAGE_FAKE_POWERSHELL, interpreter_folder() / "powershell.exe");
        fs::permissions(interpreter_folder() / "powershell.exe", fs::perms::owner_all, fs::perm_options::add);
    }
    write_scenario(scenario);
    // The old value is kept before it is overwritten. The destructor then restores it, or unsets
    // the variable when there was none.
    if (const char* saved = std::getenv("SystemRoot")) {
        m_had_system_root = true;
        m_saved_system_root = saved;
    }
    ::setenv("SystemRoot", m_root.c_str(), 1);
}

FakeSystemRoot::~FakeSystemRoot()
{
    if (m_had_system_root)
        ::setenv("SystemRoot", m_saved_system_root.c_str(), 1);
    else
        ::unsetenv("SystemRoot");
    // The error_code form of remove_all does not throw, so a failed removal cannot throw out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path FakeSystemRoot::interpreter_folder() const
{
    return m_root / "System32" / "WindowsPowerShell" / "v1.0";
}

void FakeSystemRoot::install_interpreter_text(std::string_view text) const
{
    auto const path = interpreter_folder() / "powershell.exe";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // `replace` sets the permissions to exactly owner read, write and execute, so the script can
    // run whatever the new file started with.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

nlohmann::json FakeSystemRoot::scenario() const
{
    std::ifstream in(interpreter_folder() / "scenario.json", std::ios::binary);
    return nlohmann::json::parse(in);
}

void FakeSystemRoot::write_scenario(nlohmann::json const& scenario) const
{
    std::ofstream out(interpreter_folder() / "scenario.json", std::ios::binary | std::ios::trunc);
    out << scenario.dump(2);
}

std::vector<nlohmann::json> FakeSystemRoot::log() const
{
    std::vector<nlohmann::json> entries;
    std::ifstream in(interpreter_folder() / "log.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written by a running interpreter is not an event yet.
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<nlohmann::json> FakeSystemRoot::events(std::string_view event) const
{
    std::vector<nlohmann::json> found;
    for (auto& entry : log())
        if (entry.value("event", std::string()) == event)
            found.push_back(std::move(entry));
    return found;
}

bool FakeSystemRoot::wait_for_events(std::string_view event, std::size_t count, std::chrono::milliseconds limit) const
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    // Each round reads the whole log again, pausing 5 ms between rounds until the deadline.
    while (events(event).size() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t open_descriptor_count()
{
    std::size_t count = 0;
    // Each entry in /proc/self/fd is one open descriptor. The iterator's own descriptor for that
    // directory is included in the count.
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::size_t child_process_count()
{
    std::size_t count = 0;
    for (auto const& task : fs::directory_iterator("/proc/self/task")) {
        // Each thread's children file lists the pids of its live children, separated by spaces,
        // and the loop counts the numbers it reads.
        std::ifstream in(task.path() / "children");
        long pid;
        while (in >> pid)
            ++count;
    }
    return count;
}

}
