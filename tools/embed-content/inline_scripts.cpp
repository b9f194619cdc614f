/*
 * Finds inline scripts by searching a lowercased copy of the HTML for script tags, while taking
 * each script's text from the original. Lowering byte by byte keeps every offset the same in both
 * strings.
 */
#include "inline_scripts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace lumenpage::tools {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}

std::expected<std::vector<std::string>, std::string> inline_scripts(std::string const& html)
{
    std::vector<std::string> scripts;
    std::string const folded = lower(html);
    std::size_t position = 0;
    while ((position = folded.find("<script", position)) != std::string::npos) {
        // "<script" is 7 characters; nothing after it means the tag cannot be complete.
        if (position + 7 >= folded.size())
            return std::unexpected(std::string("unterminated script tag"));
        char after = folded[position + 7];
        // Skips longer names, e.g. "<scripted>", by resuming the search past them.
        if (!(after == '>' || std::isspace((unsigned char)after) || after == '/')) {
            position += 7;
            continue;
        }
        auto tag_end = folded.find('>', position);
        if (tag_end == std::string::npos)
            return std::unexpected(std::string("unterminated script tag"));
        std::string tag = folded.substr(position, tag_end - position);
        auto close = folded.find("</script", tag_end + 1);
        if (close == std::string::npos)
            return std::unexpected(std::string("script element without end tag"));
        bool has_src = false;
        for (std::size_t at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 1)) {
            // "src" counts only as a whole attribute name: whitespace before it, then '=', '/' or
            // the end of the tag after optional spaces. So " data-src=" and " srcset" do not
            // count.
            bool starts_word = at > 0 && std::isspace((unsigned char)tag[at - 1]);
            std::size_t next = at + 3;
            while (next < tag.size() && std::isspace((unsigned char)tag[next]))
                ++next;
            if (starts_word && (next >= tag.size() || tag[next] == '=' || tag[next] == '>' || tag[next] == '/'))
                has_src = true;
        }
        if (!has_src)
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        // Skips the 8 characters of "</script" so the next search starts after this element.
        position = close + 8;
    }
    return scripts;
}

}
