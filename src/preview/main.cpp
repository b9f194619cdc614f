// lumenpage-preview [--port N]: serves the program's content over loopback HTTP with the same
// resolution, types and headers as the desktop window's private scheme, so the reader can be
// used and tested in an ordinary browser. Prints the base URL first, then runs until SIGINT or
// SIGTERM.
//
// NOTE: the HTTP layer is our own, deliberately small (GET and HEAD, one request per
// connection), and every connection is served without a thread of its own: reads and writes
// are asynchronous on the main loop, so connections that send nothing (a browser's speculative
// ones) or drip their request never hold up another request. A general server library refuses request targets with malformed percent-escapes,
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
// A request head must be complete this long after the connection opened, and a response sent
// this long after that; a connection that takes longer is closed, so idle or slow clients
// cannot pile up open sockets.
constexpr guint k_request_head_seconds = 10;
constexpr guint k_response_seconds = 30;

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

// One accepted connection, from its first read to its close. It lives on the heap and deletes
// itself when done; nothing else refers to it.
class Connection {
public:
    static void start(GSocketConnection* connection, const lumenpage::content::ContentTable& table)
    {
        (new Connection(connection, table))->read_more();
    }

private:
    Connection(GSocketConnection* connection, const lumenpage::content::ContentTable& table)
        : m_connection(G_SOCKET_CONNECTION(g_object_ref(connection)))
        , m_table(table)
        , m_cancellable(g_cancellable_new())
    {
        m_deadline = g_timeout_add_seconds(k_request_head_seconds, on_deadline, this);
    }

    ~Connection()
    {
        if (m_deadline)
            g_source_remove(m_deadline);
        g_io_stream_close(G_IO_STREAM(m_connection), nullptr, nullptr);
        g_object_unref(m_connection);
        g_object_unref(m_cancellable);
    }

    // The deadline cancels whatever is pending; its completion then ends the connection.
    static gboolean on_deadline(gpointer self)
    {
        auto* connection = static_cast<Connection*>(self);
        connection->m_deadline = 0;
        g_cancellable_cancel(connection->m_cancellable);
        return G_SOURCE_REMOVE;
    }

    void read_more()
    {
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(m_connection)), m_buffer, sizeof m_buffer,
            G_PRIORITY_DEFAULT, m_cancellable, on_read, this);
    }

    static void on_read(GObject* stream, GAsyncResult* result, gpointer self)
    {
        auto* connection = static_cast<Connection*>(self);
        gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        if (got <= 0) {
            delete connection;
            return;
        }
        if (connection->m_answered)
            return connection->read_more();
        connection->received(std::string_view(connection->m_buffer, static_cast<std::size_t>(got)));
    }

    void received(std::string_view bytes)
    {
        // Only the new bytes, and the three before them, can complete the blank line.
        auto const search_from = m_head.size() >= 3 ? m_head.size() - 3 : 0;
        m_head.append(bytes);
        auto const blank_line = m_head.find("\r\n\r\n", search_from);
        auto const head_size = blank_line == std::string::npos ? m_head.size() : blank_line + 4;
        if (head_size > k_max_request_head)
            return respond(status_response(431, "Request Header Fields Too Large"));
        if (blank_line == std::string::npos)
            return read_more();
        respond(response_to(m_head));
    }

    std::string response_to(std::string_view head) const
    {
        auto request = parse_request_line(head);
        if (!request)
            return status_response(400, "Bad Request");
        bool const is_head = request->method == "HEAD";
        if (request->method != "GET" && !is_head)
            return status_response(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");

        auto response = lumenpage::content::serve_content(m_table, target_path(request->target));
        if (!response)
            return status_response(500, "Internal Server Error");
        std::string text = "HTTP/1.1 200 OK\r\nServer: lumenpage-preview\r\n";
        for (auto const& [name, value] : response->headers)
            text += name + ": " + value + "\r\n";
        text += "Content-Length: " + std::to_string(response->body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!is_head)
            text += response->body;
        return text;
    }

    void respond(std::string text)
    {
        m_head.clear();
        m_head.shrink_to_fit();
        m_response = std::move(text);
        if (m_deadline)
            g_source_remove(m_deadline);
        m_deadline = g_timeout_add_seconds(k_response_seconds, on_deadline, this);
        g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(m_connection)), m_response.data(),
            m_response.size(), G_PRIORITY_DEFAULT, m_cancellable, on_written, this);
    }

    // Once answered, the server ends its side and reads on until the client closes, discarding
    // what it still sends: closing with unread bytes would reset the connection, and the
    // client could lose the answer (a refused over-long head is the usual case).
    static void on_written(GObject* stream, GAsyncResult* result, gpointer self)
    {
        auto* connection = static_cast<Connection*>(self);
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)
            || !g_socket_shutdown(g_socket_connection_get_socket(connection->m_connection), FALSE, TRUE, nullptr)) {
            delete connection;
            return;
        }
        connection->m_answered = true;
        connection->read_more();
    }

    GSocketConnection* m_connection;
    const lumenpage::content::ContentTable& m_table;
    GCancellable* m_cancellable;
    guint m_deadline { 0 };
    bool m_answered { false };
    std::string m_head;
    std::string m_response;
    char m_buffer[16384];
};

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer table)
{
    Connection::start(connection, *static_cast<const lumenpage::content::ContentTable*>(table));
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

    GSocketService* service = g_socket_service_new();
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

    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming),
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
