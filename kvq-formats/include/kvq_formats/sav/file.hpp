#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/sav/accessors.hpp"

// A player's profile: named sections, each present when the file holds it.
// Most bodies are kept as the title wrote them; the career gives them meaning.
namespace kvq_formats::sav {

struct SavTournament {
  std::array<std::uint32_t, 7> values{};
  std::vector<std::uint8_t> data;
  friend bool operator==(const SavTournament&, const SavTournament&) = default;
};

struct SavPlayerInfo {
  std::vector<SavCarRecord> cars;
  std::uint32_t value_a = 0;
  std::uint32_t value_b = 0;
  std::string text_a;
  std::string text_b;
  std::uint8_t byte_a = 0;
  std::uint8_t byte_b = 0;
  std::uint8_t byte_c = 0;
  std::array<std::uint32_t, 8> values{};
  friend bool operator==(const SavPlayerInfo&, const SavPlayerInfo&) = default;
};

struct SavUsedCarMarket {
  std::vector<SavCarRecord> cars;
  std::uint32_t value = 0;
  friend bool operator==(const SavUsedCarMarket&, const SavUsedCarMarket&) = default;
};

// The 132-byte "Knockout" block.
struct SavKnockoutRecord {
  bool flag = false;
  std::uint32_t value_a = 0;
  std::uint32_t value_b = 0;
  std::array<std::uint8_t, 16> entries{};
  // A group of 8, then two groups of 9 whose empty slots hold -1.
  std::array<std::int32_t, 26> values{};
  friend bool operator==(const SavKnockoutRecord&, const SavKnockoutRecord&) = default;
};

inline constexpr std::size_t kSavMarketBlockSize = 360;
inline constexpr std::size_t kSavKnockoutSize = 132;

struct SavFile {
  // Every section name in file order, repeats included; the writer ignores it.
  std::vector<std::string> sections;
  std::optional<std::vector<std::uint8_t>> missions;
  std::optional<std::vector<std::vector<std::uint8_t>>> parts_market;  // 360-byte blocks
  std::optional<SavTournament> tournament;
  std::optional<SavPlayerInfo> player_info;
  std::optional<SavUsedCarMarket> used_car_market;
  std::optional<std::vector<std::uint16_t>> personalities;
  std::optional<std::vector<std::uint8_t>> knockout;  // the 132 bytes as read
  std::optional<std::vector<std::uint32_t>> cd_player;
  std::optional<std::vector<SavAccessorRow>> accessors;
  bool track_records = false;
  friend bool operator==(const SavFile&, const SavFile&) = default;
};

Result<SavFile> parse_sav(std::span<const std::uint8_t> data);

// The whole file, sections in the writer's fixed order. When given,
// `accessor_rows_left_out` receives the count of accessor rows not written.
std::vector<std::uint8_t> serialize_sav(const SavFile& file,
                                        std::size_t* accessor_rows_left_out = nullptr);

// Stored "Knockout" bytes of any length; fields the bytes do not reach are 0.
SavKnockoutRecord decode_knockout_block(std::span<const std::uint8_t> stored);
std::array<std::uint8_t, kSavKnockoutSize> encode_sav_record132(const SavKnockoutRecord& record);

}  // namespace kvq_formats::sav
