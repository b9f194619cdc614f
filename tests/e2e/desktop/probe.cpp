// The desktop window, driven from a test: the same shell the program runs, plus a line-based
// control channel on standard input. Each input line is one JSON command; each answer is one
// JSON line on standard output carrying the command's "id".
//
//   {"id":1,"op":"eval","js":"return document.title"}   body of an async function, awaited
//   {"id":2,"op":"window"}                               title, sizes and position
//   {"id":3,"op":"resize","width":300,"height":200}      asks for a size, answers once settled
//   {"id":4,"op":"close"}                                closes as the user would
//   {"id":5,"op":"wait-load"}                            answers once the page has loaded
//   {"id":6,"op":"notice"}                               the window's notice: shown, text, buttons
//   {"id":7,"op":"notice-press","label":"Open folder"}   presses one of the notice's buttons
//   {"id":8,"op":"pid"}                                  the probe's process id
//   {"id":9,"op":"add-frame-script","js":"..."}          runs `js` in every framed document
//                                                        loaded from now on (the page's world)
//
// Events: {"event":"ready"}, {"event":"closed"}, and {"event":"committed","uri":...} whenever
// the main frame commits a document.

#include "content/table.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <unistd.h>
#include <iostream>
#include <vector>

extern const unsigned char lumenpage_window_icon_png[];
extern const std::size_t lumenpage_window_icon_png_size;

using nlohmann::json;

namespace {

lumenpage::shell::Shell* g_shell = nullptr;
bool g_loaded = false;
std::vector<json> g_waiting_for_load;

void reply(json const& answer)
{
    std::cout << answer.dump() << std::endl;
}

json window_state(json id)
{
    GtkWindow* window = g_shell->window();
    if (!window)
        return { { "id", id }, { "ok", false }, { "error", "no window" } };
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    GtkAllocation view {};
    gtk_widget_get_allocation(GTK_WIDGET(g_shell->web_view()), &view);
    GdkScreen* screen = gtk_window_get_screen(window);
    return { { "id", id }, { "ok", true }, { "title", gtk_window_get_title(window) }, { "width", width }, { "height", height },
        { "x", x }, { "y", y }, { "viewWidth", view.width }, { "viewHeight", view.height },
        { "screenWidth", gdk_screen_get_width(screen) }, { "screenHeight", gdk_screen_get_height(screen) },
        { "resizable", static_cast<bool>(gtk_window_get_resizable(window)) },
        { "hasIcon", gtk_window_get_icon(window) != nullptr } };
}

// The notice bar the shell lays over the web view, found the way an accessibility tool would.
GtkWidget* find_named(GtkWidget* widget, const char* name)
{
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0)
        return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child && !found; child = child->next)
            found = find_named(GTK_WIDGET(child->data), name);
        g_list_free(children);
    }
    return found;
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& buttons, std::string& text)
{
    if (!gtk_widget_get_visible(widget))
        return;
    if (GTK_IS_BUTTON(widget)) {
        buttons.push_back(widget);
        return;
    }
    if (GTK_IS_LABEL(widget))
        text += gtk_label_get_text(GTK_LABEL(widget));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
            collect(GTK_WIDGET(child->data), buttons, text);
        g_list_free(children);
    }
}

std::string button_label(GtkWidget* button)
{
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    // The close button carries an icon and no text.
    return label && *label ? label : "close";
}

json notice_state(json id, std::string const& press)
{
    GtkWidget* bar = g_shell->window() ? find_named(GTK_WIDGET(g_shell->window()), "window-notice") : nullptr;
    if (!bar)
        return { { "id", id }, { "ok", false }, { "error", "no notice bar" } };
    std::vector<GtkWidget*> buttons;
    std::string text;
    collect(bar, buttons, text);
    if (!press.empty()) {
        for (GtkWidget* button : buttons) {
            if (button_label(button) == press) {
                gtk_button_clicked(GTK_BUTTON(button));
                return { { "id", id }, { "ok", true } };
            }
        }
        return { { "id", id }, { "ok", false }, { "error", "no button " + press } };
    }
    json labels = json::array();
    for (GtkWidget* button : buttons)
        labels.push_back(button_label(button));
    bool const failure = gtk_info_bar_get_message_type(GTK_INFO_BAR(bar)) == GTK_MESSAGE_ERROR;
    return { { "id", id }, { "ok", true }, { "shown", static_cast<bool>(gtk_widget_get_mapped(bar)) }, { "text", text },
        { "buttons", labels }, { "kind", failure ? "failure" : "information" } };
}

