#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_net/options.hpp"

// The host's game-setup lines ("RACE_TYPE = Pursuit") turned into option
// records: the title's set-up keys and symbolic value names, decimal and
// hexadecimal numbers and short comma lists.
namespace kvq_net::options {

struct SetupKey {
  std::uint32_t id;
  std::string_view key;
};
struct ValueName {
  std::string_view name;
  std::int32_t value;
};

// The 71 set-up keys and the 143 value names, both matched without regard to
// ASCII case.
std::span<const SetupKey> setup_keys();
std::span<const ValueName> value_names();

// One record per taken line, in line order.
std::vector<OptionRecord> parse_setup_text(std::span<const std::uint8_t> text);
std::vector<OptionRecord> parse_setup_text(std::string_view text);

// A value's number: decimal, 0x hexadecimal, a value name, or comma-separated
// parts packed into one word (1,2 is (1 << 16) + 2; 1,2,3,4 puts the parts at
// bits 20, 16, 8 and 0), with 32-bit wrapping. 0 for an empty value.
std::int32_t parse_option_value(std::span<const std::uint8_t> value);
std::int32_t parse_option_value(std::string_view value);

// Without any space, tab or carriage return.
std::string strip_blanks(std::string_view text);

}  // namespace kvq_net::options
