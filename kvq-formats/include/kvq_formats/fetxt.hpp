#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// fe.txt: the front end's script of named settings ("skill=2",
// "car[0].transmission=auto", includes), with the command line's override
// lines applied after it. The parser never fails; it skips what it cannot
// read.
namespace kvq_formats::fetxt {

// Lower-case keys to value texts; the last assignment to a key wins.
using FeTextTable = std::unordered_map<std::string, std::string>;

// Given a file name as written in the script, the bytes of that file in the
// script's folder, or none when it cannot be read.
using ImportLoader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;

// The car model designations, indexed by car type number. The title's own
// list is its data; none is built in, so without one ".TYPE" values go
// through the keyword value.
using CarDesignations = std::span<const std::string>;

// Includes nest at most this deep below the main text.
inline constexpr int kMaxImportDepth = 16;
// Imports carried out in one parse, all depths together: far above what real
// scripts use, it stops a file that includes itself twice from being read
// 2^16 times.
inline constexpr int kMaxImports = 256;

FeTextTable parse_fetxt(std::span<const std::uint8_t> text, std::span<const std::string> overrides,
                        const ImportLoader& loader, CarDesignations designations = {});

// Reads "fe.txt" from the folder (names matched without regard to case,
// includes looked up the same way inside the folder) with the current
// override lines. A missing file counts as an empty text.
FeTextTable load_fe_txt(const std::filesystem::path& folder, CarDesignations designations = {});

// Stores the override lines for the rest of the process; only the first call
// stores.
void set_fetxt_overrides(std::vector<std::string> lines);
// The stored override lines (empty until set).
std::span<const std::string> fetxt_overrides();

// The key folded to lower case (full Unicode mapping) and looked up.
std::optional<std::string_view> fetxt_get(const FeTextTable& table, std::string_view key);
// An optional "+" then digits only, no overflow; else the default.
std::uint32_t fetxt_get_u32(const FeTextTable& table, std::string_view key, std::uint32_t fallback);

struct RaceOptions {
  std::uint8_t skill = 0;         // 0 to 2
  std::uint32_t num_laps = 1;     // at least 1
  std::uint8_t traffic_density = 0;  // 0 to 3
  bool cops = false;
  std::uint8_t race_type = 0;
  bool catchup_logic = false;
  friend bool operator==(const RaceOptions&, const RaceOptions&) = default;
};
RaceOptions read_race_options(const FeTextTable& table);

// The value of a value text: numbers (decimal, "0x" hex, comma-packed
// fields) and value keywords, with 32-bit wrap-around.
std::int32_t fetxt_keyword_mask(std::span<const std::uint8_t> text);
std::int32_t fetxt_keyword_mask(std::string_view text);
// A comma-separated list of value texts as the decimal values of its items.
std::string fetxt_keywords_to_numbers(std::string_view text);
// "-" before negative numbers, no leading zeros.
std::string i32_decimal_text(std::int32_t v);

// The keyword table's rows, for callers that list them.
enum class KeywordKind {
  Import,
  Number,
  ShortText,
  CarText,
  NumberList,
  CarList,
  Binding,
  Car,
  CarNumber,
};
struct Keyword {
  std::string name;  // upper case
  std::uint16_t code;
  bool stored;
  KeywordKind kind;
};
std::span<const Keyword> fetxt_keywords();

}  // namespace kvq_formats::fetxt
