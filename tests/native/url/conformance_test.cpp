// The parser against the web-platform-tests URL data (read in place from ../shared) and the
// project's own cases in the same form.

#include "url/url.h"
#include "url_test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

using namespace lumenpage::url;
using lumenpage::url::testing::k_wpt_url_data;
using lumenpage::url::testing::load_test_data;
using nlohmann::json;

namespace {

// Host cases left out, by input, with the reason. Each is a code point that the data's newer
// UTS #46 tables accept and the ICU these machines carry (ICU 72, Unicode 15.0) refuses. The
// test still requires each of them to fail: the difference may only ever refuse a host, never
// turn it into another one. (The parser's own steps have no exclusions.)
std::map<std::string, std::string, std::less<>> const k_excluded_idna_cases = {
    { "look\u180Eout.net", "U+180E: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "look\u206Bout.net", "U+206B: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u04C0.com", "U+04C0: newer UTS #46 tables map it to U+04CF; ICU 72 disallows it" },
    { "\U0002F868.com", "U+2F868: newer UTS #46 tables map it to U+36FC; ICU 72 disallows it" },
    { "\u2183.com", "U+2183: newer UTS #46 tables map it to U+2184; ICU 72 disallows it" },
    { "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", "U+2F868: newer UTS #46 tables map it to U+36FC; ICU 72 disallows it; U+2F874: newer UTS #46 tables map it to U+5F53 ; ICU 72 disallows it; U+2F91F: newer UTS #46 tables map it to U+243AB ; ICU 72 disallows it; U+2F95F: newer UTS #46 tables map it to U+7AEE ; ICU 72 disallows it; U+2F9BF: newer UTS #46 tables map it to U+45D7 ; ICU 72 disallows it" },
    { "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", "U+10A0 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", "U+10A0 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E925\U000E016E\uFF0E\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E925\U000E016E.\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E903\U000E016E.\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E903.\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E903\U000E016E\uFF0E\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001E925.\u1844\u10AE", "U+10AE (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u00DF\uFF61\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u00DF\u3002\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "SS\u3002\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "Ss\u3002\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "SS.\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "Ss.\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "SS\uFF61\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "Ss\uFF61\U000102F3\u10AC\u0FB8", "U+10AC (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA\U000102F8.5\uD7F6\u103A", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\uA846\u3002\u2183\u0FB5\uB1AE-", "U+2183: newer UTS #46 tables map it to U+2184; ICU 72 disallows it" },
    { "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", "U+2183: newer UTS #46 tables map it to U+2184; ICU 72 disallows it" },
    { "\u2132\u17D2.=\u0338", "U+2132: newer UTS #46 tables map it to U+214E; ICU 72 disallows it" },
    { "\u2132\u17D2.\u2260", "U+2132: newer UTS #46 tables map it to U+214E; ICU 72 disallows it" },
    { "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "U+04C0: newer UTS #46 tables map it to U+04CF; ICU 72 disallows it" },
    { "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", "U+04C0: newer UTS #46 tables map it to U+04CF; ICU 72 disallows it" },
    { "\uA9D0\u04C0\u1BAA\u08F6.\uB235", "U+04C0: newer UTS #46 tables map it to U+04CF; ICU 72 disallows it" },
    { "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", "U+04C0: newer UTS #46 tables map it to U+04CF; ICU 72 disallows it" },
    { "\u3002\u3002\u10A3\u226F", "U+10A3 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u3002\u3002\u10A3>\u0338", "U+10A3 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u06B9\uFF0E\u1873\u115F", "U+115F: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u06B9.\u1873\u115F", "U+115F: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it; U+10B6 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA.\u03A3", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA.\u03C2", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10BA.\u03C3", "U+10BA (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10A1\u755D.<\u0338", "U+10A1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10A1\u755D.\u226E", "U+10A1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001F57C\uFF0E\uFFA0", "U+FFA0: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\U0001F57C.\u1160", "U+1160: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u03C2\u10C5\u3002\u075A", "U+10C5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u03A3\u10C5\u3002\u075A", "U+10C5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u03A3\u10C5.\u075A", "U+10C5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U00010A57.\u10A9\u10B5", "U+10A9 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it; U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U00010A57.\u10A9\u2D15", "U+10A9 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0003293120.\u97F3.\uA8661.", "U+32931: a CJK ideograph assigned after Unicode 15.0; unassigned for ICU 72" },
    { "\u10B5\u3002\u06F0\u226E\u00DF\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5\u3002\u06F0<\u0338\u00DF\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5\u3002\u06F0\u226ESS\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5\u3002\u06F0<\u0338SS\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5\u3002\u06F0\u226ESs\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5\u3002\u06F0<\u0338Ss\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5.\u06F0<\u0338SS\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5.\u06F0\u226ESS\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5.\u06F0\u226ESs\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10B5.\u06F0<\u0338Ss\u0745", "U+10B5 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U00032B9A9\uA369\u17D3.ss", "U+32B9A: a CJK ideograph assigned after Unicode 15.0; unassigned for ICU 72" },
    { "\U00032B9A9\uA369\u17D3.SS", "U+32B9A: a CJK ideograph assigned after Unicode 15.0; unassigned for ICU 72" },
    { "\u10B6\u0366.", "U+10B6 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u08BB.\u10A3\U0001E012", "U+10A3 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u650C\uABED.\u1896-\u10B8", "U+10B8 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001F0B4\u10AB.\u226E", "U+10AB (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001F0B4\u10AB.<\u0338", "U+10AB (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\U0001D175\u30029\U0001E008\u4B3A1.", "U+1D175: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u17B4.\uCB87-", "U+17B4: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u17B4.\u110D\u1170\u11AE-", "U+17B4: newer UTS #46 tables ignore it; ICU 72 disallows it" },
    { "\u10C1\u10B16\u0318\u3002\u00DF\u1B03", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it; U+10B1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10C1\u10B16\u0318\u3002SS\u1B03", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it; U+10B1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10C1\u2D116\u0318\u3002Ss\u1B03", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10C1\u10B16\u0318.SS\u1B03", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it; U+10B1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
    { "\u10C1\u2D116\u0318.Ss\u1B03", "U+10C1 (Georgian capital letter): newer UTS #46 tables map it to its small letter; ICU 72 disallows it" },
};

// One per test, created after the data has loaded, so a skipped test prints no summary. Its
// destructor prints the summary when the test ends, including after a failure.
struct Tally {
    std::string file;
    int total = 0;
    int passed = 0;
    int excluded = 0;

    ~Tally()
    {
        // `total` includes excluded cases, so passed plus excluded plus failed adds up to total.
        std::cout << file << ": passed " << passed << " of " << total << " cases";
        if (excluded)
            std::cout << " (" << excluded << " excluded with a reason)";
        std::cout << "\n";
    }
};

// Missing shared data fails the run in CI and skips the test on a developer's machine.
#define LOAD_OR_SKIP(variable, path)                                                                     \
    auto variable = load_test_data(path);                                                                \
    if (!variable) {                                                                                     \
        if (std::getenv("CI"))                                                                           \
            FAIL() << "the URL test data " << (path) << " is missing (CI is set)";                      \
        GTEST_SKIP() << "the URL test data " << (path) << " is missing; skipped";                         \
    }

std::string describe_case(json const& test_case)
{
    // dump() prints the input as JSON text, so control characters, quotes and non-ASCII are shown
    // escaped and the exact case can be found in the data.
    std::string text = "input " + test_case["input"].dump();
    if (test_case.contains("base"))
        text += " base " + test_case["base"].dump();
    return text;
}

// One urltestdata case: the ten getters (and the origin where given), or failure.
bool run_url_case(json const& test_case, std::string& problem)
{
    // Every case must have a string input; a case without one throws.
    auto const input = test_case["input"].get<std::string>();
    std::optional<std::string> base;
    // Only a string base is used, so a missing or null base means the input is parsed on its own.
    if (test_case.contains("base") && test_case["base"].is_string())
        base = test_case["base"].get<std::string>();
    auto const parsed = api_url_parser(input, base);

    // A case without "failure" is expected to parse, and only the parse result is checked for the
    // failing kind.
    if (test_case.value("failure", false)) {
        if (parsed) {
            problem = "expected failure, got " + parsed->href();
            return false;
        }
        return true;
    }
    if (!parsed) {
        // The expected href is printed as JSON text, so a case without an href shows null here.
        problem = "failed with " + std::string(failure_name(parsed.error())) + ", expected " + test_case["href"].dump();
        return false;
    }

    // The eleven getters are paired with their names, so one loop checks each against the field of
    // the same name in the case.
    std::pair<char const*, std::string> const fields[] = {
        { "href", parsed->href() },
        { "protocol", parsed->protocol() },
        { "username", parsed->username() },
        { "password", parsed->password() },
        { "host", parsed->host() },
        { "hostname", parsed->hostname() },
        { "port", parsed->port() },
        { "pathname", parsed->pathname() },
        { "search", parsed->search() },
        { "hash", parsed->hash() },
        { "origin", parsed->origin() },
    };
    for (auto const& [name, actual] : fields) {
        // "origin" is the only optional field. A case without any other field is malformed and
        // fails at once.
        if (!test_case.contains(name)) {
            if (std::string_view(name) == "origin")
                continue;
            problem = std::string("the case has no ") + name;
            return false;
        }
        auto const expected = test_case[name].get<std::string>();
        // Mismatches are joined with "; ", so one failure message lists every differing getter,
        // not just the first.
        if (actual != expected) {
            problem += std::string(name) + " is " + json(actual).dump() + ", expected " + json(expected).dump() + "; ";
        }
    }
    // `problem` starts out empty for each case, so the case passes only if no getter differed.
    return problem.empty();
}

void run_url_data(json const& data, Tally& tally)
{
    // Bare strings in the data are comments between cases, skipped without being counted.
    for (auto const& test_case : data) {
        if (test_case.is_string())
            continue;
        ++tally.total;
        std::string problem;
        // Each failing case is reported on its own and the loop goes on, so one run shows every
        // broken case in the file.
        if (run_url_case(test_case, problem))
            ++tally.passed;
        else
            ADD_FAILURE() << describe_case(test_case) << ": " << problem;
    }
}

// One host case as the web-platform-tests harness runs it: "https://" + input + "/x".
void run_host_data(json const& data, Tally& tally)
{
    for (auto const& test_case : data) {
        if (test_case.is_string())
            continue;
        ++tally.total;
        // Host files give the host alone, so the harness wraps it into a full URL before parsing.
        auto const input = test_case["input"].get<std::string>();
        // An empty host cannot go through "https://" + input + "/x", which parses as host "x".
        if (input.empty()) {
            // Counted as excluded so the summary still adds up to `total`.
            ++tally.excluded;
            continue;
        }
        // Parsed before the exclusion check so that an excluded input which now parses can be
        // reported.
        auto const parsed = basic_url_parser("https://" + input + "/x");
        // An excluded case counts as excluded whatever its expected output. A parse that succeeds
        // fails the test, so the exclusion is checked again once the parser's tables change.
        if (auto const excluded = k_excluded_idna_cases.find(input); excluded != k_excluded_idna_cases.end()) {
            ++tally.excluded;
            if (parsed)
                ADD_FAILURE() << "excluded input " << json(input).dump() << " (" << excluded->second << ") now gives host "
                              << json(parsed->host()).dump() << ": check it and drop it from the exclusions";
            continue;
        }
        std::string problem;
        // A null "output" means the host must be refused.
        if (test_case["output"].is_null()) {
            if (parsed)
                problem = "expected failure, got host " + json(parsed->host()).dump();
        } else {
            auto const output = test_case["output"].get<std::string>();
            if (!parsed)
                problem = "failed with " + std::string(failure_name(parsed.error())) + ", expected " + json(output).dump();
            else if (parsed->host() != output || parsed->hostname() != output || parsed->pathname() != "/x"
                || parsed->href() != "https://" + output + "/x")
                problem = "host is " + json(parsed->host()).dump() + ", href " + json(parsed->href()).dump() + ", expected " + json(output).dump();
        }
        if (problem.empty())
            ++tally.passed;
        else
            ADD_FAILURE() << "input " << json(input).dump() << " (" << test_case.value("comment", "") << "): " << problem;
    }
}

TEST(UrlConformance, UrlTestData)
{
    // The file name is added straight onto k_wpt_url_data with no separator in between.
    LOAD_OR_SKIP(data, std::string(k_wpt_url_data) + "urltestdata.json");
    Tally tally { "urltestdata.json" };
    run_url_data(*data, tally);
}

TEST(UrlConformance, ProjectUrlTestData)
{
    // This file is not loaded through LOAD_OR_SKIP, so if it is missing the test fails everywhere,
    // not only under CI. The relative path is resolved against the working directory.
    auto const data = load_test_data("tests/native/url/lumenpage-urltestdata.json");
    ASSERT_TRUE(data) << "tests/native/url/lumenpage-urltestdata.json is part of the project";
    Tally tally { "lumenpage-urltestdata.json" };
    run_url_data(*data, tally);
}

TEST(UrlConformance, ToAscii)
{
    // The host file runs through run_host_data, which builds a URL around each input.
    LOAD_OR_SKIP(data, std::string(k_wpt_url_data) + "toascii.json");
    Tally tally { "toascii.json" };
    run_host_data(*data, tally);
}

TEST(UrlConformance, IdnaTestV2)
{
    // Goes through the same host checks and the same exclusion list as toascii.json.
    LOAD_OR_SKIP(data, std::string(k_wpt_url_data) + "IdnaTestV2.json");
    Tally tally { "IdnaTestV2.json" };
    run_host_data(*data, tally);
}

}
