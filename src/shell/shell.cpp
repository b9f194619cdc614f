#include "shell/shell.h"

#include "app/identity.h"
#include "bridge/bridge.h"
#include "content/server.h"
#include "display/link_opening.h"
#include "platform/shell_open.h"
#include "shell/bridge_host.h"
#include "shell/downloads.h"
#include "shell/gobject_ptr.h"
#include "shell/notice.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace lumenpage::shell {

struct Shell::State {
    ShellConfig config;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content_manager;
    // Declared before its host so the host, which points at it, goes first.
    std::unique_ptr<bridge::Bridge> bridge;
    std::unique_ptr<BridgeHost> bridge_host;
    GtkWidget* window { nullptr };
    WebKitWebView* web_view { nullptr };
    bool web_process_gone { false };
    bool reloaded_after_web_process_ended { false };
    std::string startup_failure;
    GtkWidget* overlay { nullptr };
    std::unique_ptr<WindowNotice> notice;
};

namespace {

// Whether a document ever committed in this process's window: a web process lost before that
// means the window can never show the reader. Process-wide, because GLib's log writer below
// has no window to ask.
std::atomic<bool> s_page_ever_committed { false };

// WebKit ends the process with a fatal log message when a helper process dies while it is being
// started. Before any page has loaded that is the window failing to start, and it is reported
// as such; later fatal messages keep GLib's own handling.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    if ((level & G_LOG_LEVEL_ERROR) && !s_page_ever_committed) {
        std::string_view message = "a fatal error";
        for (gsize i = 0; i < count; ++i) {
            if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].value && fields[i].length < 0)
                message = static_cast<const char*>(fields[i].value);
        }
        write_startup_failure("the web content process could not be started: " + std::string(message));
        _exit(1);
    }
    return g_log_writer_default(level, fields, count, data);
}

