// Checks the table the program actually carries.

#include "content/resolve.h"
#include "content/server.h"
#include "content/table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <regex>

using namespace lumenpage::content;

namespace lumenpage::content {
// The fixture set in digest-fixture/, built into a table by the same generator as the program's.
const ContentTable& digest_fixture_content();
}

namespace {

// The policy's source form of a script text, computed here rather than by the generator.
std::string sha256_source(std::string_view text)
{
    // Hashes with OpenSSL and Base64-encodes the digest. The buffer fits the largest digest:
    // EVP_MAX_MD_SIZE 64 needs 4 * 22 + 1 = 89 bytes, and a SHA-256 digest of 32 bytes encodes to
    // 44 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    // EVP_EncodeBlock ends its output with a NUL, so the buffer can be read as a C string below.
    EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string("'sha256-") + reinterpret_cast<char*>(encoded) + "'";
}

// Serves `path` from the program's own table. A missing response fails the test and gives an empty
// body, so later comparisons still run.
std::string body_of(std::string_view path)
{
    auto response = serve_content(embedded_content(), path);
    EXPECT_TRUE(response.has_value()) << path;
    return response ? response->body : std::string {};
}

// A PNG's 8-byte signature is followed by the IHDR chunk's length and type, so the big-endian
// width and height sit at offsets 16 and 20. Each byte is cast to unsigned char first, so bytes of
// 0x80 and above do not sign-extend.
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
             "assets/lumenpage-logo.png", "update-history.html", "research/index.html", "research/Lumenpage.html",
             "research/src/index.html", "research/src/style.css", "research/src/optics.js", "research/src/solver.js",
             "research/src/app.js", "research/build", "research/package.json", "research/START-HERE.txt",
             "research/docs/OPTICAL-MODEL.md", "research/docs/VALIDATION.md", "research/docs/RESEARCH-CONTEXT.md",
             "research/qa/model-metrics.json", "research/qa/model-output.png" })
        EXPECT_NE(find_entry(embedded_content(), path), nullptr) << path;
    // Entries are checked to be in path order.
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
        // Equal items show that the four paths share one stored picture, not four copies of the
        // bytes.
        EXPECT_EQ(entry->item, first->item) << path;
        EXPECT_EQ(body_of(std::string("/") + path), body_of("/assets/icon.png"));
    }
    EXPECT_EQ(png_size(body_of("/assets/logo.png")), std::make_pair(400u, 250u));
    EXPECT_EQ(png_size(body_of("/assets/tessamund-logo.png")), std::make_pair(320u, 319u));
    auto svg = body_of("/assets/lumenpage-icon.svg");
    EXPECT_NE(svg.find("<title id=\"title\">Lumenpage logo</title>"), std::string::npos);
    EXPECT_NE(svg.find("width=\"512\" height=\"512\""), std::string::npos);
}

// Copies an entry's digest list into a vector; a missing entry fails the test and gives an empty
// list.
std::vector<std::string> carried_digests(ContentTable const& table, std::string_view path)
{
    auto const* entry = find_entry(table, path);
    EXPECT_NE(entry, nullptr) << path;
    return entry ? std::vector<std::string>(entry->script_digests.begin(), entry->script_digests.end()) : std::vector<std::string> {};
}

// Returns the first Content-Security-Policy header of the response, or an empty string if the
// response or the header is missing.
std::string policy_of(ContentTable const& table, std::string_view path)
{
    auto response = serve_content(table, path);
    EXPECT_TRUE(response.has_value()) << path;
    if (response) {
        for (auto const& [name, value] : response->headers) {
            if (name == "Content-Security-Policy")
                return value;
        }
    }
    return {};
}

// The texts of digest-fixture/scripts.html's inline scripts as a browser's parser hands them to
// the policy check: in document order, the script with a src left out, CR LF read as LF.
std::vector<std::string> const k_fixture_scripts {
    "window.first = 1;",
    "\n  const second = \"\xc3\xa9t\xc3\xa9\";\n  export { second };\n",
    "if (a < b && c > d) { window.third = \"</p>\"; }",
    "\nwindow.fourth = 4;\n",
};

TEST(ScriptDigests, EachDocumentCarriesTheDigestsOfItsOwnInlineScriptsInOrder)
{
    auto const& table = digest_fixture_content();
    std::vector<std::string> expected;
    for (auto const& script : k_fixture_scripts)
        expected.push_back(sha256_source(script));
    // same-bytes.html must carry the same list as scripts.html; index.html and a script file carry
    // none.
    EXPECT_EQ(carried_digests(table, "scripts.html"), expected);
    EXPECT_EQ(carried_digests(table, "same-bytes.html"), expected);
    EXPECT_EQ(carried_digests(table, "index.html"), std::vector<std::string> {});
    EXPECT_TRUE(find_entry(table, "app.js")->script_digests.empty());
}

TEST(ScriptDigests, AScriptFileIsDigestedWithLfLineEnds)
{
    // The global list holds the script file's digest, taken over text with LF line ends.
    auto const& globals = digest_fixture_content().global_script_digests;
    EXPECT_EQ(std::vector<std::string>(globals.begin(), globals.end()),
        std::vector<std::string> { sha256_source("window.app = 1;\nwindow.app += 1;\n") });
}

