#pragma once

#include <expected>
#include <string>

namespace lumenpage::content {

// A fresh nonce for one response's policy: 128 bits from the system's CSPRNG as 32 lower-case
// hex digits. Fails only when the system has no randomness to give.
std::expected<std::string, std::string> make_nonce();

}
