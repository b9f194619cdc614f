/*
 * Runs one PowerShell script in a hidden child process and returns its trimmed output. The
 * interpreter path is built from SystemRoot, and the output-encoding line is prefixed to the
 * script. The process starts with an output cap, is polled for its exit while its output is
 * drained, and its output is then collected and checked as UTF-8. It also builds the numeric form
 * in which an identity is passed into a script.
 */
#include "display/script_runner.h"

#include "platform/process.h"
#include "text/utf8.h"

#include <array>
#include <chrono>
#include <cstdlib>

namespace lumenpage::display {

namespace {

// Compared in whole seconds against the elapsed time at each poll.
constexpr auto k_time_out = std::chrono::seconds(12);
constexpr auto k_polling_interval = std::chrono::milliseconds(50);

std::string message(std::string_view text)
{
    return std::string(text);
}

}

std::string interpreter_path(std::string_view system_root)
{
#ifdef _WIN32
    constexpr char k_separator = '\\';
    auto const ends_with_separator = [](char last) { return last == '\\' || last == '/'; };
#else
    constexpr char k_separator = '/';
    auto const ends_with_separator = [](char last) { return last == '/'; };
#endif
    std::string path(system_root);
    // "C:\Windows" gains a separator; "C:\Windows\" does not; an empty root gives a path that
    // starts with the separator.
    if (path.empty() || !ends_with_separator(path.back()))
        path += k_separator;
    path += k_interpreter_below_system_root;
    return path;
}

ScriptOutcome run_brightness_script(std::string_view script_text)
{
    const char* system_root = std::getenv("SystemRoot");
    if (!system_root)
        return std::unexpected(message(runner_message::k_no_system_directory));

    std::string const program = interpreter_path(system_root);
    // The prefix runs first, so everything the script prints is already UTF-8 encoded.
    std::string command_text(k_output_encoding_prefix);
    command_text += script_text;
    std::array<std::string, 5> const arguments { "-NoLogo", "-NoProfile", "-NonInteractive", "-Command", std::move(command_text) };

    auto started = platform::HiddenProcess::start(program, arguments, k_largest_output);
    if (!started)
        return std::unexpected(message(runner_message::k_could_not_start));
    auto& process = **started;
    auto const start_instant = std::chrono::steady_clock::now();

    int exit_code = 0;
    for (;;) {
        auto ended = process.poll_exit();
        // A failed poll kills the child rather than leaving it running.
        if (!ended) {
            process.terminate_and_wait();
            return std::unexpected(message(runner_message::k_query_failed));
        }
        if (*ended) {
            exit_code = **ended;
            break;
        }
        // Flooring means the run ends at the first poll at or after 12 s; each pass also drains
        // for up to 50 ms.
        auto const whole_seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now() - start_instant);
        if (whole_seconds >= k_time_out) {
            process.terminate_and_wait();
            return std::unexpected(message(runner_message::k_timed_out));
        }
        // Draining while waiting keeps a talkative script from stalling on a full pipe; the
        // drain also returns the moment the script closes its output, so an answer is not
        // held back by the polling interval.
        process.drain_output_for(k_polling_interval);
    }

    // Any nonzero exit gets the same message, and its output is never read.
    if (exit_code != 0)
        return std::unexpected(message(runner_message::k_blocked));

    auto output = process.collect_output();
    // Output beyond k_largest_output bytes was already dropped by the process, and invalid UTF-8
    // is refused.
    if (!output || !text::is_valid_utf8(*output))
        return std::unexpected(message(runner_message::k_unreadable));
    return std::string(text::trim_white_space(*output));
}

std::string identity_expression(std::string_view identity)
{
    std::string list;
    // Invalid UTF-8 leaves the list empty.
    auto code_points = text::decode_utf8(identity);
    if (code_points) {
        // "A1" becomes "(-join [char[]]@(65,49))"; a character above U+FFFF gives two surrogate
        // numbers.
        for (char16_t unit : text::to_utf16(*code_points)) {
            if (!list.empty())
                list += ',';
            list += std::to_string(static_cast<unsigned>(unit));
        }
    }
    return "(-join [char[]]@(" + list + "))";
}

}
