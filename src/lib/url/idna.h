#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace lumenpage::url {

// UTS #46 ToASCII with the options a URL's domain uses: CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength off, CheckBidi and CheckJoiners on, non-transitional processing, invalid
// Punycode not ignored. Input and output are UTF-8. This is the one place the parser reaches
// a Unicode library (ICU here; the Windows build can put its own IDNA behind it).
std::expected<std::string, std::string> uts46_to_ascii(std::string_view domain);

}
