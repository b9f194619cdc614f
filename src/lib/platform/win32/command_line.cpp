#include "platform/win32/command_line.h"

namespace lumenpage::platform::win32 {

std::wstring quote_windows_argument(std::wstring_view argument)
{
    // An argument without separators or quotes passes as it is; the split only gives
    // backslashes a meaning in front of a quote.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);

    std::wstring quoted;
    quoted.reserve(argument.size() + 2);
    quoted.push_back(L'"');
    std::size_t i = 0;
    while (true) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            // Backslashes before the closing quote are doubled so that it still closes.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            // 2n+1 backslashes and a quote give n backslashes and a literal quote.
            quoted.append(backslashes * 2 + 1, L'\\');
            quoted.push_back(L'"');
        } else {
            quoted.append(backslashes, L'\\');
            quoted.push_back(argument[i]);
        }
        ++i;
    }
    quoted.push_back(L'"');
    return quoted;
}

std::expected<std::wstring, std::string> build_command_line(
    std::wstring_view program, std::span<const std::wstring> arguments)
{
    // The program name is split by simpler rules than the arguments (from quote to quote, with
    // no escapes), so it is always quoted and must hold no quote; no Windows path does.
    if (program.find(L'"') != std::wstring_view::npos || program.find(L'\0') != std::wstring_view::npos)
        return std::unexpected(std::string("the program path cannot be written on a command line"));

    std::wstring line;
    line.push_back(L'"');
    line.append(program);
    line.push_back(L'"');
    for (auto const& argument : arguments) {
        if (argument.find(L'\0') != std::wstring::npos)
            return std::unexpected(std::string("an argument holds a null character, which no command line can carry"));
        line.push_back(L' ');
        line.append(quote_windows_argument(argument));
    }
    if (line.size() >= k_command_line_limit)
        return std::unexpected(std::string("the command line is longer than Windows accepts"));
    return line;
}

}
