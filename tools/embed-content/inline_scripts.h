#pragma once

#include <expected>
#include <string>
#include <vector>

namespace lumenpage::tools {

// Texts of the inline scripts (script elements without a src attribute) of an HTML document,
// in document order, exactly as they stand between the start and end tags: the policy's
// digests must match these bytes.
std::expected<std::vector<std::string>, std::string> inline_scripts(std::string const& html);

}
