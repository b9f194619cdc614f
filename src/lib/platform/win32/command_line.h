#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lumenpage::platform::win32 {

// A Windows program receives one command-line text and splits it into arguments itself (the C
// runtime, CommandLineToArgvW and .NET all by the same rules). Quotes an argument so that this
// split gives it back unchanged, whatever it contains.
std::wstring quote_windows_argument(std::wstring_view argument);

// CreateProcessW takes at most this many characters, the terminating null included.
inline constexpr std::size_t k_command_line_limit = 32767;

// The command line for `program` (the child's argv[0]) followed by `arguments`. Fails when the
// text cannot reach the child intact: a null character in an argument, a quote in the program
// path, or a line longer than Windows accepts.
std::expected<std::wstring, std::string> build_command_line(
    std::wstring_view program, std::span<const std::wstring> arguments);

}
