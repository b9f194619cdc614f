/*
 * Builds the Content-Security-Policy header text, and provides the token replacement that writes
 * each response's nonces into its document.
 */
#include "content/policy.h"

#include <array>
#include <utility>

namespace lumenpage::content {

std::string build_content_policy(const PolicySources& sources)
{
    // script-src lists 'self', then the global digests, then the document's own, then the nonce;
    // with one global digest g and nonce n it reads "'self' g 'nonce-n'".
    std::string script_src = "'self'";
    for (auto digest : sources.global_script_digests)
        script_src.append(" ").append(digest);
    for (auto digest : sources.document_script_digests)
        script_src.append(" ").append(digest);
    if (sources.script_nonce)
        script_src.append(" 'nonce-").append(*sources.script_nonce).append("'");

    std::string style_src = "'self' 'unsafe-inline'";
    if (sources.style_nonce)
        style_src.append(" 'nonce-").append(*sources.style_nonce).append("'");

    // NOTE: frame-src also names blob: because WebKit checks a download that a framed document
    // starts from a Blob against the top document's frame-src; without it the lab's export is
    // blocked in the desktop window.
    std::array<std::pair<std::string_view, std::string>, 10> const directives { {
        { "default-src", "'self'" },
        { "script-src", std::move(script_src) },
        { "style-src", std::move(style_src) },
        { "img-src", "'self' data:" },
        { "connect-src", "ipc: " + std::string(k_ipc_endpoint) },
        { "frame-src", "'self' blob:" },
        { "object-src", "'none'" },
        { "base-uri", "'none'" },
        { "form-action", "'none'" },
        { "worker-src", "'self' blob:" },
    } };

    // Joins directives with "; " and no trailing separator, as in "default-src 'self'; script-src
    // ...".
    std::string policy;
    for (auto const& [name, value] : directives) {
        if (!policy.empty())
            policy.append("; ");
        policy.append(name).append(" ").append(value);
    }
    return policy;
}

void replace_all(std::string& text, std::string_view token, std::string_view replacement)
{
    // An empty token would match at every position and never advance, so it changes nothing.
    if (token.empty())
        return;
    std::size_t position = 0;
    while ((position = text.find(token, position)) != std::string::npos) {
        text.replace(position, token.size(), replacement);
        // Skips past the inserted text, so a replacement that contains the token is not expanded
        // again: token "a" and replacement "aa" turn "aa" into "aaaa".
        position += replacement.size();
    }
}

}
