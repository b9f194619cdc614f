// The desktop window, driven from a test: the same shell the program runs, plus a line-based
// control channel on standard input. Each input line is one JSON command; each answer is one
// JSON line on standard output carrying the command's "id".
//
//   {"id":1,"op":"eval","js":"return document.title"}   body of an async function, awaited
//   {"id":2,"op":"window"}                               title, sizes and position
//   {"id":3,"op":"resize","width":300,"height":200}      asks for a size; answers once the window
//                                                        has been configured anew and drawn at it
//   {"id":4,"op":"close"}                                closes as the user would
//   {"id":5,"op":"wait-load"}                            answers once the page has loaded
//   {"id":6,"op":"notice"}                               the window's notice: shown, text, buttons
//   {"id":7,"op":"notice-press","label":"Open folder"}   presses one of the notice's buttons
//   {"id":8,"op":"pid"}                                  the probe's process id
//   {"id":9,"op":"add-frame-script","js":"..."}          runs `js` in every framed document
//                                                        loaded from now on (the page's world)
//
// Besides the answers, lines with an "event" report what the web view did, in the order it did it:
//   {"event":"ready"}, {"event":"closed"}
//   {"event":"policy","type":"navigation"|"new-window"|"response","uri":…}   asked, before the
//        shell's own handler sees it
//   {"event":"decision","action":"use"|"ignore"|"default","uri":…}   what the shell decided;
//        "default" when it left the decision to WebKit, which then lets the load go ahead. The
//        first decision after a "policy" event is the one that counts: WebKit itself calls "use"
//        once the handlers are done, which changes nothing when a decision has been made.
//   {"event":"load","stage":"started"|"redirected"|"committed"|"finished","uri":…}
//   {"event":"load-failed","uri":…,"message":…}
//   {"event":"script-dialog","type":"alert"|"confirm"|"prompt"|"before-unload"}

#include "content/table.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <dlfcn.h>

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

std::string text_or_empty(const char* text)
{
    return text ? text : "";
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
        // The answer waits for the configure event that carries a new size, then for the frame
        // drawn at it, so that the reported sizes are the settled ones. A request for the size
        // the window already has gets no configure event and no answer.
        struct Pending {
            json id;
            int width;
            int height;
            gulong handler;
        };
        auto* pending = new Pending { id, 0, 0, 0 };
        gtk_window_get_size(g_shell->window(), &pending->width, &pending->height);
        pending->handler = g_signal_connect(g_shell->window(), "configure-event",
            G_CALLBACK(+[](GtkWidget* window, GdkEventConfigure* event, gpointer data) -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                if (event->width == pending->width && event->height == pending->height)
                    return FALSE;
                g_signal_handler_disconnect(window, pending->handler);
                GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
                pending->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
                    auto* pending = static_cast<Pending*>(data);
                    g_signal_handler_disconnect(clock, pending->handler);
                    reply(window_state(pending->id));
                    delete pending;
                }), pending);
                gtk_widget_queue_draw(window);
                return FALSE;
            }),
            pending);
        gtk_window_resize(g_shell->window(), command.value("width", 0), command.value("height", 0));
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
    static constexpr const char* stages[] = { "started", "redirected", "committed", "finished" };
    reply({ { "event", "load" }, { "stage", stages[event] }, { "uri", text_or_empty(webkit_web_view_get_uri(view)) } });
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_loaded = true;
    for (auto const& id : g_waiting_for_load)
        reply({ { "id", id }, { "ok", true } });
    g_waiting_for_load.clear();
}

gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    reply({ { "event", "load-failed" }, { "uri", text_or_empty(uri) }, { "message", error ? error->message : "" } });
    return FALSE;
}

std::string decision_uri(WebKitPolicyDecision* decision)
{
    if (WEBKIT_IS_RESPONSE_POLICY_DECISION(decision))
        return text_or_empty(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision))));
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
}

void report_decision(WebKitPolicyDecision* decision, const char* action)
{
    reply({ { "event", "decision" }, { "action", action }, { "uri", decision_uri(decision) } });
}

// Connected after the shell's handler, so it runs only when the shell left the decision to WebKit.
gboolean policy_passed_on(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType, gpointer)
{
    report_decision(decision, "default");
    return FALSE;
}

// Emission hooks run before any handler, the shell's included, so the probe sees every decision
// asked for and every dialog, whatever the shell then does with it.
gboolean policy_asked(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 3)
        return TRUE;
    auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
    auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
    json event = { { "event", "policy" } };
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        event["type"] = "response";
        auto* request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        event["uri"] = text_or_empty(webkit_uri_request_get_uri(request));
    } else {
        event["type"] = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new-window" : "navigation";
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        event["uri"] = text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    }
    reply(event);
    return TRUE;
}

gboolean dialog_asked(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* dialog = static_cast<WebKitScriptDialog*>(g_value_get_boxed(&values[1]));
    static constexpr const char* types[] = { "alert", "confirm", "prompt", "before-unload" };
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    reply({ { "event", "script-dialog" }, { "type", type <= WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? types[type] : "other" } });
    return TRUE;
}

}

// The shell's decisions, seen as they are made: these definitions take the place of WebKit's for
// the code linked into this program (the shell among it) and hand each call on to WebKit.
extern "C" void webkit_policy_decision_use(WebKitPolicyDecision* decision)
{
    report_decision(decision, "use");
    static auto* real = reinterpret_cast<void (*)(WebKitPolicyDecision*)>(dlsym(RTLD_NEXT, "webkit_policy_decision_use"));
    real(decision);
}

extern "C" void webkit_policy_decision_ignore(WebKitPolicyDecision* decision)
{
    report_decision(decision, "ignore");
    static auto* real = reinterpret_cast<void (*)(WebKitPolicyDecision*)>(dlsym(RTLD_NEXT, "webkit_policy_decision_ignore"));
    real(decision);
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
    g_signal_connect(g_shell->web_view(), "load-failed", G_CALLBACK(load_failed), nullptr);
    g_signal_connect(g_shell->web_view(), "decide-policy", G_CALLBACK(policy_passed_on), nullptr);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, policy_asked, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("script-dialog", WEBKIT_TYPE_WEB_VIEW), 0, dialog_asked, nullptr, nullptr);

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
