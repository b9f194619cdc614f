/*
 * Maps a request path to a table entry. It decodes percent escapes, trims one trailing and one
 * leading slash, then tries a short list of exact keys that ends at the reader page. Lookups
 * bisect the sorted entry table.
 */
#include "content/resolve.h"

#include <algorithm>

namespace lumenpage::content {

namespace {

// Returns -1 for a non-hex character, which tells the decoder to keep the "%" literally.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

const ContentEntry* find_entry(const ContentTable& table, std::string_view path)
{
    // lower_bound needs the entries sorted by path; the equality check then rejects the nearest
    // larger key.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
        [](const ContentEntry& entry, std::string_view key) { return entry.path < key; });
    if (it == table.entries.end() || it->path != path)
        return nullptr;
    return &*it;
}

std::string decode_percent_escapes(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // i + 2 < size keeps both digit reads in range, so a "%4" at the end is copied as is.
        if (input[i] == '%' && i + 2 < input.size()) {
            int high = hex_value(input[i + 1]);
            int low = hex_value(input[i + 2]);
            if (high >= 0 && low >= 0) {
                output.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        output.push_back(input[i]);
    }
    return output;
}

const ContentEntry* resolve_content_path(const ContentTable& table, std::string_view request_path)
{
    std::string path = decode_percent_escapes(request_path);
    if (!path.empty() && path.back() == '/')
        path.pop_back();

    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // The table is exact-match only, so "..", NUL or any other odd byte can never reach past it.
    for (auto const& candidate : { path, path + ".html", path + "/index.html", std::string("index.html") }) {
        if (auto const* entry = find_entry(table, candidate))
            return entry;
    }
    return nullptr;
}

}
