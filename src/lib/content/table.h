#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lumenpage::content {

// One stored file, Brotli-compressed. Several paths may point at the same item.
struct StoredItem {
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t size;
};

struct ContentEntry {
    // Key without its leading "/", as the resolver looks it up ("index.html").
    std::string_view path;
    const StoredItem* item;
    // Policy sources ('sha256-…') of the document's own inline scripts, in document order.
    std::span<const std::string_view> script_digests;
};

struct ContentTable {
    // Sorted by path so that lookups can bisect.
    std::span<const ContentEntry> entries;
    // Digests of the script files, added to every document's policy.
    std::span<const std::string_view> global_script_digests;
};

// The table generated at build time from the content manifest.
const ContentTable& embedded_content();

const ContentEntry* find_entry(const ContentTable&, std::string_view path);

}
