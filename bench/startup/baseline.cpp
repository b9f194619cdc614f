// The start-up benchmark's yardstick: the least a GTK 3 + WebKitGTK 4.1 program does to show a
// page. One window of the main window's size with one web view, on the default web context, that
// loads one small static page from a custom scheme. No storage, no policy, no icon: whatever
// the real program adds on top of this is what the benchmark weighs.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// A page that paints more than one flat colour, as the reader does: a dark bar and some text.
constexpr char k_page[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Baseline</title>
<style>
body { margin: 0; font: 16px sans-serif; background: #f2f4ed; color: #173632; }
header { background: #133d34; color: #fff; padding: 22px 32px; font-size: 23px; }
main { padding: 24px 36px; }
</style></head>
<body><header>Baseline</header><main><h1>A static page</h1><p>Served from a custom scheme.</p></main></body>
</html>
)";

void serve(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(k_page, std::strlen(k_page), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(k_page)), "text/html");
    g_object_unref(stream);
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "baseline", serve, nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 1080, 740);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "baseline://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
