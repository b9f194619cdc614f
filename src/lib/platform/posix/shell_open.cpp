/*
 * Opens a link with the desktop's default handler through GIO, returning GIO's own message when it
 * fails.
 */
#include "platform/shell_open.h"

#include <gio/gio.h>

namespace lumenpage::platform {

std::expected<void, std::string> shell_open_url(std::string_view url)
{
    // GIO needs a null-terminated string, which a string_view need not be.
    std::string const owned(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(owned.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "the link could not be opened";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

}
