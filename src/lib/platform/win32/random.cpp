/*
 * Fills a buffer from the system-preferred BCrypt generator, in pieces that fit its ULONG length.
 */
#include "platform/random.h"

#include <algorithm>
#include <windows.h>
#include <bcrypt.h>

namespace lumenpage::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // One call takes at most 0x10000000 bytes, so a buffer of 0x18000000 bytes takes two
        // calls: 0x10000000, then 0x08000000.
        auto chunk = static_cast<ULONG>(std::min<std::size_t>(buffer.size() - filled, 0x10000000));
        NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data() + filled), chunk,
            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // A negative NTSTATUS means failure.
        if (status < 0)
            return std::unexpected(std::string("BCryptGenRandom failed"));
        filled += chunk;
    }
    return {};
}

}
