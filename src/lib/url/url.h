#pragma once

// A URL parser that follows the WHATWG URL Standard, for what `new URL(input, base)` does in a
// browser: the basic URL parser with all its states, the host parser, and the serialisers
// behind the URL API's getters. It needs nothing beyond the standard library except the one
// IDNA function declared in idna.h.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenpage::url {

// The validation error that made parsing give up. Validation errors that the parser only
// notes and carries on after are not reported.
enum class Failure : std::uint8_t {
    missing_scheme_non_relative_url,
    host_missing,
    port_out_of_range,
    port_invalid,
    ipv6_unclosed,
    ipv6_invalid,
    ipv4_in_ipv6_invalid,
    ipv4_too_many_parts,
    ipv4_non_numeric_part,
    ipv4_out_of_range,
    host_invalid_code_point,
    domain_to_ascii,
    domain_invalid_code_point,
};

std::string_view failure_name(Failure);

enum class HostKind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

// A host: a domain or opaque host (held as text), an IPv4 or IPv6 address, or the empty host.
struct Host {
    HostKind kind = HostKind::empty;
    std::string name;
    std::uint32_t ipv4 = 0;
    std::array<std::uint16_t, 8> ipv6 {};

    bool operator==(Host const&) const = default;
};

class BasicUrlParser;

// A parsed URL record. The getters named after the URL API (href, protocol, ..., hash) return
// exactly what a browser's URL object returns.
class Url {
public:
    // The URL API's getters.
    std::string href() const;
    std::string origin() const;
    std::string protocol() const;
    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }
    std::string host() const;
    std::string hostname() const;
    std::string port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    // The record's own components.
    std::string const& scheme() const { return m_scheme; }
    std::optional<Host> const& host_record() const { return m_host; }
    std::optional<std::uint16_t> port_number() const { return m_port; }
    bool has_opaque_path() const { return m_has_opaque_path; }
    std::vector<std::string> const& path_segments() const { return m_path; }
    std::string const& opaque_path() const { return m_opaque_path; }
    std::optional<std::string> const& query() const { return m_query; }
    std::optional<std::string> const& fragment() const { return m_fragment; }

    bool is_special() const { return m_is_special; }
    bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }

    bool operator==(Url const&) const = default;

private:
    friend class BasicUrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<Host> m_host;
    std::optional<std::uint16_t> m_port;
    // A URL's path is either a list of segments or, for URLs such as "mailto:x" whose scheme is
    // not special and that have no "/" after the scheme, one opaque string.
    bool m_has_opaque_path = false;
    std::vector<std::string> m_path;
    std::string m_opaque_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    // Kept beside the scheme because the parser asks for every code point of a path.
    bool m_is_special = false;
};

// The basic URL parser without a given URL or state override: the text is parsed against
// `base` (or none). Text that is not valid UTF-8 is read with each bad sequence as U+FFFD,
// as a browser's string would hold it.
std::expected<Url, Failure> basic_url_parser(std::string_view input, Url const* base = nullptr);

// What `new URL(input, base)` does: the base text, when given, is parsed first and must parse.
std::expected<Url, Failure> api_url_parser(std::string_view input, std::optional<std::string_view> base = std::nullopt);

// The URL serializer (with or without the fragment) and the URL path serializer.
enum class ExcludeFragment : bool { no, yes };
std::string url_serializer(Url const&, ExcludeFragment = ExcludeFragment::no);
std::string url_path_serializer(Url const&);

// Special schemes and their default ports (file has none).
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}
