/*
 * Hands the text as received to the platform shell, and maps a failed open to the browser message.
 */
#include "display/link_opening.h"
#include "platform/shell_open.h"
namespace lumenpage::display {
std::expected<void, std::string> open_approved_link(std::string_view url) { if (!platform::shell_open_url(url)) return std::unexpected(std::string("Windows could not open the link in your browser.")); return {}; }
}
