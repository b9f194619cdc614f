/*
 * A header-only helper that turns a span of bytes into hex text.
 */
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace lumenpage::text {

// Bytes as lower-case hexadecimal digits, two per byte.
inline std::string to_hex(std::span<const std::byte> bytes)
{
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // The high nibble comes first, so byte 0xA7 gives 'a' then '7'.
        hex.push_back(k_digits[std::to_integer<unsigned>(byte) >> 4]);
        hex.push_back(k_digits[std::to_integer<unsigned>(byte) & 15]);
    }
    return hex;
}

}
