#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumenpage::shell {

// A file name a page suggested, reduced to a plain name inside the download folder: no folder
// parts, no leading dots, no control characters. Empty or unusable names become "download".
std::string safe_download_name(std::string_view suggested);

// The first free path for `name` in `folder`: "name.ext", then "name (1).ext", "name (2).ext" …
// An existing file is never chosen, so a download never overwrites one.
std::filesystem::path unique_download_path(std::filesystem::path const& folder, std::string_view name);

}
