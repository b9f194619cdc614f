// Build-time generator of the content table: reads the content manifest, stores every distinct
// file once (Brotli, best quality), and computes the script digests the policy needs.
//
//   embed-content --manifest FILE --source-dir DIR --generated-dir DIR --output FILE.cpp
//   embed-content --raw SYMBOL INPUT OUTPUT.cpp      (plain bytes, e.g. the window icon)

#include "inline_scripts.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string const& message)
{
    std::cerr << "embed-content: " << message << "\n";
    std::exit(1);
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The policy's source form: 'sha256-<Base64 of the digest>'.
std::string sha256_source(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        fail("SHA-256 failed");
    return "'sha256-" + base64(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
}

std::string without_carriage_returns(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// A browser hashes an inline script as the parser left it: every CR LF pair and every lone CR
// has become one LF before the script's text reaches the policy check.
std::string with_html_newlines(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

std::string compress(std::string const& input)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    if (size == 0)
        size = input.size() + 1024;
    std::string output(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
            reinterpret_cast<uint8_t const*>(input.data()), &size, reinterpret_cast<uint8_t*>(output.data())))
        fail("Brotli compression failed");
    output.resize(size);
    return output;
}

void write_bytes(std::ostream& out, std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out << "0x" << digits[b >> 4] << digits[b & 15] << (i % 20 == 19 ? ",\n" : ",");
    }
}

std::string cpp_string(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_output(fs::path const& path, std::string const& text)
{
    // Rewriting an unchanged file would force a rebuild of everything that includes it.
    if (fs::exists(path) && read_file(path) == text)
        return;
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        fail("cannot write " + path.string());
}

struct ManifestLine {
    std::string path;
    fs::path source;
    bool global_script = false;
};

std::vector<ManifestLine> read_manifest(fs::path const& manifest, fs::path const& source_dir, fs::path const& generated_dir)
{
    std::vector<ManifestLine> lines;
    std::istringstream in(read_file(manifest));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string path, source, flag;
        fields >> path >> source;
        if (path.empty() || source.empty() || path[0] != '/')
            fail("bad manifest line: " + line);
        ManifestLine entry { path.substr(1), {} };
        entry.source = source[0] == '@' ? generated_dir / source.substr(1) : source_dir / source;
        while (fields >> flag) {
            if (flag == "global-script")
                entry.global_script = true;
            else
                fail("unknown manifest flag: " + flag);
        }
        lines.push_back(entry);
    }
    return lines;
}

int generate_table(fs::path const& manifest, fs::path const& source_dir, fs::path const& generated_dir, fs::path const& output)
{
    auto lines = read_manifest(manifest, source_dir, generated_dir);
    std::sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].path == lines[i - 1].path)
            fail("path listed twice: /" + lines[i].path);
    }
    if (std::none_of(lines.begin(), lines.end(), [](auto const& l) { return l.path == "index.html"; }))
        fail("the manifest must list /index.html: unknown paths fall back to it");

    std::ostringstream out;
    out << "// Generated by embed-content from the content manifest. Do not edit.\n"
        << "#include \"content/table.h\"\n\nnamespace lumenpage::content {\nnamespace {\n\n";

    std::map<std::string, std::size_t> item_of_bytes;
    std::vector<std::size_t> item_index;
    std::vector<std::string> globals;
    std::size_t items = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string bytes = read_file(lines[i].source);
        auto [found, inserted] = item_of_bytes.try_emplace(bytes, items);
        if (inserted) {
            std::string packed = compress(bytes);
            out << "const unsigned char item" << items << "_data[] = {\n";
            write_bytes(out, packed);
            out << "\n};\nconst StoredItem item" << items << " { item" << items << "_data, " << packed.size() << ", "
                << bytes.size() << " };\n\n";
            ++items;
        }
        item_index.push_back(found->second);

        if (lines[i].global_script)
            globals.push_back(sha256_source(without_carriage_returns(bytes)));
        if (lines[i].path.ends_with(".html")) {
            auto found_scripts = lumenpage::tools::inline_scripts(bytes);
            if (!found_scripts)
                fail("/" + lines[i].path + ": " + found_scripts.error());
            auto const& scripts = *found_scripts;
            out << "constexpr std::string_view digests" << i << "[] = {";
            for (auto const& script : scripts)
                out << " " << cpp_string(sha256_source(with_html_newlines(script))) << ",";
            // An array may not be empty; the span below takes only the real ones.
            out << " \"\" };\nconstexpr std::size_t digest_count" << i << " = " << scripts.size() << ";\n\n";
        }
    }

    out << "constexpr std::string_view global_digests[] = {";
    for (auto const& digest : globals)
        out << " " << cpp_string(digest) << ",";
    out << " \"\" };\n\nconst ContentEntry entries[] = {\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out << "    { " << cpp_string(lines[i].path) << ", &item" << item_index[i] << ", ";
        if (lines[i].path.ends_with(".html"))
            out << "{ digests" << i << ", digest_count" << i << " } },\n";
        else
            out << "{} },\n";
    }
    out << "};\n\n}\n\nconst ContentTable& embedded_content()\n{\n"
        << "    static const ContentTable table { entries, { global_digests, " << globals.size() << " } };\n"
        << "    return table;\n}\n\n}\n";

    write_output(output, out.str());
    return 0;
}

int generate_raw(std::string const& symbol, fs::path const& input, fs::path const& output)
{
    std::string bytes = read_file(input);
    std::ostringstream out;
    out << "// Generated by embed-content. Do not edit.\n#include <cstddef>\n\n"
        << "extern const unsigned char " << symbol << "[];\nextern const std::size_t " << symbol << "_size;\n"
        << "const unsigned char " << symbol << "[] = {\n";
    write_bytes(out, bytes);
    out << "\n};\nconst std::size_t " << symbol << "_size = " << bytes.size() << ";\n";
    write_output(output, out.str());
    return 0;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--raw")
        return generate_raw(args[1], args[2], args[3]);

    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
        options[args[i]] = args[i + 1];
    for (auto const* required : { "--manifest", "--source-dir", "--generated-dir", "--output" }) {
        if (!options.contains(required))
            fail(std::string("missing ") + required);
    }
    return generate_table(options["--manifest"], options["--source-dir"], options["--generated-dir"], options["--output"]);
}
