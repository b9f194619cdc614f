#pragma once

#include "app/build_identity.h"

#include <string_view>

namespace lumenpage {

// Fixed at build time from config/identity.json.
struct ApplicationIdentity {
    std::string_view product_name;
    std::string_view version;
    int build_number;
    std::string_view identifier;
    std::string_view authors;
    std::string_view company_name;
    std::string_view description;
    std::string_view package_name;
};

inline constexpr ApplicationIdentity k_identity {
    .product_name = build_identity::product_name,
    .version = build_identity::version,
    .build_number = build_identity::build_number,
    .identifier = build_identity::identifier,
    .authors = build_identity::authors,
    .company_name = build_identity::company_name,
    .description = build_identity::description,
    .package_name = build_identity::package_name,
};

struct LogicalSize {
    int width;
    int height;
};

// The one window the program opens. Settings the shell has no use for on this platform
// (taskbar, shadow, virtual desktops) keep the toolkit's defaults, which match the record.
struct WindowRecord {
    std::string_view label;
    std::string_view title;
    std::string_view start_document;
    LogicalSize inner_size;
    LogicalSize minimum_inner_size;
    bool resizable;
    bool zoom_hot_keys;
};

inline constexpr WindowRecord k_main_window {
    .label = "main",
    .title = "Lumenpage",
    .start_document = "index.html",
    .inner_size = { 1080, 740 },
    .minimum_inner_size = { 640, 480 },
    .resizable = true,
    .zoom_hot_keys = false,
};

// The message of the only failure the program reports on its own.
inline constexpr std::string_view k_startup_failure_message = "LUMENPAGE could not initialize the desktop runtime";

}
