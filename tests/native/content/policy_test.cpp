/*
 * Tests how build_content_policy assembles the Content-Security-Policy string, how replace_all
 * substitutes text, and how serve_content attaches the policy and fresh nonces only to HTML
 * responses. The HtmlResponses fixture serves a small FixtureTable. Its doc.html carries style and
 * script nonce placeholders plus two own digests, and one global digest is set before each test.
 */
#include "content/policy.h"
#include "content/server.h"
#include "fixture_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace lumenpage::content;

namespace {

// Returns the value of the first header whose name matches exactly, or an empty string when none
// does, so an absent header compares equal to "".
std::string header(ContentResponse const& response, std::string_view name)
{
    for (auto const& [key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return {};
}

TEST(Policy, DirectivesStandInTheirFixedOrderWithDigestsAndNonces)
{
    std::string_view const globals[] = { "'sha256-GLOBAL1='", "'sha256-GLOBAL2='" };
    std::string_view const own[] = { "'sha256-OWN='" };
    // The fields are global digests, own digests, style nonce and script nonce, as the expected
    // text shows: abc ends up in style-src and def in script-src, after all digests.
    auto policy = build_content_policy({ globals, own, "abc", "def" });
    EXPECT_EQ(policy,
        "default-src 'self'; "
        "script-src 'self' 'sha256-GLOBAL1=' 'sha256-GLOBAL2=' 'sha256-OWN=' 'nonce-def'; "
        "style-src 'self' 'unsafe-inline' 'nonce-abc'; "
        "img-src 'self' data:; "
        "connect-src ipc: http://ipc.localhost; "
        "frame-src 'self' blob:; "
        "object-src 'none'; "
        "base-uri 'none'; "
        "form-action 'none'; "
        "worker-src 'self' blob:");
}

TEST(Policy, WithoutNoncesOrDigestsOnlyTheFixedSourcesRemain)
{
    // With an empty input, script-src keeps only 'self' and style-src keeps only 'self'
    // 'unsafe-inline', with no digest or nonce tokens after them.
    auto policy = build_content_policy({});
    EXPECT_NE(policy.find("script-src 'self'; style-src 'self' 'unsafe-inline'; img-src"), std::string::npos) << policy;
}

TEST(Policy, ReplaceAllReplacesEveryOccurrence)
{
    std::string text = "a TOKEN b TOKENTOKEN";
    replace_all(text, "TOKEN", "x");
    EXPECT_EQ(text, "a x b xx");
    // Searching resumes after each inserted replacement, so each original x is doubled once: "a x
    // b xx" becomes "a xx b xxxx".
    replace_all(text, "x", "xx"); // a replacement containing the token does not loop
    EXPECT_EQ(text, "a xx b xxxx");
}

class HtmlResponses : public testing::Test {
protected:
    FixtureTable m_fixture { {
        { "index.html", "<p>reader</p>" },
        { "doc.html",
            "<style nonce=\"__LUMENPAGE_STYLE_NONCE__\">p{}</style><style nonce=\"__LUMENPAGE_STYLE_NONCE__\"></style>"
            "<script nonce=\"__LUMENPAGE_SCRIPT_NONCE__\">1</script>",
            { "'sha256-ONE='", "'sha256-TWO='" } },
        { "app.js", "x" },
    } };

    void SetUp() override { m_fixture.set_global_digests({ "'sha256-APP='" }); }
};

TEST_F(HtmlResponses, CarryThePolicyWithGlobalThenOwnDigests)
{
    auto response = serve_content(m_fixture.table(), "/doc.html");
    ASSERT_TRUE(response.has_value());
    auto policy = header(*response, "Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self' 'sha256-APP=' 'sha256-ONE=' 'sha256-TWO=' 'nonce-"), std::string::npos) << policy;
    EXPECT_EQ(header(*response, "Content-Type"), "text/html");
}

TEST_F(HtmlResponses, FillEveryPlaceholderWithThisResponsesNonce)
{
    auto response = serve_content(m_fixture.table(), "/doc.html");
    ASSERT_TRUE(response.has_value());
    auto policy = header(*response, "Content-Security-Policy");
    std::smatch style, script;
    // The captures pull the two 32-hex-digit nonces back out of the policy, so the body can be
    // compared against the exact values this response used.
    ASSERT_TRUE(std::regex_search(policy, style, std::regex("style-src [^;]* 'nonce-([0-9a-f]{32})'")));
    ASSERT_TRUE(std::regex_search(policy, script, std::regex("script-src [^;]* 'nonce-([0-9a-f]{32})'")));
    EXPECT_EQ(response->body,
        "<style nonce=\"" + style[1].str() + "\">p{}</style><style nonce=\"" + style[1].str() + "\"></style>"
        "<script nonce=\"" + script[1].str() + "\">1</script>");
    EXPECT_NE(style[1].str(), script[1].str());
}

TEST_F(HtmlResponses, EveryResponseHasFreshNonces)
{
    std::set<std::string> policies;
    for (int i = 0; i < 20; ++i) {
        auto response = serve_content(m_fixture.table(), "/doc.html");
        ASSERT_TRUE(response.has_value());
        policies.insert(header(*response, "Content-Security-Policy"));
    }
    // Twenty distinct policy strings show that no two responses shared a nonce pair.
    EXPECT_EQ(policies.size(), 20u);
}

TEST_F(HtmlResponses, ReaderPageWithoutPlaceholderStillGetsAStyleNonce)
{
    // The nonce source switches off 'unsafe-inline', so injected style blocks stay inert on
    // every document, not only on those that use the nonce.
    auto response = serve_content(m_fixture.table(), "/unknown/path");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->path, "index.html");
    EXPECT_TRUE(std::regex_search(header(*response, "Content-Security-Policy"), std::regex("style-src 'self' 'unsafe-inline' 'nonce-[0-9a-f]{32}';")));
}

TEST_F(HtmlResponses, OtherTypesCarryNoPolicy)
{
    auto response = serve_content(m_fixture.table(), "/app.js");
    ASSERT_TRUE(response.has_value());
    // The empty string is what header returns for a missing header, so this asserts the policy is
    // absent.
    EXPECT_EQ(header(*response, "Content-Security-Policy"), "");
    EXPECT_EQ(response->body, "x");
}

}
