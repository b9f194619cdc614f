/*
 * Tests path resolution, percent decoding, content-type choice and response building against one
 * shared FixtureTable. A parameterized suite checks which entry resolve_content_path returns for
 * each request. Requests that are malformed, leave the root, contain NUL or name nothing fall back
 * to index.html. Further tests cover decode_percent_escapes directly, shared stored items served
 * repeatedly, and a corrupt item yielding an error.
 */
#include "content/resolve.h"
#include "content/server.h"
#include "fixture_table.h"

#include <gtest/gtest.h>

using namespace lumenpage::content;

namespace {

// Begins with the standard eight-byte PNG signature followed by arbitrary text, so the type can be
// recognised from content.
const std::string k_png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

FixtureTable const& fixture()
{
    // A function-local static builds the table once and keeps it for all tests.
    // research/index.html and research/Lumenpage.html hold identical bytes, so they share one
    // stored item.
    static FixtureTable table({
        { "index.html", "<!doctype html><title>reader</title>" },
        { "update-history.html", "<style nonce=\"__LUMENPAGE_STYLE_NONCE__\">a{}</style>" },
        { "research/index.html", "<p>lab</p>" },
        { "research/Lumenpage.html", "<p>lab</p>" },
        { "research/docs/NOTES.md", "# notes" },
        { "assets/app.js", "console.log(1)" },
        { "assets/site.css", "body{}" },
        { "assets/logo.svg", "<svg/>" },
        { "assets/picture.png", k_png },
        { "assets/icon.ico", std::string("\0\0\1\0", 4) },
        { "data.json", "{}" },
        { "notes", "plain bytes" },
        { "guide.html", "<p>guide</p>" },
    });
    return table;
}

struct ResolutionCase {
    std::string request;
    std::string_view expected;
};

class Resolution : public testing::TestWithParam<ResolutionCase> { };

TEST_P(Resolution, ResolvesToTheExpectedEntry)
{
    auto const& [request, expected] = GetParam();
    // A null result fails the case, so every request, however malformed, must resolve to some
    // entry.
    auto const* entry = resolve_content_path(fixture().table(), request);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, expected);
}

// "/guide" gains .html, "/research" gains /index.html, and a trailing slash after a file is
// dropped. Encoded slashes in "/research%2Fdocs%2FNOTES.md" reach the nested file.
// "/assets/../data.json" falls back rather than normalising to data.json, and a decoded %00 or a
// raw NUL also falls back. The last two cases probe a megabyte of input and 200000 percent signs.
INSTANTIATE_TEST_SUITE_P(Paths, Resolution,
    testing::Values(
        ResolutionCase { "/", "index.html" },
        ResolutionCase { "", "index.html" },
        ResolutionCase { "/index.html", "index.html" },
        ResolutionCase { "/research", "research/index.html" },
        ResolutionCase { "/research/", "research/index.html" },
        ResolutionCase { "/guide", "guide.html" },
        ResolutionCase { "/assets/app.js", "assets/app.js" },
        ResolutionCase { "/assets/app.js/", "assets/app.js" },
        ResolutionCase { "/assets/missing.js", "index.html" },
        ResolutionCase { "/assets/%61pp.js", "assets/app.js" },
        ResolutionCase { "/research%2Fdocs%2FNOTES.md", "research/docs/NOTES.md" },
        ResolutionCase { "/Index.html", "index.html" },
        ResolutionCase { "/../index.html", "index.html" },
        ResolutionCase { "/assets/../data.json", "index.html" },
        ResolutionCase { "/%2e%2e/%2e%2e/etc/passwd", "index.html" },
        ResolutionCase { "/assets/app.js%00", "index.html" },
        ResolutionCase { std::string("/assets/app.js\0.png", 19), "index.html" },
        ResolutionCase { "/%zz", "index.html" },
        ResolutionCase { "/%", "index.html" },
        ResolutionCase { "/data.json%4", "index.html" },
        ResolutionCase { "/%E0%A4%A", "index.html" },
        ResolutionCase { "/%ff%fe", "index.html" },
        ResolutionCase { "//", "index.html" },
        ResolutionCase { std::string(1 << 20, 'a'), "index.html" },
        ResolutionCase { "/" + std::string(200000, '%'), "index.html" }));