void evaluated(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* id = static_cast<json*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        reply({ { "id", *id }, { "ok", false }, { "error", error ? error->message : "evaluation failed" } });
        g_clear_error(&error);
    } else {
        json answer = { { "id", *id }, { "ok", true }, { "value", nullptr } };
        if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            if (text)
                answer["value"] = json::parse(text, nullptr, false);
            g_free(text);
        }
        reply(answer);
        g_object_unref(value);
    }
    delete id;
}

void handle(json const& command)
{
    json id = command.value("id", json());
    auto op = command.value("op", std::string());
    if (op == "eval") {
        auto js = command.value("js", std::string());
        webkit_web_view_call_async_javascript_function(g_shell->web_view(), js.c_str(), -1, nullptr, nullptr, nullptr,
            nullptr, evaluated, new json(id));
    } else if (op == "window") {
        reply(window_state(id));
    } else if (op == "resize") {
        gtk_window_resize(g_shell->window(), command.value("width", 0), command.value("height", 0));
        g_timeout_add(500, [](gpointer data) -> gboolean {
            auto* pending = static_cast<json*>(data);
            reply(window_state(*pending));
            delete pending;
            return G_SOURCE_REMOVE;
        }, new json(id));
    } else if (op == "close") {
        reply({ { "id", id }, { "ok", true } });
        gtk_window_close(g_shell->window());
    } else if (op == "add-frame-script") {
        // Stands in for a script of a framed document, such as the sandboxed lab's: it runs in
        // the frame's own world with whatever the frame can reach, and nothing more.
        auto js = "if (window !== window.top) {" + command.value("js", std::string()) + "\n}";
        auto* script = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(g_shell->web_view()), script);
        webkit_user_script_unref(script);
        reply({ { "id", id }, { "ok", true } });
    } else if (op == "notice") {
        reply(notice_state(id, {}));
    } else if (op == "notice-press") {
        reply(notice_state(id, command.value("label", std::string())));
    } else if (op == "pid") {
        reply({ { "id", id }, { "ok", true }, { "pid", static_cast<long>(getpid()) } });
    } else if (op == "wait-load") {
        if (g_loaded)
            reply({ { "id", id }, { "ok", true } });
        else
            g_waiting_for_load.push_back(id);
    } else {
        reply({ { "id", id }, { "ok", false }, { "error", "unknown op" } });
    }
}

gboolean read_command(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR)
        return G_SOURCE_REMOVE;
    if (line) {
        auto command = json::parse(line, nullptr, false);
        g_free(line);
        if (command.is_object())
            handle(command);
    }
    return G_SOURCE_CONTINUE;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        reply({ { "event", "committed" }, { "uri", uri ? uri : "" } });
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_loaded = true;
    for (auto const& id : g_waiting_for_load)
        reply({ { "id", id }, { "ok", true } });
    g_waiting_for_load.clear();
}

}

int main()
{
    auto shell = lumenpage::shell::Shell::create({
        .content = &lumenpage::content::embedded_content(),
        .window_icon_png = { lumenpage_window_icon_png, lumenpage_window_icon_png_size },
    });
    if (!shell) {
        std::fprintf(stderr, "probe: %s\n", shell.error().c_str());
        return 1;
    }
    g_shell = shell->get();
    g_signal_connect(g_shell->web_view(), "load-changed", G_CALLBACK(load_changed), nullptr);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), read_command, nullptr);
    reply({ { "event", "ready" } });
    auto ran = (*shell)->run();
    g_io_channel_unref(input);
    reply({ { "event", "closed" } });
    if (!ran) {
        std::fprintf(stderr, "probe: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
