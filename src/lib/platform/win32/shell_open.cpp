#include "platform/shell_open.h"

#include <windows.h>
#include <shellapi.h>

namespace lumenpage::platform {

std::expected<void, std::string> shell_open_url(std::string_view url)
{
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), nullptr, 0);
    if (length <= 0)
        return std::unexpected(std::string("the link is not valid text"));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), wide.data(), length);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with any value above 32.
    if (result <= 32)
        return std::unexpected(std::string("the link could not be opened"));
    return {};
}

}
