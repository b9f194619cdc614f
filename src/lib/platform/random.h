#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace lumenpage::platform {

// Fills `buffer` from the operating system's cryptographic generator. Nonces come only from
// here, never from a seeded generator.
std::expected<void, std::string> fill_random(std::span<std::byte> buffer);

}
