/*
 * Turns a parsed Url record back into text: the full serialisation, the path alone, and the values
 * of the URL API's getters. url_serializer writes the scheme, then the authority only when a host
 * is present, then the path, query and fragment; href delegates to it. origin special-cases blob
 * URLs by parsing their path again with basic_url_parser. failure_name maps each Failure to the
 * name of its validation error.
 */
#include "url/url.h"

#include "url/host.h"

#include <string>

namespace lumenpage::url {

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    // file and every non-special scheme have no default port.
    return std::nullopt;
}

std::string url_path_serializer(Url const& url)
{
    // 1. An opaque path is written as it is.
    if (url.has_opaque_path())
        return url.opaque_path();
    // 2-3. Otherwise each segment after a "/".
    std::string output;
    for (auto const& segment : url.path_segments()) {
        output.push_back('/');
        output += segment;
    }
    return output;
}

std::string url_serializer(Url const& url, ExcludeFragment exclude_fragment)
{
    // 1.
    std::string output = url.scheme();
    output.push_back(':');

    // 2. The authority, when there is a host.
    if (auto const& host = url.host_record()) {
        output += "//";
        // Credentials are written only when the username or password is non-empty. An empty
        // password also drops the ":", so user "u" with no password gives "u@".
        if (url.includes_credentials()) {
            output += url.username();
            if (!url.password().empty()) {
                output.push_back(':');
                output += url.password();
            }
            output.push_back('@');
        }
        output += host_serializer(*host);
        // Only a port stored in the record is written; for example, 8080 adds ":8080".
        if (auto const port = url.port_number()) {
            output.push_back(':');
            output += std::to_string(*port);
        }
    }

    // 3. Without a host, a path starting with an empty segment would read back as an
    // authority ("web+demo://x"); "/." keeps it a path.
    auto const& path = url.path_segments();
    if (!url.host_record() && !url.has_opaque_path() && path.size() > 1 && path[0].empty())
        output += "/.";

    // 4-6.
    output += url_path_serializer(url);
    // A present but empty query still writes a lone "?", which search() below does not report.
    if (auto const& query = url.query()) {
        output.push_back('?');
        output += *query;
    }
    if (exclude_fragment == ExcludeFragment::no) {
        if (auto const& fragment = url.fragment()) {
            output.push_back('#');
            output += *fragment;
        }
    }
    return output;
}

std::string Url::href() const
{
    return url_serializer(*this);
}

std::string Url::origin() const
{
    // A blob URL has the origin of the http(s) URL in its path, if any.
    if (m_scheme == "blob") {
        // The path is parsed with no base. A parse failure, or any scheme other than http(s),
        // gives an opaque origin.
        auto const path_url = basic_url_parser(url_path_serializer(*this));
        if (path_url && (path_url->scheme() == "http" || path_url->scheme() == "https"))
            return path_url->origin();
        return "null";
    }
    // Tuple origins: scheme, host and port.
    if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss") {
        std::string output = m_scheme + "://" + host_serializer(*m_host);
        if (m_port)
            output += ":" + std::to_string(*m_port);
        return output;
    }
    // Everything else, file URLs included, has an opaque origin, serialised as "null".
    return "null";
}

std::string Url::protocol() const
{
    return m_scheme + ":";
}

std::string Url::host() const
{
    // An absent host gives the empty string rather than a failure, matching what the getters
    // return for URLs without an authority.
    if (!m_host)
        return {};
    if (!m_port)
        return host_serializer(*m_host);
    // Unlike hostname(), this getter adds ":port" when one is stored.
    return host_serializer(*m_host) + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const
{
    if (!m_host)
        return {};
    return host_serializer(*m_host);
}

std::string Url::port() const
{
    if (!m_port)
        return {};
    return std::to_string(*m_port);
}

std::string Url::pathname() const
{
    return url_path_serializer(*this);
}

std::string Url::search() const
{
    // An empty query reads as "" just like an absent one, so "x:/a?" has search "" while its href
    // keeps the "?".
    if (!m_query || m_query->empty())
        return {};
    return "?" + *m_query;
}

std::string Url::hash() const
{
    // The fragment gets the same treatment: an empty fragment and no fragment both give "".
    if (!m_fragment || m_fragment->empty())
        return {};
    return "#" + *m_fragment;
}

std::string_view failure_name(Failure failure)
{
    switch (failure) {
    case Failure::missing_scheme_non_relative_url:
        return "missing-scheme-non-relative-URL";
    case Failure::host_missing:
        return "host-missing";
    case Failure::port_out_of_range:
        return "port-out-of-range";
    case Failure::port_invalid:
        return "port-invalid";
    case Failure::ipv6_unclosed:
        return "IPv6-unclosed";
    case Failure::ipv6_invalid:
        return "IPv6-invalid";
    case Failure::ipv4_in_ipv6_invalid:
        return "IPv4-in-IPv6-invalid";
    case Failure::ipv4_too_many_parts:
        return "IPv4-too-many-parts";
    case Failure::ipv4_non_numeric_part:
        return "IPv4-non-numeric-part";
    case Failure::ipv4_out_of_range:
        return "IPv4-out-of-range-part";
    case Failure::host_invalid_code_point:
        return "host-invalid-code-point";
    case Failure::domain_to_ascii:
        return "domain-to-ASCII";
    case Failure::domain_invalid_code_point:
        return "domain-invalid-code-point";
    }
    // This line is reached only when a Failure holds a value outside its listed enumerators.
    return "unknown";
}

}
