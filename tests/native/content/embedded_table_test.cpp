// Checks the table the program actually carries.

#include "content/resolve.h"
#include "content/server.h"
#include "content/table.h"
#include "inline_scripts.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace lumenpage::content;

namespace {

std::string sha256_source(std::string const& text)
{
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return source;
}

std::string body_of(std::string_view path)
{
    auto response = serve_content(embedded_content(), path);
    EXPECT_TRUE(response.has_value()) << path;
    return response ? response->body : std::string {};
}

std::pair<unsigned, unsigned> png_size(std::string const& png)
{
    auto word = [&](std::size_t at) {
        return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 | (unsigned char)png[at + 3];
    };
    return { word(16), word(20) };
}

TEST(EmbeddedContent, HoldsEveryServedPath)
{
    for (auto path : { "index.html", "assets/index-BcheUbEo.js", "assets/index-CmxJIJBV.css", "assets/lumenpage-icon.svg",
             "assets/tessamund-logo.png", "assets/icon.png", "assets/logo.png", "assets/lumenpage-icon.png",
             "assets/lumenpage-logo.png", "update-history.html" })
        EXPECT_NE(find_entry(embedded_content(), path), nullptr) << path;
    EXPECT_TRUE(std::is_sorted(embedded_content().entries.begin(), embedded_content().entries.end(),
        [](auto const& a, auto const& b) { return a.path < b.path; }));
}

TEST(EmbeddedContent, TheFourLogoCopiesAreOneStoredPicture)
{
    auto const* first = find_entry(embedded_content(), "assets/icon.png");
    ASSERT_NE(first, nullptr);
    for (auto path : { "assets/logo.png", "assets/lumenpage-icon.png", "assets/lumenpage-logo.png" }) {
        auto const* entry = find_entry(embedded_content(), path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->item, first->item) << path;
        EXPECT_EQ(body_of(std::string("/") + path), body_of("/assets/icon.png"));
    }
    EXPECT_EQ(png_size(body_of("/assets/logo.png")), std::make_pair(400u, 250u));
    EXPECT_EQ(png_size(body_of("/assets/tessamund-logo.png")), std::make_pair(320u, 319u));
    auto svg = body_of("/assets/lumenpage-icon.svg");
    EXPECT_NE(svg.find("<title id=\"title\">Lumenpage logo</title>"), std::string::npos);
    EXPECT_NE(svg.find("width=\"512\" height=\"512\""), std::string::npos);
}

TEST(EmbeddedContent, DocumentDigestsMatchTheInlineScriptsAsServed)
{
    for (auto const& entry : embedded_content().entries) {
        if (!entry.path.ends_with(".html"))
            continue;
        auto scripts = lumenpage::tools::inline_scripts(body_of("/" + std::string(entry.path)));
        ASSERT_TRUE(scripts.has_value()) << entry.path;
        std::vector<std::string> expected;
        for (auto const& script : *scripts)
            expected.push_back(sha256_source(script));
        std::vector<std::string> carried(entry.script_digests.begin(), entry.script_digests.end());
        EXPECT_EQ(carried, expected) << entry.path;
    }
}

TEST(EmbeddedContent, EveryPolicyNamesTheReaderScriptDigest)
{
    auto reader_digest = sha256_source(body_of("/assets/index-BcheUbEo.js"));
    auto const& globals = embedded_content().global_script_digests;
    EXPECT_NE(std::find(globals.begin(), globals.end(), reader_digest), globals.end());
    auto response = serve_content(embedded_content(), "/update-history.html");
    ASSERT_TRUE(response.has_value());
    bool found = false;
    for (auto const& [name, value] : response->headers)
        found = found || (name == "Content-Security-Policy" && value.find(reader_digest) != std::string::npos);
    EXPECT_TRUE(found);
}

TEST(EmbeddedContent, UpdateHistoryGetsAFreshStyleNonceOnEveryLoad)
{
    auto first = body_of("/update-history.html");
    auto second = body_of("/update-history.html");
    std::regex nonce("<style nonce=\"([0-9a-f]{32})\">");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(first, a, nonce));
    ASSERT_TRUE(std::regex_search(second, b, nonce));
    EXPECT_NE(a[1].str(), b[1].str());
    EXPECT_EQ(first.find("__LUMENPAGE_STYLE_NONCE__"), std::string::npos);
    EXPECT_EQ(first.find("<script"), std::string::npos);
}

TEST(EmbeddedContent, ReaderDocumentLoadsItsScriptAndStyleSheet)
{
    auto html = body_of("/");
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(html.find("<script type=\"module\" src=\"./assets/index-BcheUbEo.js\"></script>"), std::string::npos);
    EXPECT_NE(html.find("href=\"./assets/index-CmxJIJBV.css\""), std::string::npos);
    EXPECT_NE(html.find("<link rel=\"icon\" type=\"image/svg+xml\" href=\"./assets/lumenpage-icon.svg\""), std::string::npos);
    EXPECT_EQ(body_of("/research"), html); // no lab yet: ends at the reader
}

}
