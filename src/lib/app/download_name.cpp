#include "app/download_name.h"

#include <system_error>

namespace lumenpage::app {

namespace {

// NOTE: an "extension" longer than this is more likely part of the name ("notes.of a very long
// meeting …"); such a name is cut at its end like one without an extension.
constexpr std::size_t k_max_kept_extension = 32;

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The longest prefix of `text` of at most `limit` bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && is_continuation_byte(text[end]))
        --end;
    return text.substr(0, end);
}

// Splits "stem.ext" at its last dot; a leading dot starts no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { name, {} };
    return { name.substr(0, dot), name.substr(dot) };
}

std::string trimmed_end(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

}

std::string cut_file_name(std::string_view name, std::size_t limit)
{
    if (name.size() <= limit)
        return std::string(name);
    auto [stem, extension] = split_extension(name);
    if (extension.size() > k_max_kept_extension || extension.size() >= limit)
        return trimmed_end(utf8_prefix(name, limit));
    return trimmed_end(utf8_prefix(stem, limit - extension.size())) + std::string(extension);
}

std::string safe_download_name(std::string_view suggested)
{
    // Only the last path component counts, whichever separator the page used.
    auto cut = suggested.find_last_of("/\\");
    if (cut != std::string_view::npos)
        suggested.remove_prefix(cut + 1);

    std::string name;
    for (unsigned char c : suggested) {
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
    if (name.empty())
        return "download";
    return cut_file_name(name);
}

std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string_view name)
{
    auto [stem, extension] = split_extension(name);
    if (extension.size() > k_max_kept_extension) {
        stem = name;
        extension = {};
    }
    std::error_code error;
    auto candidate = folder / std::string(name);
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++n) {
        // The number must survive the name limit, so the stem gives way for it.
        std::string const number = " (" + std::to_string(n) + ")";
        auto const room = k_max_file_name_bytes - number.size() - extension.size();
        candidate = folder / (trimmed_end(utf8_prefix(stem, room)) + number + std::string(extension));
    }
    return candidate;
}

}