TEST(PercentDecoding, DecodesValidEscapesAndKeepsInvalidOnesLiterally)
{
    EXPECT_EQ(decode_percent_escapes("a%20b"), "a b");
    EXPECT_EQ(decode_percent_escapes("%41%4a%4A"), "AJJ");
    // An escape needs two hex digits after the percent sign; a truncated or non-hex escape is kept
    // exactly as typed.
    EXPECT_EQ(decode_percent_escapes("100%"), "100%");
    EXPECT_EQ(decode_percent_escapes("%4"), "%4");
    EXPECT_EQ(decode_percent_escapes("%g1"), "%g1");
    EXPECT_EQ(decode_percent_escapes("%2541"), "%41"); // decoded once only
    // A decoded %00 comes back as a real zero byte; the resolution cases above show such a path
    // then falls back to index.html.
    EXPECT_EQ(decode_percent_escapes("%00"), std::string("\0", 1));
}

TEST(ContentTypes, FollowTheExtensionThenTheContent)
{
    struct Case {
        std::string_view path;
        std::string body;
        std::string_view type;
    };
    // A known extension decides the type whatever the body, except .png, whose bytes must carry
    // the signature. Signature bytes give image/png even without an extension. Extensions such as
    // .md and .bak, and "archive.html.bak", fall to application/octet-stream.
    std::vector<Case> const cases {
        { "index.html", "", "text/html" },
        { "assets/app.js", "", "text/javascript" },
        { "assets/site.css", "", "text/css" },
        { "assets/logo.svg", "", "image/svg+xml" },
        { "data.json", "", "application/json" },
        { "assets/icon.ico", "", "image/vnd.microsoft.icon" },
        { "assets/picture.png", k_png, "image/png" },
        { "picture-without-extension", k_png, "image/png" },
        { "assets/not-a-picture.png", "just text", "application/octet-stream" },
        { "notes", "plain bytes", "application/octet-stream" },
        { "research/docs/NOTES.md", "# notes", "application/octet-stream" },
        { "archive.html.bak", "<p>", "application/octet-stream" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(content_type_for(c.path, c.body), c.type) << c.path;
}

TEST(Responses, ServeTheStoredBytesWithTheirType)
{
    auto response = serve_content(fixture().table(), "/assets/picture.png");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, k_png);
    EXPECT_EQ(response->content_type, "image/png");
    // A non-HTML response carries exactly one header, Content-Type, and no policy.
    ASSERT_EQ(response->headers.size(), 1u);
    EXPECT_EQ(response->headers[0], (std::pair<std::string, std::string> { "Content-Type", "image/png" }));
}

TEST(Responses, PathsSharingOneStoredItemEachServeItWhole)
{
    auto const* index_entry = find_entry(fixture().table(), "research/index.html");
    auto const* built_entry = find_entry(fixture().table(), "research/Lumenpage.html");
    ASSERT_TRUE(index_entry && built_entry);
    // Both paths must point at the same StoredItem, which the repeated serving below relies on.
    ASSERT_EQ(index_entry->item, built_entry->item);
    // Served one after the other and again, so an item expanded once is not handed out spent.
    for (auto path : { "/research/index.html", "/research/Lumenpage.html", "/research/index.html" }) {
        auto response = serve_content(fixture().table(), path);
        ASSERT_TRUE(response.has_value()) << path;
        EXPECT_EQ(response->body, "<p>lab</p>") << path;
        EXPECT_EQ(response->path, std::string_view(path).substr(1)) << path;
    }
}

TEST(Responses, DamagedItemIsAnErrorNotACrash)
{
    static const unsigned char garbage[] = { 1, 2, 3, 4 };
    // Four arbitrary bytes that claim to expand to ten cannot be decompressed, so serve_content
    // must return an error value instead.
    StoredItem item { garbage, sizeof garbage, 10 };
    ContentEntry entries[] = { { "index.html", &item, {} } };
    ContentTable table { entries, {} };
    auto response = serve_content(table, "/");
    EXPECT_FALSE(response.has_value());
}

}
