/*
 * Builds race opponents from two sources. opponent_entry and opponent_entry_coloured pick a
 * catalogue car by position in a list of ids, while parse_opponent_spec reads the car[N] keys of a
 * text table and fills the gaps from the catalogue car or fixed defaults. An opponent whose car is
 * not in the catalogue yields no entry. Slots in the table are numbered from 1, and
 * fe_txt_opponents gathers them in that order.
 */
#include "open_driftmoor/app/glue/pa_trace/opponent_spec.hpp"

#include "kvq_formats/text.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/default_car_colour.hpp"
#include "open_driftmoor/app/glue/pa_trace.hpp"

namespace open_driftmoor::app::glue::pa_trace {
namespace {

using kvq_formats::fetxt::fetxt_get;
namespace text = kvq_formats::text;

// Turns each code point into one byte: 0xE9 stays 0xE9, while anything above 0xFF, such as 0x20AC,
// becomes '?'. The index moves by the code point's own length, so a longer sequence gives one
// byte, not several.
std::string single_byte_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::CodePoint cp = text::next_code_point(s, i);
    out.push_back(cp.value <= 0xFF ? static_cast<char>(static_cast<std::uint8_t>(cp.value)) : '?');
    i += cp.length;
  }
  return out;
}

// Returns the first entry with this id as a pointer into the catalogue, so it is valid only as
// long as the catalogue's storage.
const CarDbEntry* find_car(std::span<const CarDbEntry> catalogue, std::uint16_t id) {
  for (const CarDbEntry& e : catalogue) {
    if (e.car_id == id) return &e;
  }
  return nullptr;
}

// The colour of car[N].colorconfig's first item, else the catalogue car's
// first paint colour, else the default colour.
kvq_formats::career::Rgb slot_colour(const FeTextTable& table, std::uint64_t n, const CarDbEntry& car) {
  if (auto value = fetxt_get(table, car_key(n, "colorconfig"))) {
    // Without a comma, find gives npos and substr keeps the whole value.
    const std::string_view first = value->substr(0, value->find(','));
    if (auto v = detail::parse_signed<std::int32_t>(text::strip_white_space(first))) {
      // The number is read as signed, then its low 24 bits are split into three bytes. 16711680
      // gives 255, 0, 0 and -1 gives 255 three times. Text that is not a number falls through to
      // the paint colour.
      const auto bits = static_cast<std::uint32_t>(*v);
      return {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
              static_cast<std::uint8_t>(bits)};
    }
  }
  if (!car.paint_sets.empty()) return car.paint_sets.front().rgb[0];
  return kDefaultCarColour;
}

}  // namespace

std::optional<CatalogueOpponent> opponent_entry(std::span<const std::uint16_t> car_ids,
                                                std::span<const CarDbEntry> catalogue, std::uint64_t position,
                                                OpponentTextFields fields) {
  // The check on car_ids also protects the remainder below from a division by zero.
  if (catalogue.empty() || car_ids.empty()) return std::nullopt;
  // Positions past the end wrap round: position 7 in a list of 3 ids uses index 1.
  const CarDbEntry* car = find_car(catalogue, car_ids[position % car_ids.size()]);
  if (!car) return std::nullopt;
  // The caller chooses through member pointers which car text is taken as it is and which is
  // reduced to single bytes.
  return CatalogueOpponent{car->*fields.copied, single_byte_text(car->*fields.single_byte), 0};
}

std::optional<CatalogueOpponent> opponent_entry_coloured(std::span<const std::uint16_t> car_ids,
                                                         std::span<const CarDbEntry> catalogue,
                                                         kvq_game::race::GameRandom& random,
                                                         std::uint64_t position, OpponentTextFields fields) {
  std::uint32_t colour = 0;
  // Four draws give one byte each, the first ending up highest: 0x11, 0x22, 0x33, 0x44 make
  // 0x11223344. They are made before the lookup, so the random sequence moves on by four even when
  // no entry is found.
  for (int i = 0; i < 4; ++i) colour = (colour << 8) | (kvq_game::race::game_random(random) & 0xFFu);
  auto entry = opponent_entry(car_ids, catalogue, position, fields);
  if (entry) entry->colour = colour;
  return entry;
}

