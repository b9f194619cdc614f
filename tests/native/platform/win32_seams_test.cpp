// The Win32 side of the platform seams, cross-compiled with mingw-w64 and run under Wine.
// GoogleTest is not available for the cross compiler, so checks report and count by hand.

#include "platform/random.h"
#include "platform/shell_open.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

int g_failures = 0;

void check(bool condition, const char* what)
{
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    if (!condition)
        ++g_failures;
}

bool all_zero(std::span<const std::byte> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte { 0 }; });
}

}

int main()
{
    using namespace lumenpage::platform;

    std::array<std::byte, 32> first {}, second {};
    check(fill_random(first).has_value() && fill_random(second).has_value(), "the system generator fills buffers");
    check(!all_zero(first) && first != second, "two draws differ and are not all zero");

    std::vector<std::byte> large(3 * 1024 * 1024);
    check(fill_random(large).has_value() && !all_zero(std::span(large).last(4096)), "a large buffer is filled to its end");
    check(fill_random(std::span<std::byte> {}).has_value(), "an empty buffer is accepted");

    // Only the refusal is exercised: a real opening would start the user's browser.
    auto refused = shell_open_url("https://www.tessamund.com/\xff\xfe");
    check(!refused.has_value() && refused.error() == "the link is not valid text", "text that is not UTF-8 is refused before the shell sees it");

    return g_failures == 0 ? 0 : 1;
}
