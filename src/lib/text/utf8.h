#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenpage::text {

// Strict UTF-8: no overlong forms, no surrogate code points, nothing above U+10FFFF, no cut
// sequence. Returns the code points, or nothing when the bytes are not UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view valid_utf8);

// C0 controls, DEL and the C1 controls: below U+0020 and U+007F to U+009F.
bool is_control(char32_t code_point);

// The UTF-16 code units of valid UTF-8 text, a character outside the basic plane giving its
// surrogate pair.
std::u16string to_utf16(std::u32string_view code_points);

}
