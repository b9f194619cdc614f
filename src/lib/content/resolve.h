#pragma once

#include "content/table.h"

#include <string>
#include <string_view>

namespace lumenpage::content {

// Decodes "%XY" escapes; a "%" not followed by two hex digits is kept literally, so no request
// path can make decoding fail.
std::string decode_percent_escapes(std::string_view);

// Maps a request path to a stored entry. Unknown paths fall back to the reader page, so the
// result is never null for a table that holds "index.html".
const ContentEntry* resolve_content_path(const ContentTable&, std::string_view request_path);

}
