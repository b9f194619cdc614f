/*
 * Routes shell commands to native operations. invoke decodes each command's JSON arguments, checks
 * the calling window and the argument values, and then either refuses at once or hands the work
 * on. Brightness reads and changes run on a small worker pool inside State, and each job takes the
 * shared brightness lock, so only one brightness job runs at a time. Opening a link runs directly
 * on the calling UI thread. Every outcome, success or refusal, reaches the page through
 * State::deliver, which posts the reply handler to the UI dispatcher, and the destructor stops and
 * joins the pool.
 */
#include "bridge/bridge.h"

#include "display/brightness_change.h"
#include "display/brightness_reading.h"
#include "display/link_opening.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenpage::bridge {

namespace {

// Enough threads that a reading queued behind a change does not also wait for a free thread;
// the brightness lock, not the pool, is what serialises the work.
constexpr std::size_t k_blocking_threads = 4;

std::string text(std::string_view message)
{
    return std::string(message);
}

// The shell's own refusal for arguments that do not decode; the pages check their arguments
// first and never show it.
std::string invalid_argument(std::string_view argument, std::string_view command, std::string_view problem)
{
    return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`: " + std::string(problem);
}

using Arguments = nlohmann::json;

// Empty text yields an empty object, so a command sent with no arguments decodes the same as one
// sent with {}.
std::expected<Arguments, std::string> decode_argument_object(std::string_view command, std::string_view arguments_json)
{
    if (arguments_json.empty())
        return Arguments::object();
    // nlohmann's lexer ends the input at a NUL byte, which would let "{...}\0anything" pass;
    // a NUL never belongs in JSON text.
    if (arguments_json.find('\0') != std::string_view::npos)
        return std::unexpected("invalid args for command `" + std::string(command) + "`: expected an object");
    // The non-throwing parse returns a discarded value instead of raising, so malformed text and a
    // valid non-object such as [] or 5 both end at the same refusal.
    auto arguments = Arguments::parse(arguments_json, nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object())
        return std::unexpected("invalid args for command `" + std::string(command) + "`: expected an object");
    return arguments;
}

// Refuses a missing key and any non-string value; an empty string is accepted here and left to the
// command's own checks.
std::expected<std::string, std::string> decode_text(Arguments const& arguments, std::string_view name, std::string_view command)
{
    auto found = arguments.find(name);
    if (found == arguments.end())
        return std::unexpected(invalid_argument(name, command, "missing required key"));
    if (!found->is_string())
        return std::unexpected(invalid_argument(name, command, "expected a string"));
    return found->get<std::string>();
}

// The range is checked before the cast, so the int result is always 0 to 255; for example 150
// decodes here and is refused later with another message, while 256 is refused here.
std::expected<int, std::string> decode_unsigned_byte(Arguments const& arguments, std::string_view name, std::string_view command)
{
    auto found = arguments.find(name);
    if (found == arguments.end())
        return std::unexpected(invalid_argument(name, command, "missing required key"));
    // Only a JSON integer token from 0 to 255; 50.5, -1, 256 and 5e1 all fail.
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 255)
        return std::unexpected(invalid_argument(name, command, "expected a whole number from 0 to 255"));
    return static_cast<int>(found->get<std::uint64_t>());
}

}

// Shared by invoke and the workers; workers hold a raw pointer to it, which stays valid because
// ~Bridge joins them before m_state is released.
struct Bridge::State {
    Operations operations;
    UiDispatcher ui;

    // The brightness lock: free, held, or (once a job aborted while holding it) unusable for
    // the rest of the process.
    std::mutex brightness_lock;
    // Set only when an operation throws while the lock is held; every later brightness job sees it
    // under the lock and answers k_unavailable without calling the operation.
    bool brightness_lock_unusable { false };

    // The blocking pool.
    std::mutex queue_mutex;
    std::condition_variable queue_ready;
    std::deque<std::function<void()>> queue;
    // Set under queue_mutex; workers still drain queued jobs after it is set and exit only once
    // the queue is empty.
    bool stopping { false };
    std::vector<std::thread> threads;

    void serve_jobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue_mutex);
                // The predicate covers spurious wakeups and a notify sent before this worker began
                // waiting.
                queue_ready.wait(lock, [&] { return stopping || !queue.empty(); });
                // Empty here only when stopping is set, since otherwise the wait returns only for
                // a non-empty queue.
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // Runs outside queue_mutex so other workers can take jobs while this one blocks on the
            // brightness lock or the display.
            job();
        }
    }

    void submit(std::function<void()> job)
    {
        {
            std::lock_guard lock(queue_mutex);
            queue.push_back(std::move(job));
        }
        queue_ready.notify_one();
    }

    void deliver(ReplyHandler reply, Reply outcome)
    {
        // Even a reply computed on the UI thread goes through the dispatcher, which is what keeps
        // the handler from running before invoke returns.
        ui([reply = std::move(reply), outcome = std::move(outcome)]() mutable { reply(std::move(outcome)); });
    }

    // Runs one brightness operation under the lock on a pool thread and delivers its outcome.
    template<typename Operation>
    void run_brightness_job(Operation operation, ReplyHandler reply)
    {
        submit([this, operation = std::move(operation), reply = std::move(reply)]() mutable {
            Reply outcome;
            try {
                // Held for the whole operation, so a reading and a change queued together run one
                // after the other, never at once.
                std::unique_lock held(brightness_lock);
                if (brightness_lock_unusable) {
                    outcome = std::unexpected(text(bridge_message::k_unavailable));
                } else {
                    try {
                        outcome = operation();
                    } catch (...) {
                        // The flag is set while the lock is still held; unwinding then releases
                        // the lock and the outer handler turns the exception into k_task_failed.
                        // Only the job that threw reports that; later ones report k_unavailable.
                        brightness_lock_unusable = true;
                        throw;
                    }
                }
            } catch (...) {
                // Also catches a failure to take the lock itself, which leaves the flag unchanged.
                outcome = std::unexpected(text(bridge_message::k_task_failed));
            }
            // Runs after the lock's scope has closed, so the next brightness job can start while
            // this reply is posted.
            deliver(std::move(reply), std::move(outcome));
        });
    }
};

Operations native_operations()
{
    return Operations {
        .read_display_brightness = [] { return display::read_display_brightness(); },
        .change_display_brightness
        = [](int value, std::string const& monitor_id) { return display::change_display_brightness(value, monitor_id); },
        .open_approved_link = [](std::string const& url) { return display::open_approved_link(url); },
    };
}

std::expected<std::unique_ptr<Bridge>, std::string> Bridge::create(Operations operations, UiDispatcher ui)
{
    // An empty std::function would throw std::bad_function_call when a command reached it, so
    // every one is required up front.
    if (!operations.read_display_brightness || !operations.change_display_brightness || !operations.open_approved_link || !ui)
        return std::unexpected(std::string("the bridge needs every operation and a UI dispatcher"));
    auto state = std::make_shared<State>();
    state->operations = std::move(operations);
    state->ui = std::move(ui);
    try {
        // If, say, the third thread fails to start, the two already running are stopped and joined
        // below; the queue is still empty, so they return at once.
        for (std::size_t i = 0; i < k_blocking_threads; ++i)
            state->threads.emplace_back([raw = state.get()] { raw->serve_jobs(); });
    } catch (std::system_error const& error) {
        {
            std::lock_guard lock(state->queue_mutex);
            state->stopping = true;
        }
        state->queue_ready.notify_all();
        for (auto& thread : state->threads)
            thread.join();
        return std::unexpected(std::string("the blocking pool could not start: ") + error.what());
    }
    // Uses new rather than make_unique because the constructor is private.
    return std::unique_ptr<Bridge>(new Bridge(std::move(state)));
}

Bridge::Bridge(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

Bridge::~Bridge()
{
    {
        std::lock_guard lock(m_state->queue_mutex);
        m_state->stopping = true;
        // Jobs not yet started are cancelled; a running one finishes so no script is cut off
        // half-way through a change.
        m_state->queue.clear();
    }
    m_state->queue_ready.notify_all();
    // Joining waits for any job already running, including its hand-off to the UI dispatcher.
    for (auto& thread : m_state->threads)
        thread.join();
}

// Each command checks in the same order: argument shape first, then the calling window, then value
// rules, so a malformed request from another window gets the decoding message rather than
// k_restricted. Unknown names are refused before any window check.
void Bridge::invoke(std::string_view window_label, std::string_view command, std::string_view arguments_json, ReplyHandler reply)
{
    auto& state = *m_state;
    // Moves reply out of the captured reference, so each path calls refuse, deliver or
    // run_brightness_job exactly once and then returns.
    auto refuse = [&](std::string message) { state.deliver(std::move(reply), std::unexpected(std::move(message))); };
    bool const from_main_window = window_label == k_main_window_label;

    if (command == "read_brightness") {
        // The arguments must still form an object even though this command reads none of them.
        if (auto arguments = decode_argument_object(command, arguments_json); !arguments)
            return refuse(arguments.error());
        if (!from_main_window)
            return refuse(text(bridge_message::k_restricted));
        state.run_brightness_job(
            [&state]() -> Reply {
                auto reading = state.operations.read_display_brightness();
                if (!reading)
                    return std::unexpected(reading.error());
                return display::to_json(*reading);
            },
            std::move(reply));
        return;
    }

    if (command == "set_brightness") {
        auto arguments = decode_argument_object(command, arguments_json);
        if (!arguments)
            return refuse(arguments.error());
        auto value = decode_unsigned_byte(*arguments, "value", command);
        if (!value)
            return refuse(value.error());
        auto monitor_id = decode_text(*arguments, "monitorId", command);
        if (!monitor_id)
            return refuse(monitor_id.error());
        if (!from_main_window)
            return refuse(text(bridge_message::k_restricted));
        // Decoding allows up to 255; for example 150 passes decode_unsigned_byte and is refused
        // here with the brightness range message.
        if (*value > 100)
            return refuse(text(bridge_message::k_brightness_range));
        // Checked before queuing, so a malformed identity never waits for the lock.
        if (!display::satisfies_display_identity_rules(*monitor_id))
            return refuse(text(bridge_message::k_invalid_identity));
        state.run_brightness_job(
            [&state, value = *value, monitor_id = std::move(*monitor_id)]() -> Reply {
                auto receipt = state.operations.change_display_brightness(value, monitor_id);
                if (!receipt)
                    return std::unexpected(receipt.error());
                return display::to_json(*receipt);
            },
            std::move(reply));
        return;
    }

    if (command == "open_external_url") {
        auto arguments = decode_argument_object(command, arguments_json);
        if (!arguments)
            return refuse(arguments.error());
        auto url = decode_text(*arguments, "url", command);
        if (!url)
            return refuse(url.error());
        if (!from_main_window)
            return refuse(text(bridge_message::k_restricted));
        // Quick and on the UI thread, as the shell call wants; no lock.
        auto opened = state.operations.open_approved_link(*url);
        if (!opened)
            return refuse(opened.error());
        // "null" is the JSON text of the success value, since opening a link returns nothing.
        state.deliver(std::move(reply), std::string("null"));
        return;
    }

    refuse("unknown command `" + std::string(command) + "`");
}

}
