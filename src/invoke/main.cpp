// lumenpage-invoke: runs one native command through the same bridge, lock, pool and
// operations as the window, and prints what the page would have received.

#include "bridge/bridge.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Shown on stdout for --help with status 0, and on stderr after a usage problem with status 2.
constexpr std::string_view k_usage = R"(Usage: lumenpage-invoke COMMAND [JSON-ARGS] [--window LABEL]

Runs one command of the Lumenpage command bridge and prints one line:
  ok <the success value as compact JSON>       exit status 0
  refused <the refusal text as a JSON string>  exit status 1
Bad usage prints this text to standard error and exits with status 2.

Commands:
  read_brightness                          reads the supported display's brightness
  set_brightness '{"value": 55, "monitorId": "..."}'
                                           sets it and reads it back
  open_external_url '{"url": "https://..."}'
                                           opens an approved link in the browser
Options:
  --window LABEL   the calling window's label (default: main)
  --help           shows this text
)";

// The terminal's stand-in for the window's event loop: replies are queued here and run on
// the main thread, as the shell runs them on its UI thread.
class MainThreadQueue {
public:
    // May be called from any thread. The lock is released before notifying, so the woken thread
    // can take the item at once.
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
        }
        m_ready.notify_one();
    }

    // `done` is checked only between items, and the wait blocks while the queue is empty. So
    // `done` must be set by a posted item, or this never returns.
    void run_until(bool const& done)
    {
        while (!done) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_work.empty(); });
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

// Prints the problem, when there is one, followed by the usage text. Returns 2 so main can return
// it directly.
int usage_error(std::string_view problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "lumenpage-invoke: %.*s\n\n", static_cast<int>(problem.size()), problem.data());
    std::fprintf(stderr, "%.*s", static_cast<int>(k_usage.size()), k_usage.data());
    return 2;
}

}

int main(int argc, char** argv)
{
    std::optional<std::string> command;
    std::optional<std::string> arguments;
    // Without --window, the label is the bridge's main window label.
    std::string window_label(lumenpage::bridge::k_main_window_label);

    // --help wins wherever it appears. --window consumes the next argument. The first bare
    // argument is the command, the second is its JSON arguments, and any third is refused.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("%.*s", static_cast<int>(k_usage.size()), k_usage.data());
            return 0;
        }
        if (argument == "--window") {
            if (i + 1 >= argc)
                return usage_error("--window needs a label");
            window_label = argv[++i];
        } else if (argument.starts_with("--")) {
            return usage_error("unknown option " + std::string(argument));
        } else if (!command) {
            command = argument;
        } else if (!arguments) {
            arguments = argument;
        } else {
            return usage_error("too many arguments");
        }
    }
    if (!command)
        return usage_error("no command given");

    MainThreadQueue main_thread;
    // Replies reach main_thread through this dispatcher, which mirrors how the window hands them
    // to its UI thread.
    auto bridge = lumenpage::bridge::Bridge::create(
        lumenpage::bridge::native_operations(), [&](std::function<void()> work) { main_thread.post(std::move(work)); });
    if (!bridge) {
        std::fprintf(stderr, "lumenpage-invoke: %s\n", bridge.error().c_str());
        return 2;
    }

    bool done = false;
    lumenpage::bridge::Reply reply;
    (*bridge)->invoke(window_label, *command, arguments.value_or("{}"), [&](lumenpage::bridge::Reply outcome) {
        reply = std::move(outcome);
        done = true;
    });
    main_thread.run_until(done);

    // The success value is already compact JSON text and is printed as is.
    if (reply) {
        std::printf("ok %s\n", reply->c_str());
        return 0;
    }
    // The refusal text is dumped as a compact JSON string. The replace handler substitutes invalid
    // UTF-8 instead of throwing.
    std::printf("refused %s\n", nlohmann::json(reply.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 1;
}
