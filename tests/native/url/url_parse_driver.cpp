// url-parse-driver: parses one JSON object {"input": text, "base": text or null} per line of
// standard input as `new URL(input, base)` would, and prints one JSON line per input: the URL
// API's getters, or {"failure": "<validation error>"}. The differential test feeds it the same
// texts it gives the reference implementation.

#include "url/url.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

int main()
{
    using nlohmann::json;
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        auto const request = json::parse(line);
        auto const input = request.at("input").get<std::string>();
        std::optional<std::string> base;
        if (request.contains("base") && request["base"].is_string())
            base = request["base"].get<std::string>();

        auto const parsed = lumenpage::url::api_url_parser(input, base);
        json reply;
        if (!parsed) {
            reply["failure"] = std::string(lumenpage::url::failure_name(parsed.error()));
        } else {
            reply = {
                { "href", parsed->href() },
                { "origin", parsed->origin() },
                { "protocol", parsed->protocol() },
                { "username", parsed->username() },
                { "password", parsed->password() },
                { "host", parsed->host() },
                { "hostname", parsed->hostname() },
                { "port", parsed->port() },
                { "pathname", parsed->pathname() },
                { "search", parsed->search() },
                { "hash", parsed->hash() },
            };
        }
        std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }
    return 0;
}
