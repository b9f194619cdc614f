// Opening outward links: the text check, the approval and the opening step, as a table of link
// texts and what becomes of them. The hosts come from config/links.json.

#include "display/link_opening.h"
#include "display/link_settings.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace lumenpage::display;

namespace {

nlohmann::json const& link_settings()
{
    static nlohmann::json const settings = [] {
        std::ifstream file("config/links.json");
        return nlohmann::json::parse(file);
    }();
    return settings;
}

// "{site}", "{www}", "{checkout}" and "{billing}" stand for the four approved hosts in the
// order of config/links.json.
std::string with_hosts(std::string text)
{
    static char const* const names[] = { "{site}", "{www}", "{checkout}", "{billing}" };
    for (std::size_t i = 0; i < 4; ++i) {
        auto const host = link_settings()["approvedHosts"][i].get<std::string>();
        for (auto at = text.find(names[i]); at != std::string::npos; at = text.find(names[i]))
            text.replace(at, std::string_view(names[i]).size(), host);
    }
    return text;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text with every byte outside printable ASCII as \xNN, for failure messages.
std::string visible(std::string_view text)
{
    std::string out;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

constexpr char k_invalid[] = "Invalid link.";
constexpr char k_not_approved[] = "This link is not on the approved secure host list.";

struct LinkCase {
    std::string text;
    // What the browser receives, or the message.
    std::string opened;
    std::string message;
};

std::vector<LinkCase> link_cases()
{
    std::string const long_prefix = with_hosts("https://{www}/");
    std::string const longest = long_prefix + std::string(4096 - long_prefix.size(), 'a');
    return {
        // Opened as parsed: path, query and fragment are free; the default port goes; scheme and
        // host are lower-cased; the other ways of writing the same URL lead to the same place.
        { "https://{www}/lumenpage/?q=1&r=%41#top", "https://{www}/lumenpage/?q=1&r=%41#top", "" },
        { "https://{site}/", "https://{site}/", "" },
        { "https://{checkout}/c/pay/cs_test#fid", "https://{checkout}/c/pay/cs_test#fid", "" },
        { "https://{billing}/p/session/x", "https://{billing}/p/session/x", "" },
        { "https://{www}:443/lumenpage/", "https://{www}/lumenpage/", "" },
        { "https://{www}:0443/", "https://{www}/", "" },
        { "HTTPS://" + upper(with_hosts("{www}")) + "/Lumenpage/", "https://{www}/Lumenpage/", "" },
        { "https://{www}", "https://{www}/", "" },
        { "https:{www}/lumenpage/", "https://{www}/lumenpage/", "" },
        { "https:\\\\{www}\\a\\..\\b", "https://{www}/b", "" },
        { "https://{www}\\@evil.example/", "https://{www}/@evil.example/", "" },
        { "https://{www}/a b/\xC2\xA0", "https://{www}/a%20b/%C2%A0", "" },
        { " https://{www}/ ", "https://{www}/", "" },
        { "https://{www}/lumenpage/#\xE1\xBA\x9E", "https://{www}/lumenpage/#%E1%BA%9E", "" },
        { longest, longest, "" },

        // Not approved.
        { "http://{www}/", "", k_not_approved },
        { "ftp://{www}/", "", k_not_approved },
        { "wss://{www}/", "", k_not_approved },
        { "https://user@{www}/", "", k_not_approved },
        { "https://user:secret@{www}/", "", k_not_approved },
        { "https://:secret@{www}/", "", k_not_approved },
        { "https://{www}:443@evil.example/", "", k_not_approved },
        { "https://{www}:8443/", "", k_not_approved },
        { "https://{www}:0/", "", k_not_approved },
        { "https://{www}./", "", k_not_approved },
        { "https://evil{site}/", "", k_not_approved },
        { "https://evil-{site}/", "", k_not_approved },
        { "https://shop.{site}/", "", k_not_approved },
        { "https://www.{www}/", "", k_not_approved },
        { "https://{www}.evil.example/", "", k_not_approved },
        { "https://127.0.0.1/", "", k_not_approved },
        { "https://[::1]/", "", k_not_approved },
        // U+1E9E is the small sharp s, not "ss": "teẞamund" is not "tessamund".
        { "https://te\xE1\xBA\x9E" "amund.com/", "", k_not_approved },
        { "https://te\xC3\x9F" "amund.com/", "", k_not_approved },
        { "file:///C:/Windows/System32/calc.exe", "", k_not_approved },
        { "javascript:alert(1)", "", k_not_approved },
        { "mailto:someone@{site}", "", k_not_approved },

        // Invalid: controls anywhere (although the parser would drop tabs and line breaks),
        // text that is not an absolute URL, bytes that are not UTF-8, too much text.
        { "https://{www}/\tlumenpage/", "", k_invalid },
        { "https://w\tww.tessamund.com/", "", k_invalid },
        { "https://{www}/\n", "", k_invalid },
        { "\r\nhttps://{www}/", "", k_invalid },
        { "https://{www}/\x01", "", k_invalid },
        { "https://{www}/\x7F", "", k_invalid },
        { "https://{www}/\xC2\x85", "", k_invalid },
        { "https://{www}/\xC2\x9F", "", k_invalid },
        { "https://{www}/\xFF", "", k_invalid },
        { "https://{www}/\xC0\xAF", "", k_invalid },
        { "https://{www}/\xED\xA0\x80", "", k_invalid },
        { longest + "a", "", k_invalid },
        { "", "", k_invalid },
        { "/lumenpage/", "", k_invalid },
        { "{www}/lumenpage/", "", k_invalid },
        { "not a link", "", k_invalid },
        { "https://", "", k_invalid },
        { "https://{www}:65536/", "", k_invalid },
        { "https://{www}:44 3/", "", k_invalid },
        { "https://exa mple.com/", "", k_invalid },
        { "https://te\xE2\x80\x8D" "ssamund.com/", "", k_invalid },
    };
}

TEST(LinkOpening, OpensOnlyApprovedLinksAsParsed)
{
    for (auto const& test_case : link_cases()) {
        auto const text = with_hosts(test_case.text);
        std::vector<std::string> opened;
        auto const outcome = open_approved_link(text, [&](std::string_view url) -> std::expected<void, std::string> {
            opened.emplace_back(url);
            return {};
        });
        SCOPED_TRACE(visible(text));
        if (test_case.message.empty()) {
            EXPECT_TRUE(outcome.has_value()) << outcome.error();
            EXPECT_EQ(opened, std::vector<std::string> { with_hosts(test_case.opened) });
        } else {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error(), test_case.message);
            EXPECT_TRUE(opened.empty()) << "opened " << opened.front();
        }
    }
}

TEST(LinkOpening, ShellFailureIsReported)
{
    std::vector<std::string> asked;
    auto const outcome = open_approved_link(with_hosts("HTTPS://{www}:443/lumenpage/"), [&](std::string_view url) -> std::expected<void, std::string> {
        asked.emplace_back(url);
        return std::unexpected("no application is registered for https");
    });
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Windows could not open the link in your browser.");
    EXPECT_EQ(asked, std::vector<std::string> { with_hosts("https://{www}/lumenpage/") });
}

TEST(LinkOpening, ApprovedHostsAreThoseOfTheConfiguration)
{
    std::vector<std::string> const built(k_approved_link_hosts.begin(), k_approved_link_hosts.end());
    EXPECT_EQ(built, link_settings()["approvedHosts"].get<std::vector<std::string>>());
}

TEST(LinkOpening, ShippedLinksAreExactlyTheConfiguredAddresses)
{
    auto const& settings = link_settings();
    std::vector<std::string> shipped { settings["productUrl"].get<std::string>() };
    for (auto const& [key, address] : settings["updateHistory"].items())
        shipped.push_back(address.get<std::string>());
    ASSERT_EQ(shipped.size(), k_shipped_link_addresses.size());

    for (auto const& address : shipped) {
        SCOPED_TRACE(address);
        // What is opened is the address as the parser writes it (for these, unchanged).
        auto const parsed = lumenpage::url::basic_url_parser(address);
        ASSERT_TRUE(parsed);
        auto const serialised = parsed->href();
        EXPECT_TRUE(is_shipped_link(address));
        EXPECT_EQ(shipped_link_address(address), serialised);
        // The same address written differently parses to the same URL and is opened in its
        // serialised form.
        auto const scheme_end = address.find("://");
        auto const host_end = address.find('/', scheme_end + 3);
        auto const shouting = upper(address.substr(0, host_end)) + address.substr(host_end);
        EXPECT_EQ(shipped_link_address(shouting), serialised);
        // Anything else is not shipped: another path, a fragment, a control character.
        EXPECT_FALSE(is_shipped_link(address + "x"));
        EXPECT_FALSE(is_shipped_link(address + "#x"));
        EXPECT_FALSE(is_shipped_link(address + "\t"));
        EXPECT_FALSE(is_shipped_link("\n" + address));
        EXPECT_FALSE(is_shipped_link("http" + address.substr(5)));
    }
    EXPECT_FALSE(is_shipped_link(with_hosts("https://{www}/")));
    EXPECT_FALSE(is_shipped_link("https://evil.example/"));
    EXPECT_FALSE(is_shipped_link(""));
}

}
