#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace lumenpage::platform {

// Asks the desktop to open `url` with the user's default handler (their browser for https).
std::expected<void, std::string> shell_open_url(std::string_view url);

}
