#pragma once

#include "content/table.h"

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace lumenpage::content {

struct ContentResponse {
    std::string path; // the table key that answered, for diagnostics and tests
    std::string content_type;
    // Every header of the response, Content-Type included, in sending order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Answers one request of the private scheme (and of the browser preview). Unknown paths end at
// the reader page; the only failures are internal ones (a damaged stored item, no randomness).
std::expected<ContentResponse, std::string> serve_content(const ContentTable&, std::string_view request_path);

// The type chosen by the path's extension, or for other items by what the content shows.
std::string_view content_type_for(std::string_view path, std::string_view body);

// Expands one stored item.
std::expected<std::string, std::string> expand_item(const StoredItem&);

}
