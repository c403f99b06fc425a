#pragma once

// Per-car race keys from fe.txt and the command line's override lines:
// car[N].<set-up key>, car[N].transmission, car[N].startingpos and
// car[N].personality.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_formats/fetxt.hpp"
#include "kvq_physics/car_specs.hpp"

namespace open_driftmoor::app::glue::pa_trace {

using kvq_formats::fetxt::FeTextTable;
using kvq_physics::specs::CarSetup;

// "car[" N "]." key.
std::string car_key(std::uint64_t car, std::string_view key);

// The key's text as an unsigned decimal (optional "+", digits only, at most
// 4294967295); none when absent or invalid.
std::optional<std::uint32_t> read_unsigned(const FeTextTable& table, std::string_view key);

// The 17 set-up values of car N, each a 16.16 number; an invalid text keeps
// the default. Values from 2^31 up read as negative.
CarSetup parse_car_setup(const FeTextTable& table, std::uint64_t car);
bool car_transmission_is_one(const FeTextTable& table, std::uint64_t car);
// 0 when absent or invalid: the race set-up's "less one" must read 0 as no
// position.
std::uint32_t car_starting_pos(const FeTextTable& table, std::uint64_t car);
std::array<std::uint32_t, 9> car_personalities(const FeTextTable& table);

// The same, each reading fe.txt afresh from `folder` with the override lines.
CarSetup parse_car_setup(const std::filesystem::path& folder, std::uint64_t car);
bool car_transmission_is_one(const std::filesystem::path& folder, std::uint64_t car);
std::uint32_t car_starting_pos(const std::filesystem::path& folder, std::uint64_t car);
std::array<std::uint32_t, 9> car_personalities(const std::filesystem::path& folder);

}  // namespace open_driftmoor::app::glue::pa_trace
