#pragma once
#include <expected>
#include <string>
#include <string_view>
namespace lumenpage::display {
std::expected<void, std::string> open_approved_link(std::string_view url);
}
