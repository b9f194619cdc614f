/*
 * Builds an in-memory content table from path and byte pairs. Each distinct byte string is
 * Brotli-compressed once into a StoredItem, and each path gets a ContentEntry that points at that
 * item and at its own digest list. m_table is a view over the entry and global-digest vectors, so
 * it is rebuilt whenever either of them is replaced. Deques hold the packed bytes, items, digests
 * and paths because growing a deque keeps existing element addresses valid, and the entries depend
 * on those pointers and views.
 */
#pragma once

#include "content/table.h"

#include <brotli/encode.h>

#include <algorithm>

#include <deque>
#include <map>
#include <string>
#include <vector>

// A small content table built in memory, so resolution and response rules can be checked
// against known items independently of what the program carries.
class FixtureTable {
public:
    struct File {
        std::string path;
        std::string bytes;
        std::vector<std::string_view> digests {};
    };

    explicit FixtureTable(std::vector<File> files)
    {
        // Entries are appended in path order, so the table lists them sorted by path whatever
        // order the caller passed.
        std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
        // Files with identical bytes share one stored item, as in the generated table.
        std::map<std::string, lumenpage::content::StoredItem const*> item_of_bytes;
        for (auto& file : files) {
            auto& item = item_of_bytes[file.bytes];
            if (!item) {
                // The buffer starts at Brotli's worst-case bound plus slack. The encoder lowers
                // size to the bytes it actually wrote, and resize then trims the buffer to match.
                auto& packed = m_packed.emplace_back(BrotliEncoderMaxCompressedSize(file.bytes.size()) + 16, '\0');
                std::size_t size = packed.size();
                BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.bytes.size(),
                    reinterpret_cast<const uint8_t*>(file.bytes.data()), &size, reinterpret_cast<uint8_t*>(packed.data()));
                packed.resize(size);
                item = &m_items.emplace_back(lumenpage::content::StoredItem {
                    reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), file.bytes.size() });
            }
            auto& digests = m_digests.emplace_back(file.digests);
            m_paths.push_back(file.path);
            m_entries.push_back({ m_paths.back(), item, digests });
        }
        m_table = { m_entries, m_globals };
    }

    void set_global_digests(std::vector<std::string_view> globals)
    {
        m_globals = std::move(globals);
        // The table is rebuilt after the assignment so that it views the new global vector rather
        // than the storage that was replaced.
        m_table = { m_entries, m_globals };
    }

    const lumenpage::content::ContentTable& table() const { return m_table; }

private:
    std::deque<std::string> m_packed;
    std::deque<lumenpage::content::StoredItem> m_items;
    std::deque<std::vector<std::string_view>> m_digests;
    std::deque<std::string> m_paths;
    std::vector<lumenpage::content::ContentEntry> m_entries;
    std::vector<std::string_view> m_globals;
    lumenpage::content::ContentTable m_table {};
};
