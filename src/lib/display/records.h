#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumenpage::display {

// What the query script reports, decoded strictly.
struct DisplayReading {
    bool supported { false };
    std::optional<int> value;
    std::optional<std::string> monitor_id;
    std::vector<int> supported_levels;
};

// What the confirmation script reports, decoded strictly.
struct DisplayReceipt {
    std::string state;
    std::optional<int> actual;
    std::string monitor_id;
    std::vector<int> supported_levels;
    bool may_have_changed { false };
};

struct BrightnessReading {
    bool supported { false };
    std::optional<int> value;
    std::optional<std::string> monitor_id;
    std::vector<int> supported_levels;
    std::string message;
};

struct BrightnessReceipt {
    int requested { 0 };
    std::optional<int> target;
    std::optional<int> actual;
    std::string monitor_id;
    std::vector<int> supported_levels;
    bool applied { false };
    bool may_have_changed { false };
    std::string message;
};

// The records as the page receives them: compact JSON, keys in the fixed order.
std::string to_json(BrightnessReading const&);
std::string to_json(BrightnessReceipt const&);

}
