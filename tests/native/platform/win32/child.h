#pragma once

// Helpers of the Win32 process tests: where the child fixture is, and running it to its end.

#include "platform/process.h"
#include "platform/win32/wide_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace lumenpage::test {

// The child fixture is built beside the test suite.
inline std::string child_program()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"win32_child.exe";
    return platform::win32::to_utf8(path).value();
}

struct Finished {
    int exit_code;
    std::string output;
};

// Polls and drains the way the script runner does, for at most about `rounds` × 50 ms.
inline std::optional<Finished> run_to_end(platform::HiddenProcess& process, int rounds = 400)
{
    for (int round = 0; round < rounds; ++round) {
        auto exit = process.poll_exit();
        if (!exit)
            return std::nullopt;
        if (*exit) {
            auto output = process.collect_output();
            if (!output)
                return std::nullopt;
            return Finished { **exit, *output };
        }
        process.drain_output_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

inline std::optional<Finished> run_child(std::vector<std::string> const& arguments, std::size_t output_limit = 1 << 20)
{
    auto process = platform::HiddenProcess::start(child_program(), arguments, output_limit);
    if (!process) {
        ADD_FAILURE() << "could not start the child: " << process.error();
        return std::nullopt;
    }
    return run_to_end(**process);
}

// The number of handles this process holds. Windows keeps the count (GetProcessHandleCount);
// Wine 8 answers 0 there, so then the handle table is probed: every value GetHandleInformation
// accepts is an open handle (Wine numbers them from 4 in steps of 4, and reuses the lowest).
inline DWORD open_handle_count()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
        return count;
    for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

}
