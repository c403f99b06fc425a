/*
 * Reads car database entries through named accessors and looks entries up by id or name. The
 * accessors hand out fields directly or reinterpret raw bits, and the finders scan the caller's
 * list from the front, reusing those accessors for the text they compare. Nothing here keeps
 * state.
 */
#include "open_driftmoor/app/catalogue.hpp"

#include <bit>
#include <cstring>

#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::catalogue {
namespace {

// Assembles the value byte by byte, so the result does not depend on the host's byte order or
// alignment. The caller keeps at + 3 inside the array, so 12 is the highest usable offset.
std::uint32_t le32(const std::array<std::uint8_t, 16>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}


}  // namespace

std::string_view car_name(const CarDbEntry& e) { return e.name; }
std::string_view label(const CarDbEntry& e) { return e.designation; }
std::string_view model_name(const CarDbEntry& e) { return e.model_code; }
std::string_view sim_name(const CarDbEntry& e) { return e.variant_key; }
std::string_view ai_name(const CarDbEntry& e) { return e.text_277; }
std::string_view short_name(const CarDbEntry& e) { return e.text_377; }

// The stored word is unsigned; its bits are reread as signed, so 65535 becomes -1.
std::int16_t driver_camera(const CarDbEntry& e) { return std::bit_cast<std::int16_t>(e.word_448); }
bool convertible(const CarDbEntry& e) { return e.has_roof_option; }
// This and model_field return references into the entry, which must outlive them.
const std::array<std::uint8_t, 36>& dials(const CarDbEntry& e) { return e.block_768; }
const std::array<std::uint8_t, 16>& model_field(const CarDbEntry& e) { return e.raw_752; }

ModelValues model_values(const CarDbEntry& e) {
  ModelValues v;
  // The 16 bytes hold two floats followed by two signed integers, each four bytes, low byte first.
  v.f[0] = std::bit_cast<float>(le32(e.raw_752, 0));
  v.f[1] = std::bit_cast<float>(le32(e.raw_752, 4));
  v.i[0] = std::bit_cast<std::int32_t>(le32(e.raw_752, 8));
  v.i[1] = std::bit_cast<std::int32_t>(le32(e.raw_752, 12));
  return v;
}

std::uint32_t car_class(const CarDbEntry& e) { return e.car_class; }
bool excluded(const CarDbEntry& e) { return e.unlisted != 0; }
std::span<const std::uint16_t> stock_parts(const CarDbEntry& e) { return e.stock_parts; }

std::size_t colour_set_count(const CarDbEntry& e) { return e.paint_sets.size(); }

std::optional<ColourSet> colour_set(const CarDbEntry& e, std::size_t index) {
  // An index past the end gives none, which also covers a car without paint sets.
  if (index >= e.paint_sets.size()) return std::nullopt;
  const auto& p = e.paint_sets[index];
  return ColourSet{p.rgb[0], p.rgb[1], p.rgb[2], p.colours[0]};
}

// The first match wins when ids repeat. The pointer refers into the caller's span and lasts only
// as long as that storage.
const CarDbEntry* find_by_id(std::span<const CarDbEntry> db, std::uint16_t car_id) {
  for (const auto& e : db)
    if (e.car_id == car_id) return &e;
  return nullptr;
}

const CarDbEntry* find_by_model_name(std::span<const CarDbEntry> db, std::string_view name) {
  for (const auto& e : db)
    if (kvq_formats::text::equals_ascii_nocase(model_name(e), name)) return &e;
  return nullptr;
}

const CarDbEntry* find_by_sim_name(std::span<const CarDbEntry> db, std::string_view name) {
  for (const auto& e : db)
    if (kvq_formats::text::equals_ascii_nocase(sim_name(e), name)) return &e;
  return nullptr;
}

}  // namespace open_driftmoor::app::catalogue
