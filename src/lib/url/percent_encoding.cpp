/*
 * Encodes and decodes percent escapes one byte at a time. The encoders copy bytes outside a
 * PercentEncodeSet unchanged and replace each byte inside it with "%" and two upper-case hex
 * digits. The decoder reverses only well-formed escapes and keeps everything else as it is.
 */
#include "url/percent_encoding.h"

namespace lumenpage::url {

namespace {

// The caller must already have checked is_ascii_hex_digit, so any character that is not a digit or
// lower-case is upper-case; for example 'F' gives 'F' - 'A' + 10 = 15.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

}

void percent_encode(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high nibble comes first, so byte 0xC3 gives "%C3".
    char const encoded[3] = { '%', digits[byte >> 4], digits[byte & 0x0F] };
    out.append(encoded, 3);
}

void utf8_percent_encode_string(std::string& out, std::string_view text, PercentEncodeSet const& set)
{
    // Bytes outside the set are copied a stretch at a time.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (set.contains(byte)) {
            out.append(text.data() + start, i - start);
            percent_encode(out, byte);
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
}

std::string percent_decode(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char const byte = input[i];
        // The test i + 2 < size makes sure both digits exist, so a trailing "%4" or a "%G1" is
        // copied literally; "%41" gives 4 * 16 + 1 = 65.
        if (byte == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) && is_ascii_hex_digit(input[i + 2])) {
            output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            output.push_back(byte);
        }
    }
    return output;
}

}
