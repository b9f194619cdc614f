// Times the project's URL parser the way a page uses `new URL(input, base).href`: the base (when
// there is one) and the input are parsed and the result serialised, for every case of a corpus.
//   lumenpage-url-bench CORPUS.jsonl MIN-MILLISECONDS
// CORPUS.jsonl holds one {"input": ..., "base": ... or null} per line. Prints one JSON line:
// {"urls": n, "passes": p, "nsPerUrl": t, "checksum": c}.

#include "url/url.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string input;
    std::optional<std::string> base;
};

std::size_t one_pass(std::vector<Case> const& cases)
{
    std::size_t checksum = 0;
    for (auto const& c : cases) {
        auto const parsed = lumenpage::url::api_url_parser(c.input, c.base);
        checksum += parsed ? parsed->href().size() : 1;
    }
    return checksum;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumenpage-url-bench CORPUS.jsonl MIN-MILLISECONDS\n");
        return 2;
    }
    std::vector<Case> cases;
    std::ifstream corpus(argv[1]);
    std::string line;
    while (std::getline(corpus, line)) {
        auto const item = nlohmann::json::parse(line);
        Case c { item.at("input").get<std::string>(), std::nullopt };
        if (item.contains("base") && item["base"].is_string())
            c.base = item["base"].get<std::string>();
        cases.push_back(std::move(c));
    }
    if (cases.empty()) {
        std::fprintf(stderr, "lumenpage-url-bench: empty corpus\n");
        return 2;
    }

    // Warm up (ICU opens its tables on first use), then pass over the corpus until the time is up.
    std::size_t checksum = one_pass(cases);
    auto const minimum = std::chrono::milliseconds(std::stol(argv[2]));
    auto const start = std::chrono::steady_clock::now();
    std::size_t passes = 0;
    std::chrono::steady_clock::duration elapsed {};
    do {
        checksum += one_pass(cases);
        ++passes;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed < minimum);

    double const ns = std::chrono::duration<double, std::nano>(elapsed).count();
    std::cout << nlohmann::json { { "urls", cases.size() }, { "passes", passes }, { "nsPerUrl", ns / static_cast<double>(passes * cases.size()) },
        { "checksum", checksum } }.dump()
              << "\n";
    return 0;
}
