/*
 * Reads the car, parts, personality and track lists from the game's data folder. Each public
 * function names its file and parser and leaves the rest to read_list, which loads the bytes and
 * parses them. A missing folder or file, a failed read and a failed parse all end as an empty
 * list, so a caller cannot tell them apart.
 */
#include "open_driftmoor/app/opponents/catalogues.hpp"

#include <string_view>

#include "kvq_formats/files.hpp"

namespace open_driftmoor::app::opponents::catalogues {
namespace {

// The file's bytes; none when the folder, the file or the read is missing.
std::optional<std::vector<std::uint8_t>> catalogue_bytes(const kvq_assets::GameDataRoot& root,
                                                         std::string_view file) {
  // Folder and file are looked up in two steps, both ignoring case, so the names also match on a
  // case-sensitive file system.
  const auto data = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), "Data");
  if (!data) return std::nullopt;
  const auto path = kvq_formats::files::find_file_nocase(*data, file);
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The return type is whatever the parser's result holds, worked out without calling it: an
// optional vector of records gives a plain vector. The bytes are freed when this returns, so a
// parser's list must own its data and not point into the span.
template <typename Parse>
auto read_list(const kvq_assets::GameDataRoot& root, std::string_view file, Parse parse)
    -> std::remove_cvref_t<decltype(*parse(std::span<const std::uint8_t>{}))> {
  auto bytes = catalogue_bytes(root, file);
  if (!bytes) return {};
  auto list = parse(std::span<const std::uint8_t>(*bytes));
  if (!list) return {};
  return std::move(*list);
}

}  // namespace

std::vector<kvq_formats::career::CarDbEntry> read_car_catalogue(const kvq_assets::GameDataRoot& root) {
  return read_list(root, "kvq5.car", [](std::span<const std::uint8_t> b) { return kvq_formats::career::parse_car_db(b); });
}

std::vector<kvq_formats::career::PartRecord> read_parts_catalogue(const kvq_assets::GameDataRoot& root) {
  return read_list(root, "kvq5.prt", [](std::span<const std::uint8_t> b) { return kvq_formats::career::parse_prt_db(b); });
}

std::vector<kvq_formats::career::PersonalityRecord> read_personalities(const kvq_assets::GameDataRoot& root) {
  return read_list(root, "kvq5.per", [](std::span<const std::uint8_t> b) { return kvq_formats::career::parse_per_db(b); });
}

std::vector<kvq_formats::career::TrackRecord> read_track_records(const kvq_assets::GameDataRoot& root) {
  return read_list(root, "kvq5.trk", [](std::span<const std::uint8_t> b) { return kvq_formats::career::parse_trk_db(b); });
}

}  // namespace open_driftmoor::app::opponents::catalogues
