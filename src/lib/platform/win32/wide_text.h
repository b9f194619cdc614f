#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace lumenpage::platform::win32 {

// Windows speaks UTF-16; the core speaks UTF-8. Both directions are strict: text that is not
// valid in its own encoding (a stray byte, an unpaired surrogate) is an error, never replaced.
std::expected<std::wstring, std::string> to_wide(std::string_view utf8);
std::expected<std::string, std::string> to_utf8(std::wstring_view utf16);

}
