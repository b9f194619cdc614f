// libFuzzer target for the URL parser (built with AddressSanitizer and UndefinedBehaviorSanitizer).
// The input is link text, optionally followed by byte 0xFE and a base URL text. Besides
// crashes, hangs and bad reads, it checks what must hold for every URL the parser accepts: the
// serialisation is ASCII, and it parses again, without a base, to exactly itself.

#include "url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(char const* what, std::string_view first, std::string_view second)
{
    std::fprintf(stderr, "url-fuzzer: %s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(first.size()), first.data(),
        static_cast<int>(second.size()), second.data());
    std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    std::string_view input = bytes;
    std::optional<std::string_view> base;
    if (auto const split = bytes.find('\xFE'); split != std::string_view::npos) {
        input = bytes.substr(0, split);
        base = bytes.substr(split + 1);
    }

    auto const parsed = lumenpage::url::api_url_parser(input, base);
    if (!parsed)
        return 0;

    auto const href = parsed->href();
    for (char const c : href) {
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
            fail("the serialisation holds a byte outside printable ASCII", input, href);
    }
    // Every getter runs, so each serialiser sees every URL.
    auto const getters = parsed->origin() + parsed->protocol() + parsed->host() + parsed->hostname() + parsed->port()
        + parsed->pathname() + parsed->search() + parsed->hash();
    (void)getters;

    auto const reparsed = lumenpage::url::basic_url_parser(href);
    if (!reparsed)
        fail("the serialisation does not parse again", input, href);
    if (reparsed->href() != href)
        fail("the serialisation parses to another URL", href, reparsed->href());
    if (!(*reparsed == *parsed))
        fail("the serialisation parses to another URL record", href, reparsed->href());
    return 0;
}
