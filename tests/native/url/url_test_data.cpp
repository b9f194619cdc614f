#include "url_test_data.h"

#include <fstream>
#include <sstream>

namespace lumenpage::url::testing {

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a "\uXXXX" escape at `at` (pointing at the backslash), if there is one.
std::optional<unsigned> unicode_escape_at(std::string const& text, std::size_t at)
{
    // An escape needs six characters: backslash, 'u' and four hex digits. A shorter remainder or a
    // bad digit yields nothing.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex(text[i]))
            return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
}

std::string replace_lone_surrogate_escapes(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        auto const unit = unicode_escape_at(text, i);
        if (!unit) {
            // Any other escape: copy it whole so that "\\u..." is not mistaken for one.
            out.append(text, i, 2);
            i += 2;
            continue;
        }
        bool const high = *unit >= 0xD800 && *unit <= 0xDBFF;
        bool const low = *unit >= 0xDC00 && *unit <= 0xDFFF;
        if (high) {
            auto const following = unicode_escape_at(text, i + 6);
            if (following && *following >= 0xDC00 && *following <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
        }
        out += high || low ? std::string("\\uFFFD") : text.substr(i, 6);
        i += 6;
    }
    return out;
}

}

std::optional<nlohmann::json> load_test_data(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream contents;
    contents << file.rdbuf();
    // Malformed JSON throws from parse; only a file that cannot be opened gives nullopt.
    return nlohmann::json::parse(replace_lone_surrogate_escapes(contents.str()));
}

}
