#pragma once

#include <functional>
#include <glib.h>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lumenpage::shell {

// A short notice across the top of the window, above the web view: a message, at most one action
// button and a close button. Tells the user what the window did on its own (a download saved or
// failed, the page reloaded) where the page itself cannot know.
class WindowNotice {
public:
    enum class Kind { Information, Failure };
    enum class Closing { ByUser, ByUserOrAfterAWhile };

    WindowNotice();
    ~WindowNotice();
    WindowNotice(WindowNotice const&) = delete;
    WindowNotice& operator=(WindowNotice const&) = delete;

    // The widget to lay over the web view; hidden until a notice is shown.
    GtkWidget* widget() const { return m_bar; }

    // Replaces whatever notice is showing. An empty `action_label` shows no action button.
    void show(std::string const& text, Kind, Closing, std::string const& action_label = {}, std::function<void()> action = {});
    void hide();

private:
    static void on_response(GtkWidget*, int response, gpointer self);
    void stop_timer();

    GtkWidget* m_bar { nullptr };
    GtkWidget* m_label { nullptr };
    GtkWidget* m_action { nullptr };
    std::function<void()> m_on_action;
    unsigned m_timer { 0 };
};

}
