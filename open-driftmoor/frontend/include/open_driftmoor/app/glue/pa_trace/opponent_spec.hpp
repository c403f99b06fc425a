#pragma once

// Opponent cars from the car catalogue: by position in the front end's list
// of chosen car ids, and, for diagnostic runs, from the per-slot car[N] keys
// of fe.txt. Nothing here fails loudly: a missing key takes its default, a
// malformed number the default of its field, and a car that is not in the
// catalogue gives no entry.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_race/race/random.hpp"

namespace open_driftmoor::app::glue::pa_trace {

using kvq_formats::career::CarDbEntry;
using kvq_formats::fetxt::FeTextTable;

// ---- by position in the chosen car ids ----

// Which two texts of the catalogue entry an opponent entry takes.
struct OpponentTextFields {
  std::string CarDbEntry::*copied;       // text A, byte for byte
  std::string CarDbEntry::*single_byte;  // text B, one byte a character
};

struct CatalogueOpponent {
  std::string text_a;
  // One byte a character: code points up to 255 keep their value, any other
  // character (and a malformed sequence) becomes '?'.
  std::string text_b;
  std::uint32_t colour = 0;  // four random bytes, the first draw highest; or 0
  friend bool operator==(const CatalogueOpponent&, const CatalogueOpponent&) = default;
};

// The entry of the car id at `position` (wrapping around the list) or none
// when the catalogue or the list is empty or the id is not in the catalogue.
std::optional<CatalogueOpponent> opponent_entry(std::span<const std::uint16_t> car_ids,
                                                std::span<const CarDbEntry> catalogue, std::uint64_t position,
                                                OpponentTextFields fields);

// The same with a colour of four draws of the generator, which are made first,
// also when no entry results.
std::optional<CatalogueOpponent> opponent_entry_coloured(std::span<const std::uint16_t> car_ids,
                                                         std::span<const CarDbEntry> catalogue,
                                                         kvq_game::race::GameRandom& random,
                                                         std::uint64_t position, OpponentTextFields fields);

// ---- from fe.txt's car[N] keys ----

// The skill word and range word of one skill level, each the parsed integer
// as it stands (the skill's default is the bit pattern of the float 1.0).
struct SkillPair {
  std::uint32_t skill = 0x3F800000u;
  std::uint32_t range = 0;
  friend bool operator==(const SkillPair&, const SkillPair&) = default;
};

// The levels in the order of RaceCarEntry::skills.
inline constexpr std::array<std::string_view, 4> kSkillLevels{"slow", "medium", "fast", "default"};

// One race car of a slot; the race stages build fills and reads the fields
// that come with their creation values.
struct RaceCarEntry {
  // The catalogue car with the slot's physics and AI physics
  // names and no parts.
  CarDbEntry car;
  std::string driver_name;
  std::vector<std::uint16_t> parts;
  std::uint32_t driving_values_present = 1;
  std::uint32_t starting_pos = 0xFFFFFFFFu;  // 0-based; 0xFFFFFFFF none
  std::array<SkillPair, 4> skills{};          // slow, medium, fast, default
  std::uint32_t package = 0;
  float scale = 1.0f;
  std::uint32_t extra = 0xFFFFFFFFu;
  std::uint16_t personality = 0;
  kvq_formats::career::Rgb colour{};
};

// car[N].<key>'s text trimmed of white space at both ends, else the default.
std::string read_car_text(const FeTextTable& table, std::uint64_t n, std::string_view key,
                          std::string_view fallback);

// car[N].skill<level> and car[N].skillrange<level> as unsigned numbers.
SkillPair read_skill_pair(const FeTextTable& table, std::uint64_t n, std::string_view level);

// car[N].class reads as the unsigned number 8 ("8", "+8", "08"; not " 8").
bool car_class_is_8(const FeTextTable& table, std::uint64_t n);

// The race car of slot N: the first catalogue car whose file name equals
// car[N].filename (trimmed; ASCII letters without regard to case), or none.
// `default_filename` stands for a slot without a filename key; empty, such a
// slot matches only a catalogue car with an empty file name.
std::optional<RaceCarEntry> parse_opponent_spec(const FeTextTable& table, std::span<const CarDbEntry> catalogue,
                                                std::uint64_t n, std::string_view default_filename = {});

// The entries of slots 1 to `opponents` in slot order, slots without one
// left out.
std::vector<RaceCarEntry> fe_txt_opponents(const FeTextTable& table, std::span<const CarDbEntry> catalogue,
                                           std::uint64_t opponents, std::string_view default_filename = {});

// The slots 1 to 8 of class 8 with their trimmed filename texts (empty when
// absent).
std::vector<std::pair<std::uint64_t, std::string>> class_8_filenames(const FeTextTable& table);

}  // namespace open_driftmoor::app::glue::pa_trace
