/*
 * Checks that a suggested download name is cut down to one plain file name, and that a folder's
 * existing files are never reused. When a name is taken, a numbered suffix goes in before the
 * extension.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lumenpage::shell;

// Each case checks the rules: only the last path part is kept, whether split by '/' or '\';
// leading dots are dropped ("../../.bashrc" becomes "bashrc"); and a name that ends up empty or
// blank becomes "download".
TEST(DownloadName, KeepsOnlyAPlainNameInsideTheFolder)
{
    struct Case {
        std::string_view suggested;
        std::string_view safe;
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
    };
    for (auto const& c : cases)
        EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadName, NeverPicksAnExistingFile)
{
    // The folder name joins GoogleTest's random seed with the pid, so two runs of the test do not
    // share a folder.
    auto folder = std::filesystem::temp_directory_path() / ("lumenpage-dl-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report.json");
    std::ofstream(folder / "report.json") << "kept";
    // With report.json taken, the number goes before the extension, and each taken number pushes
    // it one higher.
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report (1).json");
    std::ofstream(folder / "report (1).json") << "kept";
    EXPECT_EQ(unique_download_path(folder, "report.json"), folder / "report (2).json");
    std::ofstream(folder / "README") << "kept";
    // A name with no extension gets its number at the end.
    EXPECT_EQ(unique_download_path(folder, "README"), folder / "README (1)");
    std::filesystem::remove_all(folder);
}
