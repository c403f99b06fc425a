#pragma once

// The word order of the .sim and kvq5.prt records. No format description
// gives it, so it is data: field-maps.ini in the data root, else in the user
// folder, sections `sim` and `prt`, lines `field = word:u32` or `word:f32`.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/parts_db.hpp"
#include "kvq_physics/car_specs.hpp"

namespace open_driftmoor::main::player_car::field_maps {

using kvq_physics::specs::SimFieldMap;
using kvq_physics::specs::SimWord;
using kvq_physics::specs::SimWordKind;

// The physics part entry's fields after its id and name, arrays element by element.
inline constexpr std::size_t kPartFieldCount = 49;
extern const std::array<std::string_view, kPartFieldCount> kPartFieldNames;
// Words of a part record: the 32-bit value at byte 4 x index.
inline constexpr std::size_t kPartWordCount = 90;

struct PartFieldMap {
  std::array<std::optional<SimWord>, kPartFieldCount> fields{};
};

inline constexpr std::string_view kFieldMapsFile = "field-maps.ini";

struct FieldMaps {
  SimFieldMap sim;
  PartFieldMap prt;
  std::optional<std::filesystem::path> file;  // none: no file was found
};

// Lines naming an unknown field or a bad word are skipped with a WARN each.
FieldMaps parse_field_maps(std::string_view text);
// The first folder holding the file; none found gives empty maps.
FieldMaps load_field_maps(std::span<const std::filesystem::path> folders);
// Read once per process from the data root, else the user folder.
const FieldMaps& field_maps(const std::filesystem::path& data_root);

// The physics entry of one part record (the 360 bytes), its id and name from
// the parsed record; none when a field is unmapped.
std::optional<kvq_physics::specs::PhysicsPartEntry> part_entry_from_record(
    std::span<const std::uint8_t> record, const kvq_formats::career::PartRecord& parsed,
    const PartFieldMap& map);

// The physics entries of a whole kvq5.prt, in file order; parts that cannot be
// mapped are skipped with one WARN for the file.
std::vector<kvq_physics::specs::PhysicsPartEntry> part_catalogue(
    std::span<const std::uint8_t> prt_bytes, const PartFieldMap& map);

}  // namespace open_driftmoor::main::player_car::field_maps
