/*
 * Draws 16 bytes from platform randomness and hex-encodes them, passing a failed draw's error
 * through unchanged.
 */
#include "content/nonce.h"

#include "platform/random.h"
#include "text/hex.h"

#include <array>

namespace lumenpage::content {

std::expected<std::string, std::string> make_nonce()
{
    std::array<std::byte, 16> bytes {};
    if (auto filled = platform::fill_random(bytes); !filled)
        return std::unexpected(filled.error());
    return text::to_hex(bytes);
}

}
