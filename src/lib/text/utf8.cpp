/*
 * Decodes, checks, trims and converts UTF-8 text, all on top of one strict decoder, decode_one,
 * which reads a single sequence and moves an index past it. decode_utf8 and is_valid_utf8 walk the
 * whole input through it and stop at the first bad sequence. trim_white_space uses it twice: once
 * to skip leading spaces, then to find where the last non-space character ends. to_utf16 works on
 * code points that are already decoded and does no checking of its own.
 */
#include "text/utf8.h"

namespace lumenpage::text {

namespace {

// Decodes one sequence starting at `at`; returns its code point and advances `at`, or nothing
// for a malformed sequence.
std::optional<char32_t> decode_one(std::string_view bytes, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t code_point;
    char32_t smallest;
    // The lead byte's high bits give the length, and its low bits start the value: 0xE2 (1110
    // 0010) means three bytes with 0x02 so far.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the input fails here, before any continuation byte is read.
    if (bytes.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms fail the minimum check: C0 80 decodes to 0, which is below 0x80.
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    at += length;
    return code_point;
}

}

std::optional<std::u32string> decode_utf8(std::string_view bytes)
{
    std::u32string result;
    // There are never more code points than bytes, so this reserve is enough.
    result.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        auto code_point = decode_one(bytes, at);
        if (!code_point)
            return std::nullopt;
        result.push_back(*code_point);
    }
    return result;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (!decode_one(bytes, at))
            return false;
    }
    return true;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto code_point = decode_one(text, next);
        // An invalid sequence also stops the trim and is kept in the result.
        if (!code_point || !is_white_space(*code_point))
            break;
        begin = next;
    }
    // Walk forward remembering where the last non-space character ended; UTF-8 cannot be
    // decoded backwards without re-synchronising, and the text is at most a few KiB.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto code_point = decode_one(text, at);
        if (!code_point)
            break;
        if (!is_white_space(*code_point))
            end = at;
    }
    return text.substr(begin, end - begin);
}

bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::u16string to_utf16(std::u32string_view code_points)
{
    std::u16string units;
    units.reserve(code_points.size());
    for (char32_t c : code_points) {
        // For U+1F600, subtracting leaves 0xF600; its top ten bits (0x3D) give D83D and its low
        // ten bits (0x200) give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

}
