/*
 * Reads the opponents' database files from the game's data folder and turns each into a list of
 * records.
 */
#include "open_driftmoor/app/opponents/catalogues.hpp"

#include "kvq_formats/files.hpp"

namespace open_driftmoor::app::opponents {
namespace {

// List comes from the parser's return type without calling it. A file that cannot be read and one
// that does not parse both give an empty list, so callers cannot tell them apart. Parsed records
// must own their data, since the bytes are freed on return.
template <class Parse>
auto read_db(const kvq_assets::GameDataRoot& root, const char* name, Parse parse) {
  using List = typename decltype(parse(std::span<const std::uint8_t>{}))::value_type;
  const auto bytes = kvq_formats::files::read_file(kvq_assets::fe_data_dir(root) / "Data" / name);
  if (!bytes) return List{};
  auto parsed = parse(std::span<const std::uint8_t>(*bytes));
  if (!parsed) return List{};
  return std::move(*parsed);
}

}  // namespace

std::vector<kvq_formats::career::CarDbEntry> read_car_catalogue(const kvq_assets::GameDataRoot& root) {
  return read_db(root, "kvq5.car", kvq_formats::career::parse_car_db);
}

std::vector<kvq_formats::career::PartRecord> read_parts_catalogue(const kvq_assets::GameDataRoot& root) {
  return read_db(root, "kvq5.prt", kvq_formats::career::parse_prt_db);
}

std::vector<kvq_formats::career::PersonalityRecord> read_personalities(const kvq_assets::GameDataRoot& root) {
  return read_db(root, "kvq5.per", kvq_formats::career::parse_per_db);
}

}  // namespace open_driftmoor::app::opponents
