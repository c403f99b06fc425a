/*
 * Turns a whole sav file into a SavFile and back. The file is a run of sections, each a terminated
 * name followed by a body in a layout of its own; parse_sav reads the name and read_body picks the
 * layout, both moving one shared SavReading. serialize_sav writes the sections that a SavFile
 * holds in one fixed order, so a layout change in read_body needs the same change there. The last
 * two functions convert a stored Knockout block to and from separate fields.
 */
#include "kvq_formats/sav/file.hpp"

#include <algorithm>
#include <string_view>

#include "kvq_base/try.hpp"
#include "sav/write.hpp"

namespace kvq_formats::sav {
namespace {

using detail::put_block;
using detail::put_count;
using detail::put_text;
using detail::put_u16;
using detail::put_u32;

// Serves only the error text, so a section added to read_body has to be added here by hand.
constexpr std::string_view kExpectedNames =
    "one of [\"Missions\", \"PartsMarket\", \"Tournament\", \"PlayerInfo\", \"TrackRecords\", "
    "\"UsedCarMarket\", \"Personalities\", \"Knockout\", \"CDPlayer\"] or \"accessor\"";

// The array's type fixes how many values are read, as the file stores no count for them.
template <std::size_t N>
Result<void> read_u32s(SavReading& r, std::array<std::uint32_t, N>& out) {
  for (auto& v : out) {
    KVQ_TRY(v, r.u32());
  }
  return {};
}

// A 32-bit length and that many bytes. The reader supplies the range before the vector is built,
// so the length alone does not size an allocation.
Result<std::vector<std::uint8_t>> read_run(SavReading& r) {
  KVQ_TRY(const std::uint32_t n, r.u32());
  KVQ_TRY(const auto run, r.bytes(n));
  return std::vector<std::uint8_t>(run.begin(), run.end());
}

// The count is a parameter because UsedCarMarket stores another value between it and the cars.
// Nothing is reserved from it, so an excessive count ends at the first record that cannot be read.
Result<std::vector<SavCarRecord>> read_cars(SavReading& r, std::uint32_t count) {
  std::vector<SavCarRecord> cars;
  for (std::uint32_t i = 0; i < count; ++i) {
    KVQ_TRY(SavCarRecord car, read_sav_blob_record(r));
    cars.push_back(std::move(car));
  }
  return cars;
}

// Cars and texts vary in length, so the members can be found only by reading in this order. The
// three single bytes are followed directly by 32-bit values, without padding.
Result<SavPlayerInfo> read_player_info(SavReading& r) {
  SavPlayerInfo p;
  KVQ_TRY(const std::uint32_t count, r.u32());
  KVQ_TRY(p.cars, read_cars(r, count));
  KVQ_TRY(p.value_a, r.u32());
  KVQ_TRY(p.value_b, r.u32());
  KVQ_TRY(p.text_a, r.text());
  KVQ_TRY(p.text_b, r.text());
  KVQ_TRY(p.byte_a, r.u8());
  KVQ_TRY(p.byte_b, r.u8());
  KVQ_TRY(p.byte_c, r.u8());
  KVQ_TRY_VOID(read_u32s(r, p.values));
  return p;
}

// Reads the body of section `name` into `file`; false when no section has
// that name.
Result<bool> read_body(SavReading& r, std::string_view name, SavFile& file) {
  // Names must match exactly, so "Accessor" with a capital is unknown. A section that occurs twice
  // replaces what the first one stored.
  if (name == "Missions") {
    KVQ_TRY(file.missions, read_run(r));
  } else if (name == "PartsMarket") {
    KVQ_TRY(const std::uint32_t count, r.u32());
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::uint32_t i = 0; i < count; ++i) {
      KVQ_TRY(const auto block, r.bytes(kSavMarketBlockSize));
      blocks.emplace_back(block.begin(), block.end());
    }
    file.parts_market = std::move(blocks);
  } else if (name == "Tournament") {
    SavTournament t;
    KVQ_TRY_VOID(read_u32s(r, t.values));
    KVQ_TRY(t.data, read_run(r));
    file.tournament = std::move(t);
  } else if (name == "PlayerInfo") {
    KVQ_TRY(file.player_info, read_player_info(r));
  } else if (name == "TrackRecords") {
    file.track_records = true;
  } else if (name == "UsedCarMarket") {
    SavUsedCarMarket m;
    KVQ_TRY(const std::uint32_t count, r.u32());
    KVQ_TRY(m.value, r.u32());
    KVQ_TRY(m.cars, read_cars(r, count));
    file.used_car_market = std::move(m);
  } else if (name == "Personalities") {
    KVQ_TRY(const std::uint32_t count, r.u32());
    std::vector<std::uint16_t> values;
    for (std::uint32_t i = 0; i < count; ++i) {
      KVQ_TRY(const std::uint16_t v, r.u16());
      values.push_back(v);
    }
    file.personalities = std::move(values);
  } else if (name == "Knockout") {
    KVQ_TRY(const auto block, r.bytes(kSavKnockoutSize));
    file.knockout = std::vector<std::uint8_t>(block.begin(), block.end());
  } else if (name == "CDPlayer") {
    KVQ_TRY(const std::uint32_t count, r.u32());
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < count; ++i) {
      KVQ_TRY(const std::uint32_t v, r.u32());
      values.push_back(v);
    }
    file.cd_player = std::move(values);
  } else if (name == "accessor") {
    // This length counts bytes, not rows. It confines the row parser to the section; without it
    // the next section's name would be read as an accessor name.
    KVQ_TRY(const std::uint32_t n, r.u32());
    KVQ_TRY(const auto rows_bytes, r.bytes(n));
    KVQ_TRY(file.accessors, parse_sav_accessors(rows_bytes));
  } else {
    return false;
  }
  return true;
}

