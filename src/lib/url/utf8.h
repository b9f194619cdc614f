#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenpage::url {

// One code point read from UTF-8 the way the WHATWG UTF-8 decoder reads it: a bad sequence
// yields U+FFFD and consumes only the bytes up to (not including) the byte that broke it, so
// that byte is read again as the start of the next code point.
struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

DecodedCodePoint decode_utf8_code_point(std::string_view text, std::size_t index);

bool is_valid_utf8(std::string_view text);

// The same text with every bad sequence replaced by U+FFFD, which is what a page's string
// (always valid Unicode) would have held.
std::string replace_invalid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

}
