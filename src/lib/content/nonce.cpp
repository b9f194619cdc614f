#include "content/nonce.h"

#include "platform/random.h"

#include <array>

namespace lumenpage::content {

std::expected<std::string, std::string> make_nonce()
{
    std::array<std::byte, 16> bytes {};
    if (auto filled = platform::fill_random(bytes); !filled)
        return std::unexpected(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string nonce;
    nonce.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        nonce.push_back(digits[std::to_integer<unsigned>(byte) >> 4]);
        nonce.push_back(digits[std::to_integer<unsigned>(byte) & 15]);
    }
    return nonce;
}

}
