#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumenpage::display {

// Opens a link the page asks for in the user's browser, if it is a secure link to one of the
// approved hosts; otherwise returns the message that says why not. The browser receives the
// parsed URL's serialisation, never the text as received. Runs on the UI thread; takes no lock.
std::expected<void, std::string> open_approved_link(std::string_view url);

// The same with the step that hands the URL to the desktop given by the caller (tests use it
// to see what would be opened, and to make that step fail).
using LinkOpener = std::function<std::expected<void, std::string>(std::string_view)>;
std::expected<void, std::string> open_approved_link(std::string_view url, LinkOpener const& open_in_browser);

// For new browsing contexts asked for by a frame: when the text passes the same text check and
// parses to exactly one of the addresses the program ships (config/links.json), that address as
// the parser serialises it, which is what the shell opens; nothing otherwise.
std::optional<std::string> shipped_link_address(std::string_view url);
bool is_shipped_link(std::string_view url);

// The text check every outward link passes first: at most 4,096 bytes of valid UTF-8 without a
// control character (U+0000 to U+001F, U+007F to U+009F).
bool passes_link_text_check(std::string_view url);

}
