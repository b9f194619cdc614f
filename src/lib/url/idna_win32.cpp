// UTS #46 through the system's own IDNA (normaliz / kernel32 IdnToAscii): the Windows build
// carries no ICU of its own, and the system's tables are the ones the user's browser follows.

#include "url/idna.h"

#include <windows.h>

#include <string>

namespace lumenpage::url {

namespace {

std::wstring widen(std::string_view text)
{
    if (text.empty())
        return {};
    int const length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}

std::expected<std::string, std::string> uts46_to_ascii(std::string_view domain)
{
    std::wstring input = widen(domain);
    if (input.empty() && !domain.empty())
        return std::unexpected("the domain is not UTF-8");
    // NOTE: as on the ICU side, U+1E9E is taken as U+00DF first, which current tables keep under
    // non-transitional processing; older systems would make it "ss", another host.
    for (auto& unit : input) {
        if (unit == 0x1E9E)
            unit = 0x00DF;
    }
    // No IDN_USE_STD3_ASCII_RULES: a URL's host leaves STD3 rules off and checks its own
    // forbidden code points. The system's IDNA is non-transitional (IDNA2008 with the UTS #46
    // mapping).
    int const length = IdnToAscii(0, input.c_str(), static_cast<int>(input.size()), nullptr, 0);
    if (length <= 0)
        return std::unexpected("the system's IDNA refused the domain");
    std::wstring output(static_cast<std::size_t>(length), L'\0');
    if (IdnToAscii(0, input.c_str(), static_cast<int>(input.size()), output.data(), length) != length)
        return std::unexpected("the system's IDNA refused the domain");
    std::string ascii;
    ascii.reserve(output.size());
    for (wchar_t unit : output) {
        if (unit > 0x7F)
            return std::unexpected("the system's IDNA gave a non-ASCII result");
        ascii.push_back(static_cast<char>(unit));
    }
    return ascii;
}

}
