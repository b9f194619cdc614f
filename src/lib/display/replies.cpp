/*
 * Decodes the scripts' one-line replies in two stages. A SAX handler first reads one flat JSON
 * object into a map of typed members and stops the parse at the first unexpected event. Typed
 * lookups then take each record field from that map. An unknown key, a required member that is
 * missing, or a member of the wrong type gives nothing. Only value and actual may be absent or
 * null.
 */
#include "display/replies.h"

#include <nlohmann/json.hpp>

#include <map>
#include <variant>

namespace lumenpage::display {

namespace {

// Stores JSON null as its own alternative, so a null member is kept apart from an absent one.
struct Null { };
using Integers = std::vector<int>;
using MemberValue = std::variant<Null, bool, int, std::string, Integers>;
using Members = std::map<std::string, MemberValue, std::less<>>;

// A SAX handler that accepts only a flat object whose members are null, true/false, whole
// numbers 0 to 255, text, or arrays of such numbers, and refuses repeated keys. Refusing in
// the handler stops the parser at the first fault.
class FlatObjectReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    Members members;

    bool null() override { return put(Null {}); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override
    {
        // A single -1 or 256 anywhere, even inside an array, refuses the whole reply.
        if (value < 0 || value > 255)
            return false;
        return put_number(static_cast<int>(value));
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value > 255)
            return false;
        return put_number(static_cast<int>(value));
    }
    // A fraction or an exponent never describes a level.
    bool number_float(number_float_t, string_t const&) override { return false; }
    // Object keys arrive through key(), not here. A text inside an array reaches put at depth 2
    // and is refused, so arrays hold only numbers.
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        // Only the top-level object is accepted; a nested object or a second object fails here.
        if (m_depth != 0 || m_seen_top)
            return false;
        m_depth = 1;
        m_seen_top = true;
        return true;
    }
    bool key(string_t& name) override
    {
        // A repeated key is refused at its second appearance, because the first was stored when
        // its value arrived.
        if (m_depth != 1 || members.contains(name))
            return false;
        m_key = std::move(name);
        m_has_key = true;
        return true;
    }
    bool end_object() override
    {
        // Closes only the top object, and only when no key is still waiting for its value.
        if (m_depth != 1 || m_has_key)
            return false;
        m_depth = 0;
        return true;
    }
    bool start_array(std::size_t) override
    {
        // An array is allowed only as a member's value, so a top-level or nested array is refused.
        if (m_depth != 1 || !m_has_key)
            return false;
        m_depth = 2;
        // The previous array was moved out, so it is cleared before reuse.
        m_array.clear();
        return true;
    }
    bool end_array() override
    {
        if (m_depth != 2)
            return false;
        m_depth = 1;
        // Returns to depth 1 so put accepts the array as the waiting key's value; [] gives an
        // empty vector.
        return put(std::move(m_array));
    }
    // Returning false makes sax_parse report failure.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

private:
    bool put_number(int value)
    {
        // Inside an array a number is appended without consuming the waiting key.
        if (m_depth == 2) {
            m_array.push_back(value);
            return true;
        }
        return put(value);
    }
    bool put(MemberValue value)
    {
        if (m_depth != 1 || !m_has_key)
            return false;
        members.emplace(std::move(m_key), std::move(value));
        m_has_key = false;
        return true;
    }

    // 0 outside the object, 1 inside it, 2 inside a member's array.
    int m_depth { 0 };
    bool m_seen_top { false };
    bool m_has_key { false };
    std::string m_key;
    Integers m_array;
};

std::optional<Members> read_flat_object(std::string_view text)
{
    // nlohmann's lexer takes a NUL byte for the end of the input, so "{...}\0anything" would
    // pass as one object. A NUL has no place in JSON text (inside strings it must be escaped).
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    FlatObjectReader reader;
    // Strict: text after the object is a fault.
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return std::move(reader.members);
}

bool has_only_keys(Members const& members, std::initializer_list<std::string_view> known)
{
    for (auto const& [name, value] : members) {
        bool listed = false;
        for (auto key : known)
            listed = listed || name == key;
        if (!listed)
            return false;
    }
    return true;
}

template<typename T>
T const* member(Members const& members, std::string_view name)
{
    auto found = members.find(name);
    // get_if yields null for a member of another type, so to callers a wrong type looks like
    // absence.
    return found == members.end() ? nullptr : std::get_if<T>(&found->second);
}

bool is_null_or_absent(Members const& members, std::string_view name)
{
    auto found = members.find(name);
    return found == members.end() || std::holds_alternative<Null>(found->second);
}

// A member that may be absent or null (both meaning no value), or hold a value of type T.
template<typename T>
std::optional<std::optional<T>> optional_member(Members const& members, std::string_view name)
{
    // The outer optional is empty only for a wrong type. "value":null gives an empty inner value;
    // "value":"7" gives nothing.
    if (is_null_or_absent(members, name))
        return std::optional<T> {};
    if (auto const* value = member<T>(members, name))
        return std::optional<T> { *value };
    return std::nullopt;
}

}

std::optional<DisplayReading> decode_display_reading(std::string_view text)
{
    auto members = read_flat_object(text);
    // Unknown keys are refused here; missing required keys are caught by the null checks below.
    if (!members || !has_only_keys(*members, { "supported", "value", "monitorId", "supportedLevels" }))
        return std::nullopt;
    auto const* supported = member<bool>(*members, "supported");
    auto const* levels = member<Integers>(*members, "supportedLevels");
    auto value = optional_member<int>(*members, "value");
    auto monitor_id = optional_member<std::string>(*members, "monitorId");
    if (!supported || !levels || !value || !monitor_id)
        return std::nullopt;
    // A reply with supported false still needs its levels array present.
    return DisplayReading { *supported, *value, *monitor_id, *levels };
}

std::optional<DisplayReceipt> decode_display_receipt(std::string_view text)
{
    auto members = read_flat_object(text);
    if (!members || !has_only_keys(*members, { "state", "actual", "monitorId", "supportedLevels", "mayHaveChanged" }))
        return std::nullopt;
    auto const* state = member<std::string>(*members, "state");
    auto const* monitor_id = member<std::string>(*members, "monitorId");
    auto const* levels = member<Integers>(*members, "supportedLevels");
    auto const* may_have_changed = member<bool>(*members, "mayHaveChanged");
    auto actual = optional_member<int>(*members, "actual");
    if (!state || !monitor_id || !levels || !may_have_changed || !actual)
        return std::nullopt;
    return DisplayReceipt { *state, *actual, *monitor_id, *levels, *may_have_changed };
}

}
