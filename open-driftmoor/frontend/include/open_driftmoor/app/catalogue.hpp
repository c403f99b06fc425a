#pragma once

// The car catalogue's words as the race start reads them: the one place that
// knows which field of a kvq5.car entry holds which meaning.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kvq_formats/career/car_db.hpp"

namespace open_driftmoor::app::catalogue {

using kvq_formats::career::CarDbEntry;
using kvq_formats::career::Rgb;

// Texts of the entry.
std::string_view car_name(const CarDbEntry& e);    // text menu, logs, fallback driver name
std::string_view label(const CarDbEntry& e);       // at most 25 characters
std::string_view model_name(const CarDbEntry& e);  // the car's folder and model file in CarModel
std::string_view sim_name(const CarDbEntry& e);    // may be empty
std::string_view ai_name(const CarDbEntry& e);     // the car's .ais file
std::string_view short_name(const CarDbEntry& e);  // the engine sound set

std::int16_t driver_camera(const CarDbEntry& e);
bool convertible(const CarDbEntry& e);
const std::array<std::uint8_t, 36>& dials(const CarDbEntry& e);
// The 16 bytes the car model copies as a whole.
const std::array<std::uint8_t, 16>& model_field(const CarDbEntry& e);

// Two floats then two integers, read from the same 16 bytes (little-endian).
struct ModelValues {
  std::array<float, 2> f{};
  std::array<std::int32_t, 2> i{};
  friend bool operator==(const ModelValues&, const ModelValues&) = default;
};
ModelValues model_values(const CarDbEntry& e);

std::uint32_t car_class(const CarDbEntry& e);
// Non-zero keeps the car out of opponent draws.
bool excluded(const CarDbEntry& e);
std::span<const std::uint16_t> stock_parts(const CarDbEntry& e);

// One colour set: exterior and the two stripes; `key` is the set's first
// stored colour word.
struct ColourSet {
  Rgb exterior{};
  Rgb stripe1{};
  Rgb stripe2{};
  std::uint32_t key = 0;
  friend bool operator==(const ColourSet&, const ColourSet&) = default;
};
std::size_t colour_set_count(const CarDbEntry& e);
std::optional<ColourSet> colour_set(const CarDbEntry& e, std::size_t index);

// The record carries no era or body style; both come from outside.
struct Injected {
  std::uint32_t era = 0;
  std::optional<std::int16_t> body_style;
};

// Finders over a whole catalogue; names compared without regard to ASCII case.
const CarDbEntry* find_by_id(std::span<const CarDbEntry> db, std::uint16_t car_id);
const CarDbEntry* find_by_model_name(std::span<const CarDbEntry> db, std::string_view name);
const CarDbEntry* find_by_sim_name(std::span<const CarDbEntry> db, std::string_view name);

}  // namespace open_driftmoor::app::catalogue