std::string start_uri()
{
    return std::string(k_content_origin) + "/" + std::string(k_main_window.start_document);
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto const* table = static_cast<const content::ContentTable*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto response = content::serve_content(*table, path ? path : "");
    if (!response) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", response.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    auto* body = new std::string(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto scheme_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    g_bytes_unref(bytes);

    webkit_uri_scheme_response_set_status(scheme_response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(scheme_response.get(), response->content_type.c_str());
    // Setting the headers replaces all of them, the content type included.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : response->headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

bool is_content_uri(const char* uri)
{
    auto prefix = std::string(k_content_scheme) + ":";
    return uri && g_ascii_strncasecmp(uri, prefix.c_str(), prefix.size()) == 0;
}

bool is_frame_only_document(const char* uri)
{
    return g_str_has_prefix(uri, "about:") || g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:");
}

// The main frame shows the program's own documents and nothing else, so the bridge's entry
// point never sits in a document the program did not write.
gboolean decide_response_policy(WebKitPolicyDecision* decision)
{
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (is_content_uri(uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response_policy(decision);

    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The program opens no second window: a link meant for a new browsing context belongs
        // in the user's browser. Only web links go there, never other schemes a frame could name.
        // Only a frame can ask for one (the page's own links go through the bridge), and the
        // only framed document with such links is the update history: an address the program
        // ships goes to the browser, in its parsed form; anything else is dropped.
        webkit_policy_decision_ignore(decision);
        if (auto address = display::shipped_link_address(uri ? uri : ""))
            (void)platform::shell_open_url(*address);
        return TRUE;
    }

    // Framed documents may show blank, blob and data documents; CSP already limits which.
    // Whether a navigation is the main frame's is only known once its response arrives, so
    // those three are held there (below). Nothing may leave for another scheme at all.
    if (!uri) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_content_uri(uri) || is_frame_only_document(uri))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* state = static_cast<Shell::State*>(data);
    if (state->web_process_gone)
        return FALSE;
    // Let the page's leave guard ask first; the view's "close" signal then destroys the window.
    webkit_web_view_try_close(state->web_view);
    return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data)
{
    auto* state = static_cast<Shell::State*>(data);
    if (state->window)
        gtk_widget_destroy(state->window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    s_page_ever_committed = true;
    // A backstop for main-frame documents that commit without a response to decide on (a blank
    // document): put the reader back rather than leave a foreign document on top.
    if (!is_content_uri(webkit_web_view_get_uri(view)))
        webkit_web_view_load_uri(view, start_uri().c_str());
}

std::string termination_reason(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "the web content process ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the web content process was ended";
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
        return "the web content process ended unexpectedly";
    }
}

// The page's process is gone and the window shows nothing. Before any page ever loaded there is
// nothing to go back to: the program ends with the start-up failure. After that the reader is
// loaded once more; should that process end as well, the window says so and offers to retry.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* state = static_cast<Shell::State*>(data);
    state->web_process_gone = true;
    if (!s_page_ever_committed) {
        state->startup_failure = termination_reason(reason) + " before the reader could load";
        if (state->window)
            gtk_widget_destroy(state->window);
        return;
    }
    if (!state->reloaded_after_web_process_ended) {
        state->reloaded_after_web_process_ended = true;
        state->web_process_gone = false;
        webkit_web_view_load_uri(view, start_uri().c_str());
        return;
    }
    state->notice->show("The reader stopped: " + termination_reason(reason) + ".", WindowNotice::Kind::Failure,
        WindowNotice::Closing::ByUser, "Reload", [state] {
            state->web_process_gone = false;
            webkit_web_view_load_uri(state->web_view, start_uri().c_str());
        });
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* state = static_cast<Shell::State*>(data);
    state->window = nullptr;
    state->web_view = nullptr;
    gtk_main_quit();
}

void set_window_icon(GtkWindow* window, std::span<const unsigned char> png)
{
    if (png.empty())
        return;
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return;
    bool loaded = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader.get(), nullptr) && loaded;
    if (GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
        gtk_window_set_icon(window, pixbuf);
}

std::string app_directory(const char* base)
{
    char* path = g_build_filename(base, k_identity.package_name.data(), nullptr);
    std::string result(path);
    g_free(path);
    return result;
}

// A persistent data manager keeps per-origin storage (the remembered profiles) between runs.
std::expected<void, std::string> open_storage(Shell::State& state)
{
    auto data_dir = app_directory(g_get_user_data_dir());
    auto cache_dir = app_directory(g_get_user_cache_dir());
    state.data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    state.context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(state.data_manager.get()));
    if (!state.context)
        return std::unexpected(std::string("the web view runtime could not be created"));
    return {};
}

