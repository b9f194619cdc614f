#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumenpage::app {

// The longest file name, in bytes, that common file systems accept (ext4, NTFS in UTF-16 units
// is more generous for most text, so bytes are the binding limit).
inline constexpr std::size_t k_max_file_name_bytes = 255;

// A file name a page suggested, reduced to a plain name inside the download folder: no folder
// parts, no leading dots, no control characters, at most k_max_file_name_bytes bytes. Empty or
// unusable names become "download".
std::string safe_download_name(std::string_view suggested);

// `name` cut to at most `limit` bytes at a UTF-8 character boundary, keeping its extension
// (".json") whole when the extension is short enough to leave room for the rest.
std::string cut_file_name(std::string_view name, std::size_t limit = k_max_file_name_bytes);

// The first free path for `name` in `folder`: "name.ext", then "name (1).ext", "name (2).ext" …
// An existing file is never chosen, so a download never overwrites one; the numbered names are
// kept within the name limit as well.
std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string_view name);

}
