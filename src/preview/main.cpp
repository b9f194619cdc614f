// lumenpage-preview [--port N]: serves the program's content over loopback HTTP with the same
// resolution, types and headers as the desktop window's private scheme, so the reader can be
// used and tested in an ordinary browser. Prints the base URL first, then runs until SIGINT or
// SIGTERM.

#include "content/server.h"
#include "content/table.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data)
{
    auto const* table = static_cast<const lumenpage::content::ContentTable*>(data);
    const char* method = soup_server_message_get_method(message);
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        soup_message_headers_append(soup_server_message_get_response_headers(message), "Allow", "GET, HEAD");
        return;
    }

    // The raw (still escaped) path, so that decoding happens exactly once, in the resolver.
    const char* path = g_uri_get_path(soup_server_message_get_uri(message));
    auto response = lumenpage::content::serve_content(*table, path ? path : "");
    if (!response) {
        soup_server_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
        return;
    }
    auto* headers = soup_server_message_get_response_headers(message);
    for (auto const& [name, value] : response->headers) {
        if (name != "Content-Type")
            soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, response->content_type.c_str(), SOUP_MEMORY_COPY,
        response->body.data(), response->body.size());
}

gboolean quit(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

int usage()
{
    std::fputs("usage: lumenpage-preview [--port N]\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    unsigned port = 0;
    if (argc == 3 && std::string_view(argv[1]) == "--port") {
        std::string_view text(argv[2]);
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (error != std::errc {} || end != text.data() + text.size() || port > 65535)
            return usage();
    } else if (argc != 1) {
        return usage();
    }

    SoupServer* server = soup_server_new("server-header", "lumenpage-preview", nullptr);
    soup_server_add_handler(server, nullptr, serve, const_cast<lumenpage::content::ContentTable*>(&lumenpage::content::embedded_content()), nullptr);

    GError* error = nullptr;
    if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "lumenpage-preview: %s\n", error->message);
        g_error_free(error);
        g_object_unref(server);
        return 1;
    }

    GSList* uris = soup_server_get_uris(server);
    char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    std::printf("%s\n", base);
    std::fflush(stdout);
    g_free(base);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);

    g_main_loop_unref(loop);
    g_object_unref(server);
    return 0;
}
