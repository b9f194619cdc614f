#pragma once

#include "display/records.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumenpage::bridge {

namespace bridge_message {
inline constexpr std::string_view k_restricted = "Native controls are restricted to the main app window.";
inline constexpr std::string_view k_brightness_range = "Brightness must be between 0 and 100.";
inline constexpr std::string_view k_invalid_identity = "The display identity is missing or invalid. Read the display again.";
inline constexpr std::string_view k_unavailable = "Brightness controls are unavailable. Restart the app.";
inline constexpr std::string_view k_task_failed = "Brightness task failed.";
}

// The one label whose page may use native commands.
inline constexpr std::string_view k_main_window_label = "main";

// A command's answer as the page sees it: the success value as compact JSON text, or the
// refusal text.
using Reply = std::expected<std::string, std::string>;
using ReplyHandler = std::function<void(Reply)>;

// Hands a piece of work to the UI thread's event loop. Replies are always delivered through it.
using UiDispatcher = std::function<void(std::function<void()>)>;

// The native operations behind the commands. Production code uses `native_operations()`;
// tests of the bridge itself may put faulting operations in.
struct Operations {
    std::function<std::expected<display::BrightnessReading, std::string>()> read_display_brightness;
    std::function<std::expected<display::BrightnessReceipt, std::string>(int value, std::string const& monitor_id)>
        change_display_brightness;
    std::function<std::expected<void, std::string>(std::string const& url)> open_approved_link;
};
Operations native_operations();

class Bridge {
public:
    static std::expected<std::unique_ptr<Bridge>, std::string> create(Operations, UiDispatcher);

    Bridge(Bridge const&) = delete;
    Bridge& operator=(Bridge const&) = delete;
    // Waits for the jobs already handed to the pool; their replies are dropped.
    ~Bridge();

    // Called on the UI thread with the label of the calling window (given by the shell, never
    // by the page), the command name and the argument object as JSON text. `reply` is called
    // exactly once, always from the UI dispatcher, never before `invoke` has returned.
    void invoke(std::string_view window_label, std::string_view command, std::string_view arguments_json, ReplyHandler reply);

    struct State;

private:
    explicit Bridge(std::shared_ptr<State>);
    std::shared_ptr<State> m_state;
};

}
