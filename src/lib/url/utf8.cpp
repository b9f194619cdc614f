/*
 * Checks, decodes and repairs UTF-8 byte strings. decode_utf8_code_point reads one code point at
 * an index and reports its value, its byte length and whether it is valid. is_valid_utf8 walks the
 * text with it and stops at the first bad sequence. replace_invalid_utf8 copies valid sequences
 * unchanged and writes U+FFFD through append_utf8 for each bad one.
 */
#include "url/utf8.h"

#include <cstdint>
#include <cstring>

namespace lumenpage::url {

DecodedCodePoint decode_utf8_code_point(std::string_view text, std::size_t index)
{
    constexpr char32_t replacement = 0xFFFD;
    // The caller must pass index < text.size(); this byte is read without a bounds check.
    auto const lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80)
        return { lead, 1, true };

    // The lead byte fixes how many continuation bytes follow and, for E0, ED, F0 and F4, narrows
    // the first one so that overlong forms, surrogates and values past U+10FFFF never decode.
    std::size_t needed = 0;
    char32_t code_point = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
        needed = 2;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
        needed = 3;
        code_point = lead & 0x07;
    } else {
        // Continuation bytes 80-BF, C0, C1 and F5-FF cannot start a sequence; a length of 1 lets
        // the caller resume at the next byte.
        return { replacement, 1, false };
    }

    for (std::size_t seen = 1; seen <= needed; ++seen) {
        // The length reported is `seen`: the lead plus the good continuations so far, not the
        // failing byte. Example: E2 82 41 gives length 2, so the next decode starts at 41 and
        // yields 'A'.
        if (index + seen >= text.size())
            return { replacement, seen, false };
        auto const byte = static_cast<unsigned char>(text[index + seen]);
        if (byte < lower || byte > upper)
            return { replacement, seen, false };
        // Only the first continuation byte has a narrowed range; the rest are plain 80-BF.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return { code_point, needed + 1, true };
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t index = 0;
    // Most text is ASCII: skip it eight bytes at a time.
    while (index + 8 <= text.size()) {
        std::uint64_t block;
        std::memcpy(&block, text.data() + index, 8);
        // Any byte with its high bit set ends the fast path, and the byte loop restarts at the
        // start of that block.
        if (block & 0x8080808080808080ULL)
            break;
        index += 8;
    }
    while (index < text.size()) {
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        auto const decoded = decode_utf8_code_point(text, index);
        if (!decoded.valid)
            return false;
        index += decoded.length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text)
{
    std::string out;
    // Output can outgrow the input, since a one-byte bad sequence becomes the three bytes of
    // U+FFFD.
    out.reserve(text.size() + 8);
    std::size_t index = 0;
    while (index < text.size()) {
        auto const decoded = decode_utf8_code_point(text, index);
        if (decoded.valid)
            out.append(text.substr(index, decoded.length));
        else
            append_utf8(out, decoded.code_point);
        index += decoded.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t code_point)
{
    // The byte count follows the value's range. Example: U+FFFD is below 0x10000 and gives EF BF
    // BD.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}
