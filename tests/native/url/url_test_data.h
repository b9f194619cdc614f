#pragma once

// Loading the URL test data files (web-platform-tests and the project's own) for the tests.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace lumenpage::url::testing {

// Reads a JSON file relative to the repository root (the tests' working directory). JSON may
// hold a lone surrogate escape such as "\ud900"; a page's string would hold U+FFFD there, so
// that is what the loaded text holds. Returns nothing when the file is absent.
std::optional<nlohmann::json> load_test_data(std::string const& path);

// The shared web-platform-tests data directory, read in place.
inline constexpr char k_wpt_url_data[] = "../shared/testdata/url/";

}
