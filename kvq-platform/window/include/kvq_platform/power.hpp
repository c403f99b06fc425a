#pragma once

#include <filesystem>
#include <optional>

// The machine's power source, read from /sys/class/power_supply.
namespace kvq_platform::power {

// True (on battery) only when a supply of type "Mains" reports online 0;
// false when one reports online; none when no Mains supply can be read.
std::optional<bool> on_battery(const std::filesystem::path& root = "/sys/class/power_supply");

}  // namespace kvq_platform::power
