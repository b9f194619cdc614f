#include "url/host.h"

#include "url/idna.h"
#include "url/percent_encoding.h"
#include "url/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <vector>

namespace lumenpage::url {

namespace {

constexpr bool is_ascii_digit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr int ascii_hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Splits on "." keeping empty items, as "strictly split" does.
std::vector<std::string_view> strictly_split_on_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto const dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

struct Ipv4Number {
    // Saturates far above 2^32, which every caller refuses, so no input can overflow it.
    std::uint64_t value;
    bool validation_error;
};

std::expected<Ipv4Number, Failure> ipv4_number_parser(std::string_view input)
{
    // 1. An empty part is no number.
    if (input.empty())
        return std::unexpected(Failure::ipv4_non_numeric_part);

    // 2-5. "0x" selects hexadecimal and a leading "0" octal; both are noted as errors.
    bool validation_error = false;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        validation_error = true;
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        validation_error = true;
        radix = 8;
    }

    // 6. "0x" alone is zero.
    if (input.empty())
        return Ipv4Number { 0, true };

    // 7-9. Every remaining code point must be a digit of the radix.
    constexpr std::uint64_t saturated = std::uint64_t { 1 } << 40;
    std::uint64_t output = 0;
    for (char const c : input) {
        unsigned digit;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = static_cast<unsigned>(ascii_hex_value(c));
        else if (radix == 10 && is_ascii_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::unexpected(Failure::ipv4_non_numeric_part);
        output = output * radix + digit;
        if (output > saturated)
            output = saturated;
    }
    return Ipv4Number { output, validation_error };
}

}

std::expected<Host, Failure> host_parser(std::string_view input, HostIsOpaque is_opaque)
{
    // 1. A bracketed host is an IPv6 address.
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return std::unexpected(Failure::ipv6_unclosed);
        auto address = ipv6_parser(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(address.error());
        return Host { .kind = HostKind::ipv6, .name = {}, .ipv4 = 0, .ipv6 = *address };
    }

    // 2. Hosts of schemes that are not special are kept opaque.
    if (is_opaque == HostIsOpaque::yes)
        return opaque_host_parser(input);

    // 3-4. The domain is the percent-decoded bytes read as UTF-8 (a BOM is kept, bad sequences
    // become U+FFFD). Most hosts have neither escapes nor bad bytes and are used as they are.
    std::string decoded;
    std::string_view domain = input;
    if (domain.find('%') != std::string_view::npos) {
        decoded = percent_decode(domain);
        domain = decoded;
    }
    std::string repaired;
    if (!is_valid_utf8(domain)) {
        repaired = replace_invalid_utf8(domain);
        domain = repaired;
    }

    // 5-6. Domain to ASCII.
    auto ascii_domain = domain_to_ascii(domain, BeStrict::no);
    if (!ascii_domain)
        return std::unexpected(ascii_domain.error());

    // 7. A domain whose last label is a number must be an IPv4 address.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = ipv4_parser(*ascii_domain);
        if (!address)
            return std::unexpected(address.error());
        return Host { .kind = HostKind::ipv4, .name = {}, .ipv4 = *address, .ipv6 = {} };
    }

    // 8. Otherwise the host is the domain.
    return Host { .kind = HostKind::domain, .name = std::move(*ascii_domain), .ipv4 = 0, .ipv6 = {} };
}

std::expected<std::string, Failure> domain_to_ascii(std::string_view domain, BeStrict be_strict)
{
    std::string result;
    bool const all_ascii = std::none_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (all_ascii && be_strict == BeStrict::no) {
        // 1. An ASCII domain makes no IDNA call: it is only lower-cased, so labels that start
        // with "xn--" but are not valid Punycode stay as they were written.
        result.resize(domain.size());
        std::ranges::transform(domain, result.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
    } else {
        // 2-3. Anything else goes through UTS #46 ToASCII.
        // NOTE: beStrict (STD3 rules, hyphen and DNS length checks) is never asked for by the
        // parser; only the lenient form is built behind uts46_to_ascii.
        auto converted = uts46_to_ascii(domain);
        if (!converted)
            return std::unexpected(Failure::domain_to_ascii);
        result = std::move(*converted);
        // 4. A domain that maps to nothing (a soft hyphen alone, say) is no domain.
        if (result.empty())
            return std::unexpected(Failure::domain_to_ascii);
    }

    // 5. The result may not hold a forbidden domain code point (a fullwidth "%" maps to "%").
    for (char const c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected(Failure::domain_invalid_code_point);
    }
    return result;
}

bool ends_in_a_number(std::string_view input)
{
    // 1-2. Split on ".", ignoring one trailing empty label. Only the last label matters, so it
    // is found without splitting the rest.
    if (input.empty())
        return false;
    if (input.back() == '.')
        input.remove_suffix(1);
    auto const last_dot = input.rfind('.');
    std::string_view const last = last_dot == std::string_view::npos ? input : input.substr(last_dot + 1);

    // 3-4. The last label is all digits...

    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); }))
        return true;

    // 5. ...or parses as an IPv4 number (which adds hexadecimal such as "0x1f").
    if (ipv4_number_parser(last))
        return true;

    // 6.
    return false;
}

