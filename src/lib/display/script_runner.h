#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace lumenpage::display {

// The interpreter's output, trimmed, or one of the runner's messages.
using ScriptOutcome = std::expected<std::string, std::string>;

namespace runner_message {
inline constexpr std::string_view k_no_system_directory = "Windows system directory was not found.";
inline constexpr std::string_view k_could_not_start = "Could not start the Windows brightness query.";
inline constexpr std::string_view k_query_failed = "Windows brightness query failed.";
inline constexpr std::string_view k_timed_out
    = "Windows brightness operation timed out. A requested change may still have occurred; check your display and use Restore if needed.";
inline constexpr std::string_view k_blocked = "Windows brightness is unavailable or blocked by system policy. No security settings were changed.";
inline constexpr std::string_view k_unreadable = "Brightness response could not be read.";
}

inline constexpr std::string_view k_output_encoding_prefix
    = "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false); ";
inline constexpr std::string_view k_interpreter_below_system_root = "System32/WindowsPowerShell/v1.0/powershell.exe";
inline constexpr std::size_t k_largest_output = 4096;

// Runs one script in the system's own Windows PowerShell, hidden, and waits for it (at most
// twelve seconds). Blocking: call it from the blocking pool under the brightness lock only.
ScriptOutcome run_brightness_script(std::string_view script_text);

// The interpreter path the runner starts, from the value of `SystemRoot`.
std::string interpreter_path(std::string_view system_root);

// The only form in which a display identity ever reaches a script: its UTF-16 code units as
// decimal numbers that the interpreter joins back into the text, so no character of the
// identity can act as script syntax. `identity` must be valid UTF-8.
std::string identity_expression(std::string_view identity);

}