TEST(ScriptDigests, TheServedPolicyAllowsTheScriptFilesThenTheDocumentsOwnScripts)
{
    auto const& table = digest_fixture_content();
    std::string sources = " " + sha256_source("window.app = 1;\nwindow.app += 1;\n");
    for (auto const& script : k_fixture_scripts)
        sources += " " + sha256_source(script);
    // The expected order is 'self', the global script-file digests, this document's own digests,
    // then the nonce.
    EXPECT_NE(policy_of(table, "/scripts.html").find("script-src 'self'" + sources + " 'nonce-"), std::string::npos)
        << policy_of(table, "/scripts.html");
    // The reader document has no inline scripts of its own, so its policy holds only the global
    // digest before the nonce.
    auto reader_policy = policy_of(table, "/");
    EXPECT_NE(reader_policy.find("script-src 'self' " + sha256_source("window.app = 1;\nwindow.app += 1;\n") + " 'nonce-"), std::string::npos)
        << reader_policy;
}

TEST(EmbeddedContent, TheReaderAndTheUpdateHistoryHaveNoInlineScripts)
{
    for (auto path : { "index.html", "update-history.html" }) {
        EXPECT_EQ(carried_digests(embedded_content(), path), std::vector<std::string> {}) << path;
        EXPECT_EQ(body_of(std::string("/") + path).find("<script>"), std::string::npos) << path;
    }
}

TEST(EmbeddedContent, EveryPolicyNamesTheReaderScriptDigest)
{
    // The reader script's digest must be in the global list and in the policy of a page that does
    // not load it.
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
    // 32 lowercase hex characters; two loads must get different nonces, and the placeholder must
    // not survive into the served page.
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
}

// SHA-256 in the policy's source form, by OpenSSL: a second implementation beside the GLib one
// above, so the table's digests are not checked by the code that made them.
std::string openssl_sha256_source(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    // Uses the length EVP_EncodeBlock returns rather than looking for the ending NUL.
    int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), written) + "'";
}

// The text between <script id="ID"> and the next </script>, as served.
std::string inline_script_text(std::string const& html, std::string const& id)
{
    // If no </script> follows, find gives npos and substr takes the rest of the page.
    auto open = "<script id=\"" + id + "\">";
    auto start = html.find(open);
    EXPECT_NE(start, std::string::npos) << id;
    if (start == std::string::npos)
        return {};
    start += open.size();
    return html.substr(start, html.find("</script>", start) - start);
}

TEST(EmbeddedContent, LabPageDigestsAreTheSha256OfItsInlineScripts)
{
    auto const* lab = find_entry(embedded_content(), "research/index.html");
    auto const* built_name = find_entry(embedded_content(), "research/Lumenpage.html");
    ASSERT_NE(lab, nullptr);
    ASSERT_NE(built_name, nullptr);
    // Both paths serve one stored item.
    EXPECT_EQ(lab->item, built_name->item);

    auto html = body_of("/research/index.html");
    std::vector<std::string> expected;
    for (auto [id, source] : { std::pair { "opticsSource", "/research/src/optics.js" }, { "solverSource", "/research/src/solver.js" },
             { "appSource", "/research/src/app.js" } }) {
        auto text = inline_script_text(html, id);
        // The page carries the sources exactly, so the worker runs the same text as the page.
        EXPECT_EQ(text, body_of(source)) << id;
        expected.push_back(openssl_sha256_source(text));
    }
    for (auto const* entry : { lab, built_name }) {
        std::vector<std::string> carried(entry->script_digests.begin(), entry->script_digests.end());
        EXPECT_EQ(carried, expected) << entry->path;
    }

    // The policy sent with the page names them, and the style block got this response's nonce.
    auto response = serve_content(embedded_content(), "/research/Lumenpage.html");
    ASSERT_TRUE(response.has_value());
    std::string policy;
    for (auto const& [name, value] : response->headers) {
        if (name == "Content-Security-Policy")
            policy = value;
    }
    for (auto const& digest : expected)
        EXPECT_NE(policy.find(digest), std::string::npos) << digest;
    std::smatch nonce;
    ASSERT_TRUE(std::regex_search(response->body, nonce, std::regex("<style nonce=\"([0-9a-f]{32})\">")));
    // The style nonce in the body must be the one named in the same response's policy.
    EXPECT_NE(policy.find("'nonce-" + nonce[1].str() + "'"), std::string::npos);

    // The global list carries the three lab sources beside the reader's script.
    auto const& globals = embedded_content().global_script_digests;
    // Four digests in all: the reader's script and the three lab sources.
    EXPECT_EQ(globals.size(), 4u);
    for (auto const& digest : expected)
        EXPECT_NE(std::find(globals.begin(), globals.end(), digest), globals.end()) << digest;

    // The template's digests are those of its three placeholder scripts.
    auto const* template_entry = find_entry(embedded_content(), "research/src/index.html");
    ASSERT_NE(template_entry, nullptr);
    std::vector<std::string> placeholders;
    // The template's inline scripts are the bare placeholder markers, so its digests are taken
    // over those marker texts.
    for (auto marker : { "/*OPTICS*/", "/*SOLVER*/", "/*APP*/" })
        placeholders.push_back(openssl_sha256_source(marker));
    EXPECT_EQ(std::vector<std::string>(template_entry->script_digests.begin(), template_entry->script_digests.end()), placeholders);
}

TEST(EmbeddedContent, TheLabIsServedAtItsFolderAddress)
{
    // Each response has its own nonce; apart from it the bytes are the same.
    std::regex nonce("nonce=\"[0-9a-f]{32}\"");
    // The nonces are masked, since each response has its own.
    EXPECT_EQ(std::regex_replace(body_of("/research"), nonce, "nonce"), std::regex_replace(body_of("/research/index.html"), nonce, "nonce"));
    EXPECT_NE(body_of("/research").find("<title>LUMENPAGE · Windows Research Lab</title>"), std::string::npos);
    // "/research/" must not fall back to the reader's document.
    EXPECT_NE(body_of("/research/"), body_of("/"));
}

}
