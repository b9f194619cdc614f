/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page functions, each direction in two
 * passes. The first call only measures the output, and the second writes into a string of exactly
 * that size. The error flags make invalid input fail either pass, so the caller gets an error
 * string and never replacement characters.
 */
#include "platform/win32/wide_text.h"

#include <climits>
#include <windows.h>

namespace lumenpage::platform::win32 {

std::expected<std::wstring, std::string> to_wide(std::string_view utf8)
{
    // The conversion functions take an int length and treat 0 as a failure.
    if (utf8.empty())
        return std::wstring {};
    // Text longer than INT_MAX units cannot be described to the API at all.
    if (utf8.size() > INT_MAX)
        return std::unexpected(std::string("the text is too long"));
    auto size = static_cast<int>(utf8.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        return std::unexpected(std::string("the text is not valid UTF-8"));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    // Any count other than the measured one is treated as a failed conversion.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length) != length)
        return std::unexpected(std::string("the text is not valid UTF-8"));
    return wide;
}

std::expected<std::string, std::string> to_utf8(std::wstring_view utf16)
{
    if (utf16.empty())
        return std::string {};
    // The same int limit applies here, counted in UTF-16 code units.
    if (utf16.size() > INT_MAX)
        return std::unexpected(std::string("the text is too long"));
    auto size = static_cast<int>(utf16.size());
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::unexpected(std::string("the text is not valid UTF-16"));
    std::string utf8(static_cast<std::size_t>(length), '\0');
    // As in to_wide, only a count equal to the measured length is accepted.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, utf8.data(), length, nullptr, nullptr) != length)
        return std::unexpected(std::string("the text is not valid UTF-16"));
    return utf8;
}

}
