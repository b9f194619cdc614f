#include "platform/shell_open.h"

#include "platform/win32/wide_text.h"

#include <windows.h>
#include <shellapi.h>

namespace lumenpage::platform {

std::expected<void, std::string> shell_open_url(std::string_view url)
{
    auto wide = win32::to_wide(url);
    // A null character would silently cut the link short.
    if (!wide || wide->empty() || wide->find(L'\0') != std::wstring::npos)
        return std::unexpected(std::string("the link is not valid text"));
    // No owner window, no parameters, no working directory: the link is the whole request.
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with any value above 32.
    if (result <= 32)
        return std::unexpected(std::string("the link could not be opened"));
    return {};
}

}
