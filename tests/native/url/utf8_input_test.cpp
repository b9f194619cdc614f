// Link text from outside a page can hold bytes that are not UTF-8; the parser reads each bad
// sequence as U+FFFD the way a browser's TextDecoder does (expected values from whatwg-url on
// TextDecoder's output).

#include "url/url.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumenpage::url;

namespace {

struct BadBytesCase {
    std::string bytes;
    std::string encoded;
};

TEST(UrlUtf8Input, BadSequencesBecomeReplacementCharacters)
{
    std::string const fffd = "%EF%BF%BD";
    BadBytesCase const cases[] = {
        { "\xFF", fffd },
        { "\xE2\x82", fffd },
        { "\xF0\x80\x80", fffd + fffd + fffd },
        { "\xED\xA0\x80", fffd + fffd + fffd },
        { "\xC3(", fffd + "(" },
        { "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "\xE2\x82\xAC", "%E2%82%AC" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.encoded);
        auto const parsed = basic_url_parser("https://h/" + c.bytes + "?" + c.bytes + "#" + c.bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->pathname(), "/" + c.encoded);
        EXPECT_EQ(parsed->search(), "?" + c.encoded);
        EXPECT_EQ(parsed->hash(), "#" + c.encoded);
    }
}

TEST(UrlUtf8Input, BadBytesInHosts)
{
    // A special URL's host with U+FFFD is no domain; an opaque host keeps it, percent-encoded.
    EXPECT_FALSE(basic_url_parser("https://\xC3/"));
    EXPECT_FALSE(basic_url_parser("https://%C3%28/"));
    auto const opaque = basic_url_parser("sc://\xC3x/");
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->host(), "%EF%BF%BDx");
}

}
