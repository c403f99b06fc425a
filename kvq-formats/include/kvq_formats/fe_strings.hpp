#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The front end's texts by number: `.loc` string files and the spreadsheet
// export FEStrings.csv, both Windows-1252.
namespace kvq_formats::fe_strings {

// A `.loc` file held in memory; `table` is the string table (language) that
// lookups use.
struct LocFile {
  std::vector<std::uint8_t> bytes;
  std::uint16_t table = 0;
};

struct FeStringTables {
  std::unordered_map<std::uint32_t, std::string> all_texts;
  std::unordered_map<std::uint32_t, std::string> fe_texts;
  std::unordered_map<std::uint32_t, std::string> hud_texts;
  // True when hud_texts came from a hud.loc: a HUD lookup then never falls
  // back to the front-end texts.
  bool hud_from_loc = false;
};

// Checks the header; `table` becomes the header's default table.
Result<LocFile> parse_loc_header(std::vector<std::uint8_t> bytes);

// The tables of the front-end file and, when given, the HUD file. Whatever a
// damaged file lacks only leaves texts out.
FeStringTables build_fe_string_tables(const LocFile& fe, const LocFile* hud = nullptr);

// The tables of FEStrings.csv with the texts of language `language`
// (column language + 1). Rows it cannot use drop out.
FeStringTables parse_fe_strings_csv(std::span<const std::uint8_t> bytes, std::uint32_t language);

std::optional<std::string_view> fe_text_by_id(const FeStringTables& t, std::uint32_t id);
std::optional<std::string_view> hud_text_by_id(const FeStringTables& t, std::uint32_t id);
// Empty for id 0, "Not Found" for an id without a text.
std::string fe_text_owned(const FeStringTables& t, std::uint32_t id);

// Every text of string table `table` in order (table 0 when the index is not
// below the file's table count).
Result<std::vector<std::string>> loc_table_strings(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t table);

}  // namespace kvq_formats::fe_strings
