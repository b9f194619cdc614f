#include "content/nonce.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using lumenpage::content::make_nonce;

TEST(Nonce, IsThirtyTwoHexDigitsAndNeverRepeats)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto nonce = make_nonce();
        ASSERT_TRUE(nonce) << nonce.error();
        EXPECT_TRUE(std::regex_match(*nonce, std::regex("[0-9a-f]{32}"))) << *nonce;
        EXPECT_TRUE(seen.insert(*nonce).second) << *nonce;
    }
    // Every hex digit turns up in every position over many draws: no position is stuck.
    std::vector<std::set<char>> digits(32);
    for (auto const& nonce : seen)
        for (std::size_t i = 0; i < nonce.size(); ++i)
            digits[i].insert(nonce[i]);
    for (auto const& position : digits)
        EXPECT_EQ(position.size(), 16u);
}
