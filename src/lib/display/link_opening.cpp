#include "display/link_opening.h"

#include "display/link_settings.h"
#include "platform/shell_open.h"
#include "url/url.h"
#include "text/utf8.h"

#include <algorithm>

namespace lumenpage::display {

namespace {

constexpr std::size_t k_max_link_bytes = 4096;

constexpr char k_invalid_link[] = "Invalid link.";
constexpr char k_not_approved[] = "This link is not on the approved secure host list.";
constexpr char k_could_not_open[] = "Windows could not open the link in your browser.";

// Only a secure link to an approved host, with nothing before the host and no port, is opened;
// path, query and fragment are free. The default port has already been dropped by the parser.
bool is_approved_link(url::Url const& link)
{
    if (link.scheme() != "https" || !link.username().empty() || !link.password().empty() || link.port_number())
        return false;
    if (!link.host_record() || link.host_record()->kind != url::HostKind::domain)
        return false;
    auto const& host = link.host_record()->name;
    return std::ranges::find(k_approved_link_hosts, host) != k_approved_link_hosts.end();
}

}

bool passes_link_text_check(std::string_view url)
{
    if (url.size() > k_max_link_bytes)
        return false;
    // The parser would quietly drop tabs and line breaks and trim controls at the ends; a link
    // holding any of them is refused instead, and C1 controls are found by decoding.
    auto code_points = text::decode_utf8(url);
    return code_points && std::ranges::none_of(*code_points, text::is_control);
}

std::expected<void, std::string> open_approved_link(std::string_view url)
{
    return open_approved_link(url, [](std::string_view serialised) { return platform::shell_open_url(serialised); });
}

std::expected<void, std::string> open_approved_link(std::string_view url, LinkOpener const& open_in_browser)
{
    // 1. Text check.
    if (!passes_link_text_check(url))
        return std::unexpected(k_invalid_link);

    // 2. Parse as an absolute URL.
    auto const parsed = url::basic_url_parser(url);
    if (!parsed)
        return std::unexpected(k_invalid_link);

    // 3. Approval.
    if (!is_approved_link(*parsed))
        return std::unexpected(k_not_approved);

    // 4-5. Open what was parsed; whether the browser shows it is not ours to know.
    if (!open_in_browser(parsed->href()))
        return std::unexpected(k_could_not_open);
    return {};
}

std::optional<std::string> shipped_link_address(std::string_view url)
{
    if (!passes_link_text_check(url))
        return std::nullopt;
    auto const parsed = url::basic_url_parser(url);
    if (!parsed)
        return std::nullopt;
    auto serialised = parsed->href();
    // The shipped addresses are compared in the form the parser gives them too, so a shipped
    // address written in a form the parser would change still matches itself.
    for (auto const address : k_shipped_link_addresses) {
        auto const shipped = url::basic_url_parser(address);
        if (shipped && shipped->href() == serialised)
            return serialised;
    }
    return std::nullopt;
}

bool is_shipped_link(std::string_view url)
{
    return shipped_link_address(url).has_value();
}

}
