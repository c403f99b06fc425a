#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The fixed-record catalogues of parts (kvq5.prt), factory missions
// (kvq5.fac), tournaments (kvq5.trn) and opponent personalities (kvq5.per).
// Values whose meaning lies with their users are named by their offset.
namespace kvq_formats::career {

struct GeometrySwap {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint16_t third = 0;
  friend bool operator==(const GeometrySwap&, const GeometrySwap&) = default;
};

struct PartRecord {
  std::uint16_t part_id = 0;
  std::uint32_t word_4 = 0;
  std::string name;
  std::uint16_t word_36 = 0;
  std::uint16_t part_type = 0;  // type 10 named "Body" is the body kit
  std::string type_name;
  std::uint16_t first_year = 0;  // offered from this career year on
  std::array<std::uint8_t, 10> raw_72{};
  std::array<std::uint8_t, 8> raw_84{};
  std::uint32_t word_92 = 0;  // the shop's second sort key
  std::array<std::uint8_t, 4> word_96{};
  std::vector<GeometrySwap> geometry_swaps;  // at most 16
  std::array<std::uint8_t, 8> raw_192{};
  std::uint32_t word_200 = 0;
  std::uint32_t word_234 = 0;
  std::array<std::uint8_t, 112> raw_240{};
  std::array<std::uint8_t, 4> word_352{};
  float default_state = 0.0f;  // a garage car's own value replaces it
};

inline constexpr std::size_t kPartRecordSize = 360;

Result<std::vector<PartRecord>> parse_prt_db(std::span<const std::uint8_t> data);

struct FactoryChoiceFirst {
  std::uint16_t value = 0;
  friend bool operator==(const FactoryChoiceFirst&, const FactoryChoiceFirst&) = default;
};
struct FactoryChoiceSecond {
  std::uint16_t value = 0;
  friend bool operator==(const FactoryChoiceSecond&, const FactoryChoiceSecond&) = default;
};
using FactoryChoice = std::variant<FactoryChoiceFirst, FactoryChoiceSecond>;

struct FactoryRecord {
  std::uint32_t word_0 = 0;
  std::uint16_t word_8 = 0;
  std::uint32_t word_12 = 0;
  std::uint16_t word_16 = 0;
  std::array<std::uint8_t, 4> word_28{};
  std::uint16_t word_32 = 0;
  std::uint16_t word_34 = 1;  // a stored 0 reads as 1
  std::uint16_t word_36 = 0;
  bool flag_38 = false;
  bool flag_40 = false;  // the stored value is exactly 2
  bool flag_42 = false;
  std::string code;  // at most 8 characters
  std::array<std::uint8_t, 4> word_84{};
  std::array<std::uint8_t, 16> raw_88{};
  std::array<std::uint8_t, 8> raw_104{};
  std::uint16_t word_112 = 0;
  std::vector<std::uint16_t> part_ids;  // at most 22
  std::array<std::uint8_t, 32> raw_160{};
  std::uint16_t word_188 = 0;
  std::uint16_t word_190 = 0;
  std::uint8_t byte_192 = 0;
  std::optional<std::uint16_t> option_194;
  std::optional<std::uint16_t> option_198;
  std::optional<FactoryChoice> choice_200;
  std::optional<std::uint16_t> option_210;  // never 0
  // The slots of the five whose two values are not both 0, in slot order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
  std::uint16_t word_232 = 0;
};

struct TournamentOpponent {
  std::array<std::uint8_t, 4> word_0{};
  std::vector<std::uint16_t> list_4;  // up to the first 0, at most 22
  std::uint32_t word_48 = 0;
  std::array<std::uint8_t, 16> raw_52{};
  std::array<std::uint8_t, 16> raw_68{};
  std::uint16_t word_80 = 0;  // inside raw_68
  std::uint16_t word_82 = 0;
};

struct TournamentEvent {
  std::uint16_t word_0 = 0;
  std::uint16_t word_2 = 1;  // a stored 0 reads as 1
  bool flag_4 = false;
  std::uint8_t byte_5 = 0;
  std::array<std::uint8_t, 16> raw_8{};
  std::array<std::uint8_t, 16> raw_24{};
  std::uint32_t word_40 = 0;
  std::array<std::uint8_t, 4> word_44{};
};

struct TournamentRecord {
  std::uint16_t word_0 = 0;
  // From the type code 521..526: k = code - 521, row k >= 3, column k mod 3.
  bool type_row = false;
  std::uint8_t type_column = 0;
  std::uint16_t word_8 = 0;
  std::vector<std::uint16_t> list_12;  // at most 18
  std::array<std::uint8_t, 16> raw_32{};
  std::vector<std::uint16_t> eligible_cars;  // at most 84
  std::uint32_t word_220 = 0;
  std::uint16_t word_224 = 0;
  bool flag_226 = false;  // the stored value is exactly 1
  std::array<std::uint8_t, 4> word_228{};
  std::uint32_t word_232 = 0;
  std::array<std::uint8_t, 32> raw_236{};
  std::uint16_t word_268 = 0;
  std::uint32_t word_272 = 0;
  std::vector<TournamentOpponent> opponents;  // at most 7
  std::optional<std::vector<std::uint16_t>> list_898;  // zeros left out
  std::vector<TournamentEvent> events;  // at most 10
};

struct PersonalityRecord {
  std::uint16_t word_0 = 0;
  std::array<std::uint8_t, 8> raw_4{};
  std::array<std::uint8_t, 32> raw_12{};
};

inline constexpr std::size_t kFactoryRecordSize = 240;
inline constexpr std::size_t kTournamentRecordSize = 3392;
inline constexpr std::size_t kPersonalityRecordSize = 44;

Result<std::vector<FactoryRecord>> parse_fac_db(std::span<const std::uint8_t> data);
Result<std::vector<TournamentRecord>> parse_trn_db(std::span<const std::uint8_t> data);
Result<std::vector<PersonalityRecord>> parse_per_db(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::career
