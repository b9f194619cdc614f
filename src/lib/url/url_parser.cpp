#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/url.h"
#include "url/utf8.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace lumenpage::url {

namespace {

// The parser reads UTF-8 bytes. Every decision it makes is about ASCII code points, and every
// byte of a non-ASCII code point is percent-encoded or copied exactly as the whole code point
// would be, so byte steps give the same URL as code point steps. EOF is one step past the end.
constexpr int eof = -1;

constexpr bool is_ascii_alpha(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_alphanumeric(int c)
{
    return is_ascii_alpha(c) || (c >= '0' && c <= '9');
}

constexpr char ascii_lowercase(int c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

constexpr bool is_c0_control_or_space(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

constexpr bool is_ascii_tab_or_newline(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

bool is_windows_drive_letter(std::string_view text)
{
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text)
{
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text)
{
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
        return false;
    if (text.size() == 2)
        return true;
    char const third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lowercase(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    }
    return true;
}

bool is_single_dot_url_path_segment(std::string_view segment)
{
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_url_path_segment(std::string_view segment)
{
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") || equals_ignoring_ascii_case(segment, "%2e.")
        || equals_ignoring_ascii_case(segment, "%2e%2e");
}

}

// The basic URL parser as a state machine over the input, one member function per state.
class BasicUrlParser {
public:
    BasicUrlParser(std::string_view input, Url const* base)
        : m_input(input)
        , m_base(base)
    {
    }

    std::expected<Url, Failure> run();

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    using StateResult = std::expected<void, Failure>;

    StateResult scheme_start_state(int c);
    StateResult scheme_state(int c);
    StateResult no_scheme_state(int c);
    StateResult special_relative_or_authority_state(int c);
    StateResult path_or_authority_state(int c);
    StateResult relative_state(int c);
    StateResult relative_slash_state(int c);
    StateResult special_authority_slashes_state(int c);
    StateResult special_authority_ignore_slashes_state(int c);
    StateResult authority_state(int c);
    StateResult host_state(int c);
    StateResult port_state(int c);
    StateResult file_state(int c);
    StateResult file_slash_state(int c);
    StateResult file_host_state(int c);
    StateResult path_start_state(int c);
    StateResult path_state(int c);
    StateResult opaque_path_state(int c);
    StateResult query_state(int c);
    StateResult fragment_state(int c);

    StateResult run_state(int c);

    // The code point after the pointer, or EOF.
    int next() const
    {
        auto const at = static_cast<std::size_t>(m_pointer + 1);
        return at < m_input.size() ? static_cast<unsigned char>(m_input[at]) : eof;
    }
    // The code points after the pointer start with `c`.
    bool remaining_starts_with(char c) const { return next() == c; }
    // The input from the pointer on.
    std::string_view from_pointer() const
    {
        auto const at = static_cast<std::size_t>(m_pointer);
        return at < m_input.size() ? m_input.substr(at) : std::string_view {};
    }

    // How many bytes from the pointer on satisfy `keep`, counting the one at the pointer (which
    // the caller has looked at already). A state that would take the same step for each of them
    // takes them all at once and leaves the pointer on the last; the result is the same.
    template<typename Keep>
    std::size_t run_from_pointer(Keep keep) const
    {
        auto const start = static_cast<std::size_t>(m_pointer);
        auto end = start + 1;
        while (end < m_input.size() && keep(static_cast<unsigned char>(m_input[end])))
            ++end;
        return end - start;
    }
    std::string_view take_run(std::size_t length)
    {
        auto const run = m_input.substr(static_cast<std::size_t>(m_pointer), length);
        m_pointer += static_cast<std::ptrdiff_t>(length) - 1;
        return run;
    }

    bool is_special() const { return m_url.m_is_special; }
    bool ends_authority(int c) const { return c == eof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\'); }
    void set_scheme(std::string scheme);
    void copy_credentials_host_and_port_from_base();
    void shorten_a_urls_path();
    void start_query()
    {
        m_url.m_query.emplace();
        m_state = State::query;
    }
    void start_fragment()
    {
        m_url.m_fragment.emplace();
        m_state = State::fragment;
    }

    std::string_view m_input;
    Url const* m_base;
    Url m_url;
    State m_state = State::scheme_start;
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::ptrdiff_t m_pointer = 0;
};

std::expected<Url, Failure> basic_url_parser(std::string_view input, Url const* base)
{
    // A page's string is always valid Unicode; text from elsewhere gets the same reading.
    std::string repaired;
    if (!is_valid_utf8(input)) {
        repaired = replace_invalid_utf8(input);
        input = repaired;
    }

    // 1. Leading and trailing C0 controls and spaces are dropped.
    while (!input.empty() && is_c0_control_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back()))
        input.remove_suffix(1);

    // 2. Tabs and newlines anywhere are dropped.
    std::string without_tabs_or_newlines;
    if (std::ranges::any_of(input, is_ascii_tab_or_newline)) {
        without_tabs_or_newlines.reserve(input.size());
        for (char const c : input) {
            if (!is_ascii_tab_or_newline(c))
                without_tabs_or_newlines.push_back(c);
        }
        input = without_tabs_or_newlines;
    }

    // 3-8. The encoding is always UTF-8; the state machine does the rest.
    return BasicUrlParser(input, base).run();
}

std::expected<Url, Failure> api_url_parser(std::string_view input, std::optional<std::string_view> base)
{
    // 1-2. A base that does not parse makes the whole parse fail.
    std::optional<Url> parsed_base;
    if (base) {
        auto parsed = basic_url_parser(*base);
        if (!parsed)
            return std::unexpected(parsed.error());
        parsed_base = std::move(*parsed);
    }
    // 3.
    return basic_url_parser(input, parsed_base ? &*parsed_base : nullptr);
}

std::expected<Url, Failure> BasicUrlParser::run()
{
    m_buffer.reserve(m_input.size());
    auto const end = static_cast<std::ptrdiff_t>(m_input.size());
    while (true) {
        int const c = m_pointer < end ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)]) : eof;
        if (auto result = run_state(c); !result)
            return std::unexpected(result.error());
        if (m_pointer >= end)
            break;
        ++m_pointer;
    }
    return std::move(m_url);
}

BasicUrlParser::StateResult BasicUrlParser::run_state(int c)
{
    switch (m_state) {
    case State::scheme_start:
        return scheme_start_state(c);
    case State::scheme:
        return scheme_state(c);
    case State::no_scheme:
        return no_scheme_state(c);
    case State::special_relative_or_authority:
        return special_relative_or_authority_state(c);
    case State::path_or_authority:
        return path_or_authority_state(c);
    case State::relative:
        return relative_state(c);
    case State::relative_slash:
        return relative_slash_state(c);
    case State::special_authority_slashes:
        return special_authority_slashes_state(c);
    case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state(c);
    case State::authority:
        return authority_state(c);
    case State::host:
        return host_state(c);
    case State::port:
        return port_state(c);
    case State::file:
        return file_state(c);
    case State::file_slash:
        return file_slash_state(c);
    case State::file_host:
        return file_host_state(c);
    case State::path_start:
        return path_start_state(c);
    case State::path:
        return path_state(c);
    case State::opaque_path:
        return opaque_path_state(c);
    case State::query:
        return query_state(c);
    case State::fragment:
        return fragment_state(c);
    }
    return {};
}

void BasicUrlParser::set_scheme(std::string scheme)
{
    m_url.m_is_special = is_special_scheme(scheme);
    m_url.m_scheme = std::move(scheme);
}

void BasicUrlParser::copy_credentials_host_and_port_from_base()
{
    m_url.m_username = m_base->m_username;
    m_url.m_password = m_base->m_password;
    m_url.m_host = m_base->m_host;
    m_url.m_port = m_base->m_port;
}

// Shorten a URL's path: drop the last segment, except that a file URL keeps its drive letter.
void BasicUrlParser::shorten_a_urls_path()
{
    auto& path = m_url.m_path;
    if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
        return;
    if (!path.empty())
        path.pop_back();
}

BasicUrlParser::StateResult BasicUrlParser::scheme_start_state(int c)
{
    // 1. A scheme starts with a letter...
    if (is_ascii_alpha(c)) {
        m_buffer.push_back(ascii_lowercase(c));
        m_state = State::scheme;
        return {};
    }
    // 2. ...otherwise there is none and the input is read again relative to the base.
    m_state = State::no_scheme;
    --m_pointer;
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::scheme_state(int c)
{
    // 1. Letters, digits, "+", "-" and "." continue the scheme, lower-cased.
    auto const continues_scheme = [](int b) { return is_ascii_alphanumeric(b) || b == '+' || b == '-' || b == '.'; };
    if (continues_scheme(c)) {
        for (char const b : take_run(run_from_pointer(continues_scheme)))
            m_buffer.push_back(ascii_lowercase(static_cast<unsigned char>(b)));
        return {};
    }

    // 2. ":" ends it; what follows depends on the kind of scheme.
    if (c == ':') {
        set_scheme(m_buffer);
        m_buffer.clear();
        if (m_url.m_scheme == "file") {
            m_state = State::file;
        } else if (is_special() && m_base && m_base->m_scheme == m_url.m_scheme) {
            // A special base never has an opaque path, so it can serve as the base.
            m_state = State::special_relative_or_authority;
        } else if (is_special()) {
            m_state = State::special_authority_slashes;
        } else if (remaining_starts_with('/')) {
            m_state = State::path_or_authority;
            ++m_pointer;
        } else {
            m_url.m_has_opaque_path = true;
            m_state = State::opaque_path;
        }
        return {};
    }

    // 3. Anything else means this was no scheme: start over from the first code point.
    m_buffer.clear();
    m_state = State::no_scheme;
    m_pointer = -1;
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::no_scheme_state(int c)
{
    // 1. Without a scheme the input must be relative to a base that can be a base.
    if (!m_base || (m_base->m_has_opaque_path && c != '#'))
        return std::unexpected(Failure::missing_scheme_non_relative_url);

    // 2. A bare fragment may still follow a URL with an opaque path.
    if (m_base->m_has_opaque_path && c == '#') {
        set_scheme(m_base->m_scheme);
        m_url.m_has_opaque_path = true;
        m_url.m_opaque_path = m_base->m_opaque_path;
        m_url.m_query = m_base->m_query;
        start_fragment();
        return {};
    }

    // 3-4.
    m_state = m_base->m_scheme != "file" ? State::relative : State::file;
    --m_pointer;
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::special_relative_or_authority_state(int c)
{
    if (c == '/' && remaining_starts_with('/')) {
        m_state = State::special_authority_ignore_slashes;
        ++m_pointer;
    } else {
        m_state = State::relative;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::path_or_authority_state(int c)
{
    if (c == '/') {
        m_state = State::authority;
    } else {
        m_state = State::path;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::relative_state(int c)
{
    // 1-2. The base's scheme (never "file" here).
    set_scheme(m_base->m_scheme);

    // 3-4. A slash (or, for special schemes, a backslash) brings its own authority or path.
    if (c == '/' || (is_special() && c == '\\')) {
        m_state = State::relative_slash;
        return {};
    }

    // 5. Otherwise everything up to the path comes from the base.
    copy_credentials_host_and_port_from_base();
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        m_url.m_query.reset();
        shorten_a_urls_path();
        m_state = State::path;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::relative_slash_state(int c)
{
    if (is_special() && (c == '/' || c == '\\')) {
        m_state = State::special_authority_ignore_slashes;
    } else if (c == '/') {
        m_state = State::authority;
    } else {
        copy_credentials_host_and_port_from_base();
        m_state = State::path;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::special_authority_slashes_state(int c)
{
    if (c == '/' && remaining_starts_with('/')) {
        m_state = State::special_authority_ignore_slashes;
        ++m_pointer;
    } else {
        m_state = State::special_authority_ignore_slashes;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::special_authority_ignore_slashes_state(int c)
{
    // Any number of slashes and backslashes may stand before the authority.
    if (c != '/' && c != '\\') {
        m_state = State::authority;
        --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::authority_state(int c)
{
    // 1. An "@" ends the user info collected so far; only the last "@" separates it from the
    // host, so earlier ones become part of the user info.
    if (c == '@') {
        if (m_at_sign_seen)
            m_buffer.insert(0, "%40");
        m_at_sign_seen = true;
        for (char const code_point : m_buffer) {
            if (code_point == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            auto& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
            utf8_percent_encode(target, static_cast<unsigned char>(code_point), userinfo_percent_encode_set);
        }
        m_buffer.clear();
        return {};
    }

    // 2. At the end of the authority, go back to its start and read it as the host.
    if (ends_authority(c)) {
        if (m_at_sign_seen && m_buffer.empty())
            return std::unexpected(Failure::host_missing);
        m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::host;
        return {};
    }

    // 3.
    m_buffer.append(take_run(run_from_pointer([this](int b) { return b != '@' && !ends_authority(b); })));
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::host_state(int c)
{
    // 2. A ":" outside brackets ends the host and starts the port.
    if (c == ':' && !m_inside_brackets) {
        if (m_buffer.empty())
            return std::unexpected(Failure::host_missing);
        auto host = host_parser(m_buffer, is_special() ? HostIsOpaque::no : HostIsOpaque::yes);
        if (!host)
            return std::unexpected(host.error());
        m_url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = State::port;
        return {};
    }

    // 3. The end of the authority ends the host; special URLs must have one.
    if (ends_authority(c)) {
        --m_pointer;
        if (is_special() && m_buffer.empty())
            return std::unexpected(Failure::host_missing);
        auto host = host_parser(m_buffer, is_special() ? HostIsOpaque::no : HostIsOpaque::yes);
        if (!host)
            return std::unexpected(host.error());
        m_url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = State::path_start;
        return {};
    }

    // 4. Brackets are tracked so that the colons of an IPv6 address do not end the host.
    if (c == '[')
        m_inside_brackets = true;
    if (c == ']')
        m_inside_brackets = false;
    m_buffer.append(take_run(run_from_pointer([this](int b) { return b != ':' && b != '[' && b != ']' && !ends_authority(b); })));
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::port_state(int c)
{
    // 1.
    auto const is_digit = [](int b) { return b >= '0' && b <= '9'; };
    if (is_digit(c)) {
        m_buffer.append(take_run(run_from_pointer(is_digit)));
        return {};
    }

    // 2. The end of the authority ends the port; a default port is not kept.
    if (ends_authority(c)) {
        if (!m_buffer.empty()) {
            // Leading zeros are allowed without limit, so read digit by digit and stop counting
            // once the value is out of range.
            std::uint32_t port = 0;
            for (char const digit : m_buffer) {
                port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                if (port > 65535)
                    return std::unexpected(Failure::port_out_of_range);
            }
            if (default_port(m_url.m_scheme) == port)
                m_url.m_port.reset();
            else
                m_url.m_port = static_cast<std::uint16_t>(port);
            m_buffer.clear();
        }
        m_state = State::path_start;
        --m_pointer;
        return {};
    }

    // 3.
    return std::unexpected(Failure::port_invalid);
}

BasicUrlParser::StateResult BasicUrlParser::file_state(int c)
{
    // 1-2. File URLs always have a host, empty at first.
    set_scheme("file");
    m_url.m_host = Host {};

    // 3.
    if (c == '/' || c == '\\') {
        m_state = State::file_slash;
        return {};
    }

    // 4. Relative to a file base, host, path and query come from it.
    if (m_base && m_base->m_scheme == "file") {
        m_url.m_host = m_base->m_host;
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (c == '?') {
            start_query();
        } else if (c == '#') {
            start_fragment();
        } else if (c != eof) {
            m_url.m_query.reset();
            // A drive letter here starts a path of its own instead of one under the base's.
            if (!starts_with_windows_drive_letter(from_pointer()))
                shorten_a_urls_path();
            else
                m_url.m_path.clear();
            m_state = State::path;
            --m_pointer;
        }
        return {};
    }

    // 5.
    m_state = State::path;
    --m_pointer;
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::file_slash_state(int c)
{
    // 1.
    if (c == '/' || c == '\\') {
        m_state = State::file_host;
        return {};
    }

    // 2. One slash: the host, and a drive letter the input does not replace, from a file base.
    if (m_base && m_base->m_scheme == "file") {
        m_url.m_host = m_base->m_host;
        if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty()
            && is_normalized_windows_drive_letter(m_base->m_path[0]))
            m_url.m_path.push_back(m_base->m_path[0]);
    }
    m_state = State::path;
    --m_pointer;
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::file_host_state(int c)
{
    // 1. The host ends at a slash, backslash, "?", "#" or the end.
    if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --m_pointer;
        if (is_windows_drive_letter(m_buffer)) {
            // "file://C:/" has no host: the drive letter stays in the buffer as the first path
            // segment.
            m_state = State::path;
        } else if (m_buffer.empty()) {
            m_url.m_host = Host {};
            m_state = State::path_start;
        } else {
            auto host = host_parser(m_buffer, HostIsOpaque::no);
            if (!host)
                return std::unexpected(host.error());
            if (host->kind == HostKind::domain && host->name == "localhost")
                host = Host {};
            m_url.m_host = std::move(*host);
            m_buffer.clear();
            m_state = State::path_start;
        }
        return {};
    }

    // 2.
    m_buffer.append(take_run(run_from_pointer([](int b) { return b != '/' && b != '\\' && b != '?' && b != '#'; })));
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::path_start_state(int c)
{
    // 1. Special URLs always have a path; its first slash (or backslash) is consumed here.
    if (is_special()) {
        m_state = State::path;
        if (c != '/' && c != '\\')
            --m_pointer;
        return {};
    }

    // 2-4.
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c != eof) {
        m_state = State::path;
        if (c != '/')
            --m_pointer;
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::path_state(int c)
{
    bool const ends_segment_with_slash = c == '/' || (is_special() && c == '\\');

    // 1. A segment ends at a slash, "?", "#" or the end.
    if (c == eof || ends_segment_with_slash || c == '?' || c == '#') {
        if (is_double_dot_url_path_segment(m_buffer)) {
            // ".." removes the previous segment; at the end of the path it leaves the path
            // ending in "/".
            shorten_a_urls_path();
            if (!ends_segment_with_slash)
                m_url.m_path.emplace_back();
        } else if (is_single_dot_url_path_segment(m_buffer) && !ends_segment_with_slash) {
            m_url.m_path.emplace_back();
        } else if (!is_single_dot_url_path_segment(m_buffer)) {
            // A drive letter as the first segment of a file URL is written with ":".
            if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_buffer))
                m_buffer[1] = ':';
            m_url.m_path.push_back(m_buffer);
        }
        m_buffer.clear();
        if (c == '?')
            start_query();
        if (c == '#')
            start_fragment();
        return {};
    }

    // 2.
    auto const run = take_run(run_from_pointer([this](int b) { return b != '/' && b != '?' && b != '#' && !(is_special() && b == '\\'); }));
    utf8_percent_encode_string(m_buffer, run, path_percent_encode_set);
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::opaque_path_state(int c)
{
    if (c == '?') {
        start_query();
    } else if (c == '#') {
        start_fragment();
    } else if (c == ' ') {
        // A space right before the query or fragment is encoded, so the serialisation cannot
        // end the path in a space that a later parse would strip.
        int const following = next();
        if (following == '?' || following == '#')
            m_url.m_opaque_path += "%20";
        else
            m_url.m_opaque_path.push_back(' ');
    } else if (c != eof) {
        auto const run = take_run(run_from_pointer([](int b) { return b != '?' && b != '#' && b != ' '; }));
        utf8_percent_encode_string(m_url.m_opaque_path, run, c0_control_percent_encode_set);
    }
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::query_state(int c)
{
    // 2. At "#" or the end, the collected query is percent-encoded (UTF-8 is the only encoding
    // here) with the set of the URL's kind.
    if (c == '#' || c == eof) {
        auto const& set = is_special() ? special_query_percent_encode_set : query_percent_encode_set;
        utf8_percent_encode_string(*m_url.m_query, m_buffer, set);
        m_buffer.clear();
        if (c == '#')
            start_fragment();
        return {};
    }

    // 3.
    m_buffer.append(take_run(run_from_pointer([](int b) { return b != '#'; })));
    return {};
}

BasicUrlParser::StateResult BasicUrlParser::fragment_state(int c)
{
    if (c != eof)
        utf8_percent_encode_string(*m_url.m_fragment, take_run(run_from_pointer([](int) { return true; })), fragment_percent_encode_set);
    return {};
}

}
