#include "app/download_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace lumenpage::app;

namespace {

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

}

TEST(DownloadName, KeepsOnlyAPlainNameInsideTheFolder)
{
    struct Case {
        std::string suggested;
        std::string safe;
    };
    std::vector<Case> const cases {
        { "Lumenpage-comfort-profiles.json", "Lumenpage-comfort-profiles.json" },
        { "../../.bashrc", "bashrc" },
        { "/etc/passwd", "passwd" },
        { "..\\..\\evil.exe", "evil.exe" },
        { "..", "download" },
        { "", "download" },
        { "   ", "download" },
        { "a\nb\tc.txt", "a_b_c.txt" },
        { "what?.json", "what_.json" },
        { "résumé.txt", "résumé.txt" },
        // Cut to 255 bytes between characters, the extension kept whole.
        { repeat("a", 255), repeat("a", 255) },
        { repeat("a", 256) + ".json", repeat("a", 250) + ".json" },
        { repeat("é", 200) + ".txt", repeat("é", 125) + ".txt" },
        { repeat("€", 100) + ".json", repeat("€", 83) + ".json" },
        { repeat("😀", 70) + ".md", repeat("😀", 63) + ".md" },
        { "dir/" + repeat("b", 300), repeat("b", 255) },
        // An "extension" too long to be one is cut like the rest of the name.
        { "a." + repeat("x", 300), "a." + repeat("x", 253) },
        // A stem that ends in a space after the cut loses it.
        { repeat("a", 249) + "  z.json", repeat("a", 249) + ".json" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadName, NeverPicksAnExistingFile)
{
    auto folder = std::filesystem::temp_directory_path() / ("lumenpage-dl-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report.json");
    std::ofstream(folder / "report.json") << "kept";
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report (1).json");
    std::ofstream(folder / "report (1).json") << "kept";
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report (2).json");
    std::ofstream(folder / "README") << "kept";
    EXPECT_EQ(unique_download_path(folder, "README"), folder / "README (1)");

    // A name at the limit makes room for the number inside the limit, between characters.
    auto const longest = repeat("é", 125) + ".json";
    ASSERT_EQ(longest.size(), 255u);
    std::ofstream(folder / longest) << "kept";
    EXPECT_EQ(unique_download_path(folder, longest), folder / (repeat("é", 123) + " (1).json"));
    std::filesystem::remove_all(folder);
}
