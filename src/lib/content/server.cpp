/*
 * Answers one request from the embedded table. It resolves the path, expands the Brotli item and
 * picks a content type. For HTML documents it also fills in fresh nonces and attaches the matching
 * policy and a no-store header. The type comes from the key's extension, falling back to the
 * item's leading bytes.
 */
#include "content/server.h"

#include "content/nonce.h"
#include "content/policy.h"
#include "content/resolve.h"

#include <array>
#include <brotli/decode.h>

namespace lumenpage::content {

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view extension_of(std::string_view path)
{
    // Only the last path segment is searched, so "v1.2/readme" has no extension and "a/b.min.js"
    // gives ".js".
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view {} : name.substr(dot);
}

std::string_view sniffed_type(std::string_view body)
{
    struct Signature {
        std::string_view magic;
        std::string_view type;
    };
    static constexpr std::array<Signature, 4> signatures { {
        { "\x89PNG\r\n\x1a\n", "image/png" },
        { "\xff\xd8\xff", "image/jpeg" },
        { "GIF8", "image/gif" },
        // Spelled with an explicit length: the magic starts with NUL bytes.
        { std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon" },
    } };
    for (auto const& signature : signatures) {
        if (body.starts_with(signature.magic))
            return signature.type;
    }
    // A WebP file starts with a RIFF header whose bytes 8 to 11 name the format, so it needs a
    // length check and cannot sit in the prefix table.
    if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP")
        return "image/webp";
    return "application/octet-stream";
}

}

std::string_view content_type_for(std::string_view path, std::string_view body)
{
    auto extension = extension_of(path);
    if (extension == ".html")
        return "text/html";
    if (extension == ".js" || extension == ".mjs")
        return "text/javascript";
    if (extension == ".css")
        return "text/css";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".json")
        return "application/json";
    if (extension == ".ico")
        return "image/vnd.microsoft.icon";
    // Extensions win over content; only paths with an unknown or missing extension are sniffed.
    return sniffed_type(body);
}

std::expected<std::string, std::string> expand_item(const StoredItem& item)
{
    // The buffer is sized from the recorded size, and decoded_size carries that capacity in and
    // the written length out; a stream that does not decode to exactly item.size bytes is reported
    // as damage.
    std::string output(item.size, '\0');
    std::size_t decoded_size = output.size();
    auto result = BrotliDecoderDecompress(item.compressed_size, item.compressed, &decoded_size,
        reinterpret_cast<std::uint8_t*>(output.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != item.size)
        return std::unexpected(std::string("stored content is damaged"));
    return output;
}

std::expected<ContentResponse, std::string> serve_content(const ContentTable& table, std::string_view request_path)
{
    auto const* entry = resolve_content_path(table, request_path);
    // Null only when the table lacks index.html, since every unknown path falls back to it.
    if (!entry)
        return std::unexpected(std::string("the content table has no reader page"));

    auto body = expand_item(*entry->item);
    if (!body)
        return std::unexpected(body.error());

    ContentResponse response;
    response.path = std::string(entry->path);
    response.content_type = std::string(content_type_for(entry->path, *body));
    response.headers.emplace_back("Content-Type", response.content_type);

    // Only keys ending in .html get nonces and a policy; other items are sent with Content-Type
    // alone.
    if (ends_with(entry->path, ".html")) {
        auto style_nonce = make_nonce();
        // Both nonces are drawn before either is checked; if either fails, the whole response
        // fails rather than serving the placeholders.
        auto script_nonce = make_nonce();
        if (!style_nonce)
            return std::unexpected(style_nonce.error());
        if (!script_nonce)
            return std::unexpected(script_nonce.error());
        // Every occurrence of a placeholder gets the same nonce that the policy header names
        // below.
        replace_all(*body, k_style_nonce_placeholder, *style_nonce);
        replace_all(*body, k_script_nonce_placeholder, *script_nonce);
        response.headers.emplace_back("Content-Security-Policy",
            build_content_policy({
                .global_script_digests = table.global_script_digests,
                .document_script_digests = entry->script_digests,
                .style_nonce = std::move(*style_nonce),
                .script_nonce = std::move(*script_nonce),
            }));
        // Each response has its own nonces, so a cached copy would carry stale ones.
        response.headers.emplace_back("Cache-Control", "no-store");
    }
    response.body = std::move(*body);
    return response;
}

}
