// lumenpage-preview [--port N]: serves the program's content over loopback HTTP with the same
// resolution, types and headers as the desktop window's private scheme, so the reader can be
// used and tested in an ordinary browser. Prints the base URL first, then runs until SIGINT or
// SIGTERM.
//
// NOTE: the HTTP layer is our own, deliberately small (GET and HEAD, one request per
// connection). A general server library refuses request targets with malformed percent-escapes,
// NUL escapes or very long paths before the content server sees them; here every such path
// reaches the resolver and ends at the reader page, exactly as in the desktop window.

#include "content/server.h"
#include "content/table.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Large enough for any path a browser sends, small enough to bound a connection's memory.
constexpr std::size_t k_max_request_head = 8 * 1024 * 1024;
constexpr guint k_socket_timeout_seconds = 30;

struct RequestLine {
    std::string method;
    std::string target;
};

// "METHOD SP request-target SP HTTP-version", the first line of the request head.
std::optional<RequestLine> parse_request_line(std::string_view head)
{
    auto end = head.find("\r\n");
    auto line = head.substr(0, end);
    auto first_space = line.find(' ');
    auto last_space = line.rfind(' ');
    if (first_space == std::string_view::npos || first_space == last_space)
        return std::nullopt;
    auto version = line.substr(last_space + 1);
    if (!version.starts_with("HTTP/1."))
        return std::nullopt;
    RequestLine request { std::string(line.substr(0, first_space)), std::string(line.substr(first_space + 1, last_space - first_space - 1)) };
    if (request.method.empty() || request.target.empty())
        return std::nullopt;
    return request;
}

// The path part of an origin-form ("/a?b") or absolute-form ("http://host/a?b") target, still
// escaped: the content server decodes it exactly once.
std::string target_path(std::string_view target)
{
    if (target.starts_with("http://") || target.starts_with("https://")) {
        auto authority = target.find("//") + 2;
        auto slash = target.find('/', authority);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    auto cut = target.find_first_of("?#");
    return std::string(target.substr(0, cut));
}

std::string status_response(int code, std::string_view reason, std::string_view extra_headers = {})
{
    std::string text = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    text += "Server: lumenpage-preview\r\nContent-Length: 0\r\nConnection: close\r\n";
    text += extra_headers;
    return text + "\r\n";
}

void send_all(GOutputStream* out, std::string_view bytes)
{
    gsize written = 0;
    g_output_stream_write_all(out, bytes.data(), bytes.size(), &written, nullptr, nullptr);
}

gboolean serve_connection(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto const* table = static_cast<const lumenpage::content::ContentTable*>(data);
    g_socket_set_timeout(g_socket_connection_get_socket(connection), k_socket_timeout_seconds);
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));

    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0)
            return TRUE;
        head.append(buffer, static_cast<std::size_t>(got));
        if (head.size() > k_max_request_head) {
            send_all(out, status_response(431, "Request Header Fields Too Large"));
            return TRUE;
        }
    }

    auto request = parse_request_line(head);
    if (!request) {
        send_all(out, status_response(400, "Bad Request"));
        return TRUE;
    }
    bool const is_head = request->method == "HEAD";
    if (request->method != "GET" && !is_head) {
        send_all(out, status_response(405, "Method Not Allowed", "Allow: GET, HEAD\r\n"));
        return TRUE;
    }

    auto response = lumenpage::content::serve_content(*table, target_path(request->target));
    if (!response) {
        send_all(out, status_response(500, "Internal Server Error"));
        return TRUE;
    }
    std::string text = "HTTP/1.1 200 OK\r\nServer: lumenpage-preview\r\n";
    for (auto const& [name, value] : response->headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(response->body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!is_head)
        text += response->body;
    send_all(out, text);
    return TRUE;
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

    GSocketService* service = g_threaded_socket_service_new(8);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    bool const listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), wanted, G_SOCKET_TYPE_STREAM,
        G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(wanted);
    g_object_unref(loopback);
    if (!listening) {
        std::fprintf(stderr, "lumenpage-preview: %s\n", error->message);
        g_error_free(error);
        g_object_unref(service);
        return 1;
    }

    g_signal_connect(service, "run", G_CALLBACK(serve_connection),
        const_cast<lumenpage::content::ContentTable*>(&lumenpage::content::embedded_content()));
    g_socket_service_start(service);

    std::printf("http://127.0.0.1:%u/\n", g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    std::fflush(stdout);
    g_object_unref(bound);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_main_loop_run(loop);

    g_socket_service_stop(service);
    g_main_loop_unref(loop);
    g_object_unref(service);
    return 0;
}
