// The Win32 side of the shell-open seam (ShellExecuteW with the "open" verb), under Windows or
// Wine. A URL scheme of the test's own stands in for the browser: its handler is the child
// fixture, which records the URL it was given.

#include "child.h"
#include "platform/shell_open.h"
#include "platform/win32/wide_text.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>
#include <windows.h>

namespace lumenpage::platform {
namespace {

constexpr wchar_t k_scheme[] = L"lumenpage-test-open";

// Windows reads a user's classes from HKCU\Software\Classes; Wine 8 reads only
// HKEY_CLASSES_ROOT itself (which on Windows needs an administrator to write). Both are
// written; one of them must take.
struct ClassesRoot {
    HKEY root;
    std::wstring prefix;
};
std::vector<ClassesRoot> const k_classes_roots {
    { HKEY_CURRENT_USER, L"Software\\Classes\\" },
    { HKEY_CLASSES_ROOT, L"" },
};

std::wstring temporary_file(wchar_t const* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

class Win32ShellOpen : public testing::Test {
protected:
    void SetUp() override
    {
        m_record = temporary_file(L"lumenpage-shell-open-");
        DeleteFileW(m_record.c_str());
        auto child = win32::to_wide(test::child_program()).value();
        auto command = L"\"" + child + L"\" record \"" + m_record + L"\" \"%1\"";
        bool registered = false;
        for (auto const& classes : k_classes_roots) {
            auto key = classes.prefix + k_scheme;
            registered |= set_value(classes.root, key, L"URL Protocol", L"")
                && set_value(classes.root, key + L"\\shell\\open\\command", nullptr, command);
        }
        ASSERT_TRUE(registered);
    }
    void TearDown() override
    {
        for (auto const& classes : k_classes_roots)
            RegDeleteTreeW(classes.root, (classes.prefix + k_scheme).c_str());
        DeleteFileW(m_record.c_str());
    }

    static bool set_value(HKEY root, std::wstring const& key, wchar_t const* name, std::wstring const& value)
    {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
            return false;
        bool set = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
            == ERROR_SUCCESS;
        RegCloseKey(handle);
        return set;
    }

    // The handler runs on its own; its record appears once it has.
    std::string wait_for_record()
    {
        for (int round = 0; round < 300; ++round) {
            std::ifstream file(m_record.c_str(), std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            if (file && !text.str().empty())
                return text.str();
            Sleep(50);
        }
        return {};
    }

    std::wstring m_record;
};

TEST_F(Win32ShellOpen, HandsTheLinkToItsRegisteredHandler)
{
    auto opened = shell_open_url("lumenpage-test-open://localhost/a%20b?c=d#e");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(wait_for_record(), "lumenpage-test-open://localhost/a%20b?c=d#e");
}

TEST_F(Win32ShellOpen, ReportsAShellFailure)
{
    auto refused = shell_open_url("lumenpage-no-handler-anywhere:x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the link could not be opened");
}

TEST_F(Win32ShellOpen, RefusesTextTheShellWouldMisread)
{
    for (std::string link : { std::string("https://www.tessamund.com/\xff\xfe"), std::string(""),
             std::string("lumenpage-test-open://x\0y", 25) }) {
        auto refused = shell_open_url(link);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "the link is not valid text");
    }
}

}
}