std::string read_car_text(const FeTextTable& table, std::uint64_t n, std::string_view key,
                          std::string_view fallback) {
  // The fallback serves only for an absent key; a key with a blank value gives an empty string.
  if (auto value = fetxt_get(table, car_key(n, key))) return std::string(text::strip_white_space(*value));
  return std::string(fallback);
}

SkillPair read_skill_pair(const FeTextTable& table, std::uint64_t n, std::string_view level) {
  SkillPair pair;
  pair.skill = read_unsigned(table, car_key(n, "skill" + std::string(level))).value_or(0x3F800000u);
  pair.range = read_unsigned(table, car_key(n, "skillrange" + std::string(level))).value_or(0);
  return pair;
}

bool car_class_is_8(const FeTextTable& table, std::uint64_t n) {
  // An absent class compares unequal to 8, so it counts as no.
  return read_unsigned(table, car_key(n, "class")) == 8u;
}

std::optional<RaceCarEntry> parse_opponent_spec(const FeTextTable& table, std::span<const CarDbEntry> catalogue,
                                                std::uint64_t n, std::string_view default_filename) {
  const std::string filename = read_car_text(table, n, "filename", default_filename);
  const CarDbEntry* match = nullptr;
  for (const CarDbEntry& e : catalogue) {
    // The first catalogue car whose model code equals the file name, ignoring ASCII case, is used.
    if (text::equals_ascii_nocase(e.model_code, filename)) {
      match = &e;
      break;
    }
  }
  if (!match) return std::nullopt;

  RaceCarEntry entry;
  entry.car = *match;
  // The copy of the catalogue car is adjusted for this slot, leaving the catalogue itself
  // unchanged.
  entry.car.variant_key = read_car_text(table, n, "specname", "default");
  entry.car.text_277 = read_car_text(table, n, "aispecname", "default");
  entry.car.part_ids.clear();
  entry.colour = slot_colour(table, n, *match);
  entry.driver_name = read_car_text(table, n, "drivername", match->name);
  for (std::size_t i = 0; i < kSkillLevels.size(); ++i) entry.skills[i] = read_skill_pair(table, n, kSkillLevels[i]);
  // Less one, wrapping: 0 (like an absent key) is no position.
  entry.starting_pos = read_unsigned(table, car_key(n, "startingpos")).value_or(0) - 1u;
  // The slot number stands in for a missing personality; the value is cut to 16 bits, so 65537
  // becomes 1.
  entry.personality = static_cast<std::uint16_t>(read_unsigned(table, car_key(n, "personality")).value_or(
      static_cast<std::uint32_t>(n)));
  return entry;
}

std::vector<RaceCarEntry> fe_txt_opponents(const FeTextTable& table, std::span<const CarDbEntry> catalogue,
                                           std::uint64_t opponents, std::string_view default_filename) {
  std::vector<RaceCarEntry> out;
  // The test for 0 ends the loop if n wraps after the largest 64-bit count. Slots without a
  // matching car are skipped, so an entry's index in the result need not be its slot number less
  // one.
  for (std::uint64_t n = 1; n <= opponents && n != 0; ++n) {
    if (auto e = parse_opponent_spec(table, catalogue, n, default_filename)) out.push_back(std::move(*e));
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> class_8_filenames(const FeTextTable& table) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (std::uint64_t n = 1; n <= 8; ++n) {
    // Keeps the slot number beside the name because the list has gaps; a slot without a filename
    // gives an empty name.
    if (car_class_is_8(table, n)) out.emplace_back(n, read_car_text(table, n, "filename", ""));
  }
  return out;
}

}  // namespace open_driftmoor::app::glue::pa_trace
