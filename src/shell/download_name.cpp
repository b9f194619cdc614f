/*
 * Reduces a page-suggested file name to a plain local name, and finds a path for a name in a
 * folder that no existing entry occupies.
 */
#include "shell/download_name.h"

#include <system_error>

namespace lumenpage::shell {

std::string safe_download_name(std::string_view suggested)
{
    // Only the last path component counts, whichever separator the page used.
    auto cut = suggested.find_last_of("/\\");
    if (cut != std::string_view::npos)
        suggested.remove_prefix(cut + 1);

    std::string name;
    for (unsigned char c : suggested) {
        // Control bytes and the characters : * ? " < > | become underscores, so "a:b?.txt" turns
        // into "a_b_.txt".
        if (c < 0x20 || c == 0x7f || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            name.push_back('_');
        else
            name.push_back(static_cast<char>(c));
    }
    // A leading dot would hide the file, and "." or ".." would name a folder.
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(0, 1);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // A name of only dots and spaces, such as "..", ends up here.
    if (name.empty())
        return "download";
    return name;
}

std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string_view name)
{
    std::filesystem::path const plain(std::string { name });
    auto stem = plain.stem().string();
    auto extension = plain.extension().string();
    std::error_code error;
    auto candidate = folder / plain;
    // symlink_status counts even a dangling link as taken; numbering goes before the last dot, so
    // "archive.tar.gz" is followed by "archive.tar (1).gz".
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++n)
        candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    return candidate;
}

}
