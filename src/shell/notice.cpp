/*
 * Shows one message at a time in a GTK info bar at the top of a window, with an optional action
 * button and, when asked, hiding after eight seconds. show replaces any earlier message, action
 * and timer; hide and the close button clear them. The widgets belong to the window: once the bar
 * is destroyed the object drops its pointers and further calls do nothing.
 */
#include "shell/notice.h"

#include <gtk/gtk.h>

#include <utility>

namespace lumenpage::shell {

namespace {

// Long enough to read a file name twice; a failure stays until the user has seen it.
constexpr unsigned k_information_seconds = 8;
// Positive, so it cannot collide with GTK's predefined responses, which are negative, the close
// button's among them.
constexpr int k_action_response = 1;

}

WindowNotice::WindowNotice()
{
    m_bar = gtk_info_bar_new();
    // Tests and accessibility tools find the notice by this name.
    gtk_widget_set_name(m_bar, "window-notice");
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(m_bar), TRUE);
    gtk_widget_set_halign(m_bar, GTK_ALIGN_FILL);
    gtk_widget_set_valign(m_bar, GTK_ALIGN_START);
    m_label = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(m_label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(m_bar))), m_label);
    // Its label is set by show, which hides the button whenever that label is empty.
    m_action = gtk_info_bar_add_button(GTK_INFO_BAR(m_bar), "", k_action_response);
    // Showing the window must not show the notice with it.
    gtk_widget_show_all(m_bar);
    // show_all first makes the children visible; no-show-all then keeps a later show_all on the
    // window from showing the bar.
    gtk_widget_set_no_show_all(m_bar, TRUE);
    gtk_widget_hide(m_bar);
    g_signal_connect(m_bar, "response", G_CALLBACK(on_response), this);
    // The window owns the widgets; once they are gone this object only forgets them.
    g_signal_connect(m_bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        auto* notice = static_cast<WindowNotice*>(self);
        notice->stop_timer();
        notice->m_bar = notice->m_label = notice->m_action = nullptr;
    }), this);
}

WindowNotice::~WindowNotice()
{
    // Disconnecting keeps the response and destroy handlers from reaching this object if the bar
    // outlives it.
    stop_timer();
    if (m_bar)
        g_signal_handlers_disconnect_by_data(m_bar, this);
}

void WindowNotice::show(std::string const& text, Kind kind, Closing closing, std::string const& action_label,
    std::function<void()> action)
{
    if (!m_bar)
        return;
    stop_timer();
    gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_bar), kind == Kind::Failure ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO);
    m_on_action = std::move(action);
    gtk_button_set_label(GTK_BUTTON(m_action), action_label.c_str());
    gtk_widget_set_visible(m_action, !action_label.empty());
    gtk_widget_show(m_bar);
    if (closing == Closing::ByUserOrAfterAWhile) {
        // The callback clears m_timer before hide, so stop_timer does not remove the source being
        // dispatched; returning G_SOURCE_REMOVE ends it.
        m_timer = g_timeout_add_seconds(k_information_seconds, [](gpointer self) -> gboolean {
            auto* notice = static_cast<WindowNotice*>(self);
            notice->m_timer = 0;
            notice->hide();
            return G_SOURCE_REMOVE;
        }, this);
    }
}

void WindowNotice::hide()
{
    stop_timer();
    m_on_action = nullptr;
    if (m_bar)
        gtk_widget_hide(m_bar);
}

void WindowNotice::on_response(GtkWidget*, int response, gpointer self)
{
    auto* notice = static_cast<WindowNotice*>(self);
    // The action is moved out before hide clears m_on_action; since hide has already run, the
    // action may call show again, as the download notice's Open folder action does on failure.
    auto action = response == k_action_response ? std::move(notice->m_on_action) : std::function<void()> {};
    notice->hide();
    if (action)
        action();
}

void WindowNotice::stop_timer()
{
    if (m_timer)
        g_source_remove(std::exchange(m_timer, 0));
}

}