std::expected<std::uint32_t, Failure> ipv4_parser(std::string_view input)
{
    // 1-2. Split on "."; one trailing empty part is dropped.
    auto parts = strictly_split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() > 1)
            parts.pop_back();
    }

    // 3. At most four parts.
    if (parts.size() > 4)
        return std::unexpected(Failure::ipv4_too_many_parts);

    // 4-5. Each part is a number in decimal, octal or hexadecimal.
    std::vector<std::uint64_t> numbers;
    numbers.reserve(parts.size());
    for (auto const part : parts) {
        auto result = ipv4_number_parser(part);
        if (!result)
            return std::unexpected(result.error());
        numbers.push_back(result->value);
    }

    // 6-7. Every part but the last is one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::unexpected(Failure::ipv4_out_of_range);
    }

    // 8. The last part fills the bytes the others left.
    std::uint64_t const limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::unexpected(Failure::ipv4_out_of_range);

    // 9-13. The leading parts are the high bytes.
    std::uint64_t ipv4 = numbers.back();
    numbers.pop_back();
    unsigned counter = 0;
    for (auto const n : numbers) {
        ipv4 += n << (8 * (3 - counter));
        ++counter;
    }
    return static_cast<std::uint32_t>(ipv4);
}

std::expected<std::array<std::uint16_t, 8>, Failure> ipv6_parser(std::string_view input)
{
    // The algorithm walks a pointer through the input; reading past the end gives EOF.
    constexpr int eof = -1;
    std::size_t pointer = 0;
    auto const c_at = [&](std::size_t at) { return at < input.size() ? static_cast<unsigned char>(input[at]) : eof; };

    // 1-4.
    std::array<std::uint16_t, 8> address {};
    unsigned piece_index = 0;
    std::optional<unsigned> compress;

    // 5. A leading "::".
    if (c_at(pointer) == ':') {
        if (c_at(pointer + 1) != ':')
            return std::unexpected(Failure::ipv6_invalid);
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }

    // 6. Pieces, one "::" at most, and an IPv4 address as the last two pieces.
    while (c_at(pointer) != eof) {
        if (piece_index == 8)
            return std::unexpected(Failure::ipv6_invalid);

        if (c_at(pointer) == ':') {
            if (compress)
                return std::unexpected(Failure::ipv6_invalid);
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }

        unsigned value = 0;
        unsigned length = 0;
        while (length < 4 && is_ascii_hex_digit(c_at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(ascii_hex_value(c_at(pointer)));
            ++pointer;
            ++length;
        }

        if (c_at(pointer) == '.') {
            if (length == 0)
                return std::unexpected(Failure::ipv4_in_ipv6_invalid);
            pointer -= length;
            if (piece_index > 6)
                return std::unexpected(Failure::ipv4_in_ipv6_invalid);
            unsigned numbers_seen = 0;
            while (c_at(pointer) != eof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (c_at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::unexpected(Failure::ipv4_in_ipv6_invalid);
                }
                if (!is_ascii_digit(c_at(pointer)))
                    return std::unexpected(Failure::ipv4_in_ipv6_invalid);
                while (is_ascii_digit(c_at(pointer))) {
                    unsigned const number = static_cast<unsigned>(c_at(pointer) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::unexpected(Failure::ipv4_in_ipv6_invalid);
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::unexpected(Failure::ipv4_in_ipv6_invalid);
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::unexpected(Failure::ipv4_in_ipv6_invalid);
            break;
        }

        if (c_at(pointer) == ':') {
            ++pointer;
            if (c_at(pointer) == eof)
                return std::unexpected(Failure::ipv6_invalid);
        } else if (c_at(pointer) != eof) {
            return std::unexpected(Failure::ipv6_invalid);
        }

        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }

    // 7. Move the pieces after "::" to the end, leaving zeros where it stood.
    if (compress) {
        unsigned swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Without "::" all eight pieces must be there.
        return std::unexpected(Failure::ipv6_invalid);
    }

    // 9.
    return address;
}

std::expected<Host, Failure> opaque_host_parser(std::string_view input)
{
    // 1. Forbidden host code points fail; the other checks of the algorithm only note errors.
    for (char const c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return std::unexpected(Failure::host_invalid_code_point);
    }

    // 4. Everything outside printable ASCII is percent-encoded.
    std::string output;
    output.reserve(input.size());
    utf8_percent_encode_string(output, input, c0_control_percent_encode_set);
    return Host { .kind = HostKind::opaque, .name = std::move(output), .ipv4 = 0, .ipv6 = {} };
}

std::string host_serializer(Host const& host)
{
    switch (host.kind) {
    case HostKind::ipv4:
        return ipv4_serializer(host.ipv4);
    case HostKind::ipv6:
        return "[" + ipv6_serializer(host.ipv6) + "]";
    case HostKind::domain:
    case HostKind::opaque:
    case HostKind::empty:
        break;
    }
    return host.name;
}

std::string ipv4_serializer(std::uint32_t address)
{
    // Four decimal bytes, most significant first.
    std::string output;
    output.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        char digits[3];
        auto const [end, error] = std::to_chars(digits, digits + 3, (address >> shift) & 0xFF);
        (void)error;
        output.append(digits, end);
        if (shift != 0)
            output.push_back('.');
    }
    return output;
}

std::string ipv6_serializer(std::array<std::uint16_t, 8> const& address)
{
    // 2. The first longest run of two or more zero pieces is written as "::".
    std::optional<unsigned> compress;
    unsigned longest = 1;
    for (unsigned start = 0; start < 8;) {
        if (address[start] != 0) {
            ++start;
            continue;
        }
        unsigned end = start;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - start > longest) {
            longest = end - start;
            compress = start;
        }
        start = end;
    }

    // 3-4. The other pieces in lower-case hex without leading zeros.
    std::string output;
    output.reserve(39);
    bool ignore0 = false;
    for (unsigned piece_index = 0; piece_index < 8; ++piece_index) {
        if (ignore0 && address[piece_index] == 0)
            continue;
        ignore0 = false;
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char digits[4];
        auto const [end, error] = std::to_chars(digits, digits + 4, address[piece_index], 16);
        (void)error;
        output.append(digits, end);
        if (piece_index != 7)
            output.push_back(':');
    }
    return output;
}

}
