#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lumenpage::url {

// A percent-encode set as a table over bytes. Every set contains the C0 controls and every
// code point above U+007E; at the byte level that means every byte of a non-ASCII code point,
// so encoding a code point's UTF-8 bytes one at a time gives the same text as encoding it whole.
class PercentEncodeSet {
public:
    constexpr bool contains(unsigned char byte) const { return m_members[byte]; }

    // The set plus the listed ASCII characters, for building each set on top of the last.
    constexpr PercentEncodeSet with(std::string_view extra) const
    {
        PercentEncodeSet grown = *this;
        for (char const c : extra)
            grown.m_members[static_cast<unsigned char>(c)] = true;
        return grown;
    }

    static constexpr PercentEncodeSet c0_control()
    {
        PercentEncodeSet set;
        for (unsigned byte = 0; byte < 256; ++byte)
            set.m_members[byte] = byte < 0x20 || byte > 0x7E;
        return set;
    }

private:
    std::array<bool, 256> m_members {};
};

inline constexpr PercentEncodeSet c0_control_percent_encode_set = PercentEncodeSet::c0_control();
inline constexpr PercentEncodeSet fragment_percent_encode_set = c0_control_percent_encode_set.with(" \"<>`");
inline constexpr PercentEncodeSet query_percent_encode_set = c0_control_percent_encode_set.with(" \"#<>");
inline constexpr PercentEncodeSet special_query_percent_encode_set = query_percent_encode_set.with("'");
inline constexpr PercentEncodeSet path_percent_encode_set = query_percent_encode_set.with("?^`{}");
inline constexpr PercentEncodeSet userinfo_percent_encode_set = path_percent_encode_set.with("/:;=@[\\]^|");

// "%" and the byte in two upper-case hex digits.
void percent_encode(std::string& out, unsigned char byte);

// Appends the byte, percent-encoded when it is in `set`. Callers hand over a code point's UTF-8
// bytes one by one (see PercentEncodeSet).
inline void utf8_percent_encode(std::string& out, unsigned char byte, PercentEncodeSet const& set)
{
    if (set.contains(byte))
        percent_encode(out, byte);
    else
        out.push_back(static_cast<char>(byte));
}

// Appends every byte of `text`, percent-encoding those in `set`.
void utf8_percent_encode_string(std::string& out, std::string_view text, PercentEncodeSet const& set);

// Turns each "%" followed by two hex digits into its byte; anything else is kept as it is.
std::string percent_decode(std::string_view input);

constexpr bool is_ascii_hex_digit(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}