void section(std::vector<std::uint8_t>& out, std::string_view name) {
  put_text(out, name);
}

void put_cars(std::vector<std::uint8_t>& out, const std::vector<SavCarRecord>& cars) {
  for (const auto& car : cars) write_sav_blob_record(car, out);
}

}  // namespace

Result<SavFile> parse_sav(std::span<const std::uint8_t> data) {
  SavReading r(data);
  SavFile file;
  while (!r.at_end()) {
    KVQ_TRY(std::string name, r.text());
    file.sections.push_back(name);
    const std::uint64_t body = r.pos();
    KVQ_TRY(const bool known, read_body(r, name, file));
    if (!known) {
      // Bodies carry no common length field, so an unknown section cannot be skipped and ends the
      // parse.
      return fail(FormatError::unexpected_value("sav", body, std::string(kExpectedNames), std::move(name)));
    }
  }
  return file;
}

// An unset section is left out, while a list that is set but empty is written with a count of 0.
// file.sections is not consulted, so a parsed file can come back with its sections in another
// order.
std::vector<std::uint8_t> serialize_sav(const SavFile& file, std::size_t* accessor_rows_left_out) {
  std::vector<std::uint8_t> out;
  if (file.missions) {
    section(out, "Missions");
    put_count(out, file.missions->size());
    out.insert(out.end(), file.missions->begin(), file.missions->end());
  }
  if (file.parts_market) {
    section(out, "PartsMarket");
    put_count(out, file.parts_market->size());
    for (const auto& block : *file.parts_market) put_block(out, block, kSavMarketBlockSize);
  }
  if (file.tournament) {
    section(out, "Tournament");
    for (auto v : file.tournament->values) put_u32(out, v);
    put_count(out, file.tournament->data.size());
    out.insert(out.end(), file.tournament->data.begin(), file.tournament->data.end());
  }
  if (file.player_info) {
    const SavPlayerInfo& p = *file.player_info;
    section(out, "PlayerInfo");
    put_count(out, p.cars.size());
    put_cars(out, p.cars);
    put_u32(out, p.value_a);
    put_u32(out, p.value_b);
    put_text(out, p.text_a);
    put_text(out, p.text_b);
    out.push_back(p.byte_a);
    out.push_back(p.byte_b);
    out.push_back(p.byte_c);
    for (auto v : p.values) put_u32(out, v);
  }
  if (file.track_records) section(out, "TrackRecords");
  if (file.used_car_market) {
    section(out, "UsedCarMarket");
    put_count(out, file.used_car_market->cars.size());
    put_u32(out, file.used_car_market->value);
    put_cars(out, file.used_car_market->cars);
  }
  if (file.personalities) {
    section(out, "Personalities");
    put_count(out, file.personalities->size());
    for (auto v : *file.personalities) put_u16(out, v);
  }
  if (file.knockout) {
    section(out, "Knockout");
    put_block(out, *file.knockout, kSavKnockoutSize);
  }
  if (file.cd_player) {
    section(out, "CDPlayer");
    put_count(out, file.cd_player->size());
    for (auto v : *file.cd_player) put_u32(out, v);
  }
  std::size_t left_out = 0;
  if (file.accessors) {
    // The rows go to a buffer of their own first, because their length in bytes has to be written
    // ahead of them.
    auto block = serialize_sav_accessors(*file.accessors);
    left_out = block.rows_left_out;
    section(out, "accessor");
    put_count(out, block.bytes.size());
    out.insert(out.end(), block.bytes.begin(), block.bytes.end());
  }
  // The pointer may be null; without an accessor section the count reported is 0.
  if (accessor_rows_left_out) *accessor_rows_left_out = left_out;
  return out;
}

// Accepts a block of any length: a field is filled only if all its bytes are present and otherwise
// keeps its default.
SavKnockoutRecord decode_knockout_block(std::span<const std::uint8_t> stored) {
  SavKnockoutRecord k;
  const std::size_t len = stored.size();
  k.flag = len > 0 && stored[0] != 0;
  if (len >= 8) k.value_a = bytes::le_u32(stored, 4);
  if (len >= 12) k.value_b = bytes::le_u32(stored, 8);
  for (std::size_t i = 0; i < k.entries.size(); ++i) {
    if (len >= 13 + i) k.entries[i] = stored[12 + i];
  }
  for (std::size_t i = 0; i < k.values.size(); ++i) {
    // Value i takes bytes 28 + 4i to 31 + 4i, so value 1 needs 36 stored bytes. The cast keeps the
    // bit pattern: FF FF FF FF becomes -1.
    if (len >= 32 + 4 * i) k.values[i] = static_cast<std::int32_t>(bytes::le_u32(stored, 28 + 4 * i));
  }
  return k;
}

// Restores the fields but not always the same bytes: a flag byte of 5 comes back as 1, and the
// three bytes after it as 0.
std::array<std::uint8_t, kSavKnockoutSize> encode_sav_record132(const SavKnockoutRecord& k) {
  std::vector<std::uint8_t> out;
  out.reserve(kSavKnockoutSize);
  out.push_back(k.flag ? 1 : 0);
  out.insert(out.end(), 3, std::uint8_t{0});
  put_u32(out, k.value_a);
  put_u32(out, k.value_b);
  out.insert(out.end(), k.entries.begin(), k.entries.end());
  for (auto v : k.values) put_u32(out, static_cast<std::uint32_t>(v));
  std::array<std::uint8_t, kSavKnockoutSize> block{};
  // std::copy does not check its target, so the fields together must not exceed kSavKnockoutSize.
  // If they take less, the tail stays zero.
  std::copy(out.begin(), out.end(), block.begin());
  return block;
}

}  // namespace kvq_formats::sav
