#pragma once

#include "url/url.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lumenpage::url {

enum class HostIsOpaque : bool { no, yes };

// The host parser: a bracketed IPv6 address, an opaque host (for schemes that are not special),
// or a domain made ASCII, which becomes an IPv4 address when it ends in a number.
std::expected<Host, Failure> host_parser(std::string_view input, HostIsOpaque);

std::expected<std::array<std::uint16_t, 8>, Failure> ipv6_parser(std::string_view input);
std::expected<std::uint32_t, Failure> ipv4_parser(std::string_view input);
std::expected<Host, Failure> opaque_host_parser(std::string_view input);
bool ends_in_a_number(std::string_view input);

enum class BeStrict : bool { no, yes };

// Domain to ASCII on UTF-8 text: ASCII domains are only lower-cased; any other goes through
// UTS #46 (idna.h). The result holds no forbidden domain code point.
std::expected<std::string, Failure> domain_to_ascii(std::string_view domain, BeStrict);

std::string host_serializer(Host const&);
std::string ipv4_serializer(std::uint32_t address);
std::string ipv6_serializer(std::array<std::uint16_t, 8> const& address);

constexpr bool is_forbidden_host_code_point(int c)
{
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

constexpr bool is_forbidden_domain_code_point(int c)
{
    return is_forbidden_host_code_point(c) || (c >= 0 && c <= 0x1F) || c == '%' || c == 0x7F;
}

}
