#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumenpage::content {

// The tokens a document writes as the value of a nonce attribute; each response replaces them
// with its own fresh nonce.
inline constexpr std::string_view k_style_nonce_placeholder = "__LUMENPAGE_STYLE_NONCE__";
inline constexpr std::string_view k_script_nonce_placeholder = "__LUMENPAGE_SCRIPT_NONCE__";

// The messaging endpoint of the bridge in its plain HTTP form.
inline constexpr std::string_view k_ipc_endpoint = "http://ipc.localhost";

struct PolicySources {
    std::span<const std::string_view> global_script_digests;
    std::span<const std::string_view> document_script_digests;
    std::optional<std::string> style_nonce;
    std::optional<std::string> script_nonce;
};

// The one policy every HTML response carries, with the document's digests and this response's
// nonces added. Directives keep their fixed order.
std::string build_content_policy(const PolicySources&);

// Replaces every occurrence of `token` in `text` by `replacement`.
void replace_all(std::string& text, std::string_view token, std::string_view replacement);

}
