/*
 * Checks that inline_scripts returns the exact body text of each script element without a src
 * attribute, in document order. It also checks that a script tag left unterminated makes the call
 * return no value.
 */
#include "inline_scripts.h"

#include <gtest/gtest.h>

using lumenpage::tools::inline_scripts;

TEST(InlineScripts, FindsTheExactTextOfEveryInlineScriptInOrder)
{
    struct Case {
        std::string html;
        std::vector<std::string> scripts;
    };
    // Tag names match without regard to case, and a closing tag may carry a trailing space.
    // data-src does not count as src, and a tag named scripts is ignored.
    std::vector<Case> const cases {
        { "<script>a()</script>", { "a()" } },
        { "<SCRIPT type=\"module\">\n b() \n</Script >", { "\n b() \n" } },
        { "<script src=\"x.js\"></script><script>c</script>", { "c" } },
        { "<script type=module src=x.js></script>", {} },
        { "<script data-src=\"x\">d</script>", { "d" } },
        { "<scripts>no</scripts><script>e</script>", { "e" } },
        { "<script>one</script><p></p><script>\r\ntwo\r\n</script>", { "one", "\r\ntwo\r\n" } },
        { "<script></script>", { "" } },
        { "<p>no scripts</p>", {} },
    };
    for (auto const& c : cases) {
        auto found = inline_scripts(c.html);
        ASSERT_TRUE(found.has_value()) << c.html;
        EXPECT_EQ(*found, c.scripts) << c.html;
    }
}

TEST(InlineScripts, RefusesAnUnterminatedScript)
{
    EXPECT_FALSE(inline_scripts("<script>never closed").has_value());
    EXPECT_FALSE(inline_scripts("<script").has_value());
}
