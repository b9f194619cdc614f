#pragma once

#include "content/table.h"

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace lumenpage::shell {

inline constexpr std::string_view k_content_scheme = "lumenpage";
// The plain form of the private scheme that every document is loaded from.
inline constexpr std::string_view k_content_origin = "lumenpage://localhost";

struct ShellConfig {
    const content::ContentTable* content;
    // PNG bytes of the window and taskbar icon.
    std::span<const unsigned char> window_icon_png;
};

// Writes the start-up failure line, the program's one message of its own, with the description
// of what failed to standard error.
void write_startup_failure(std::string_view description);

class Shell {
public:
    // Builds the toolkit, the web context and the main window with its web view, and starts
    // loading the start document. Fails when no display or web view can be created.
    static std::expected<std::unique_ptr<Shell>, std::string> create(ShellConfig);

    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;
    ~Shell();

    GtkWindow* window() const;
    WebKitWebView* web_view() const;

    // Runs the event loop until the main window has been closed. Fails when the window could
    // never show a page (its web process ended before the first document loaded).
    std::expected<void, std::string> run();

    struct State;

private:
    explicit Shell(std::unique_ptr<State>);
    std::unique_ptr<State> m_state;
};

}
