// UTS #46 through ICU. The only file of the URL library that needs a Unicode library.

#include "url/idna.h"

#include <unicode/uidna.h>

#include <memory>
#include <string>

namespace lumenpage::url {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The converter holds only tables once opened, so one instance serves every thread.
UIDNA const* uts46_converter()
{
    static std::unique_ptr<UIDNA, IdnaCloser> const converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without UIDNA_USE_STD3_RULES, so "_" and the like stay (the caller rejects the code
        // points a host may not hold); UIDNA_CHECK_CONTEXTO is not part of UTS #46's
        // CheckJoiners.
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return converter.get();
}

// ICU reports these, but they belong to CheckHyphens and VerifyDnsLength, which a URL's host
// leaves off.
constexpr std::uint32_t k_errors_of_options_left_off = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// NOTE: ICU's mapping table (ICU 72) still maps U+1E9E LATIN CAPITAL LETTER SHARP S to "ss";
// since Unicode 15.1 it maps to U+00DF, which non-transitional processing keeps. Mapping it
// first makes "claẞ.com" the same host as "claß.com", as browsers and the reference agree.
std::string map_capital_sharp_s(std::string_view domain)
{
    constexpr std::string_view capital_sharp_s = "\xE1\xBA\x9E";
    constexpr std::string_view small_sharp_s = "\xC3\x9F";
    std::string mapped;
    mapped.reserve(domain.size());
    std::size_t start = 0;
    while (true) {
        auto const found = domain.find(capital_sharp_s, start);
        if (found == std::string_view::npos) {
            mapped.append(domain.substr(start));
            return mapped;
        }
        mapped.append(domain.substr(start, found - start));
        mapped.append(small_sharp_s);
        start = found + capital_sharp_s.size();
    }
}

}

std::expected<std::string, std::string> uts46_to_ascii(std::string_view domain)
{
    UIDNA const* converter = uts46_converter();
    if (!converter)
        return std::unexpected("ICU could not open its UTS #46 converter");

    std::string const input = map_capital_sharp_s(domain);
    std::string output(input.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t const length = uidna_nameToASCII_UTF8(converter, input.data(), static_cast<int32_t>(input.size()), output.data(),
            static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::unexpected(std::string("ICU failed: ") + u_errorName(status));
        if ((info.errors & ~k_errors_of_options_left_off) != 0)
            return std::unexpected("the domain is not valid under UTS #46");
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    return std::unexpected("ICU asked for more room twice");
}

}