void register_content_scheme(Shell::State& state)
{
    std::string scheme(k_content_scheme);
    webkit_web_context_register_uri_scheme(state.context.get(), scheme.c_str(), serve_scheme_request,
        const_cast<content::ContentTable*>(state.config.content), nullptr);
    auto* security = webkit_web_context_get_security_manager(state.context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::expected<void, std::string> create_view(Shell::State& state)
{
    // Each window gets its own content manager, so the native side can tell which window's page
    // sent a message.
    state.content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());

    // NOTE: hardware acceleration is off. This engine rasterises composited pages through GL, and
    // where GL is a software renderer (virtual machines, remote desktops, Xvfb) the first frame
    // waits for a shader to be compiled for each kind of thing the page draws: the reader, with
    // its rounded cards, shadows, form controls and pictures, then reached the screen seconds
    // after a bare page. A page of still text and form controls gains nothing from the GPU, and
    // painting on the CPU also keeps the GL buffers out of memory.
    auto* settings = webkit_settings_new_with_settings("enable-fullscreen", TRUE, "javascript-can-open-windows-automatically",
        FALSE, "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    state.web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context.get(),
        "user-content-manager", state.content_manager.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    if (!state.web_view)
        return std::unexpected(std::string("the web view could not be created"));
    return {};
}

// The three native commands, answered only for this window's top frame.
std::expected<void, std::string> attach_bridge(Shell::State& state)
{
    auto bridge = bridge::Bridge::create(bridge::native_operations(), dispatch_to_ui_thread);
    if (!bridge)
        return std::unexpected(bridge.error());
    state.bridge = std::move(*bridge);
    auto host = BridgeHost::attach(*state.bridge, state.content_manager.get(), state.web_view, k_main_window.label);
    if (!host)
        return std::unexpected(host.error());
    state.bridge_host = std::move(*host);
    return {};
}

// The main window as its record describes it, with the web view filling it and the notice area
// laid over the view's top edge.
void create_window(Shell::State& state)
{
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.window = window;
    std::string title(k_main_window.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), k_main_window.inner_size.width, k_main_window.inner_size.height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), k_main_window.resizable);
    GdkGeometry hints {};
    hints.min_width = k_main_window.minimum_inner_size.width;
    hints.min_height = k_main_window.minimum_inner_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    set_window_icon(GTK_WINDOW(window), state.config.window_icon_png);

    state.notice = std::make_unique<WindowNotice>();
    state.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(state.overlay), GTK_WIDGET(state.web_view));
    gtk_overlay_add_overlay(GTK_OVERLAY(state.overlay), state.notice->widget());
    gtk_container_add(GTK_CONTAINER(window), state.overlay);
}

void connect_signals(Shell::State& state)
{
    attach_download_handler(state.context.get(), *state.notice);
    g_signal_connect(state.web_view, "decide-policy", G_CALLBACK(decide_policy), &state);
    g_signal_connect(state.web_view, "create", G_CALLBACK(refuse_new_view), &state);
    g_signal_connect(state.web_view, "close", G_CALLBACK(on_view_close), &state);
    g_signal_connect(state.web_view, "load-changed", G_CALLBACK(on_load_changed), &state);
    g_signal_connect(state.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(on_delete_event), &state);
    g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroyed), &state);
}

void load_start_document(Shell::State& state)
{
    webkit_web_view_load_uri(state.web_view, start_uri().c_str());
    gtk_widget_show_all(state.window);
    gtk_window_present(GTK_WINDOW(state.window));
    gtk_widget_grab_focus(GTK_WIDGET(state.web_view));
}

}

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellConfig config)
{
    if (!config.content)
        return std::unexpected(std::string("no content table"));
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("cannot open the display"));
    static std::once_flag log_writer_set;
    std::call_once(log_writer_set, [] { g_log_set_writer_func(write_log, nullptr, nullptr); });

    auto state = std::make_unique<State>();
    state->config = config;
    if (auto opened = open_storage(*state); !opened)
        return std::unexpected(opened.error());
    register_content_scheme(*state);
    if (auto created = create_view(*state); !created)
        return std::unexpected(created.error());
    if (auto attached = attach_bridge(*state); !attached)
        return std::unexpected(attached.error());
    create_window(*state);
    connect_signals(*state);
    load_start_document(*state);
    return std::unique_ptr<Shell>(new Shell(std::move(state)));
}

void write_startup_failure(std::string_view description)
{
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(k_startup_failure_message.size()), k_startup_failure_message.data(),
        static_cast<int>(description.size()), description.data());
}

Shell::Shell(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Shell::~Shell()
{
    if (m_state && m_state->window)
        gtk_widget_destroy(m_state->window);
}

GtkWindow* Shell::window() const
{
    return m_state->window ? GTK_WINDOW(m_state->window) : nullptr;
}

WebKitWebView* Shell::web_view() const
{
    return m_state->web_view;
}

std::expected<void, std::string> Shell::run()
{
    if (m_state->window)
        gtk_main();
    if (!m_state->startup_failure.empty())
        return std::unexpected(m_state->startup_failure);
    return {};
}

}
