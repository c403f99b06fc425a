/*
 * Reads the career catalogue files from the game data folder, parses them into lists and answers
 * lookups on those lists. load_game_catalogues stops at the first file that cannot be read or
 * parsed, and ends with index_parts, which groups part positions by id. Part lookups try that
 * index and fall back to a scan when it does not match the list; the other lookups scan. Record
 * lookups return pointers into the vectors of GameCatalogues, so they hold only while those
 * vectors stay unchanged. The tournament lists are filtered by kind, era or status and then
 * sorted.
 */
#include "kvq_game/career/catalogues.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "kvq_formats/files.hpp"
#include "kvq_race/opponents.hpp"
#include "kvq_ui/layout/texts.hpp"

namespace kvq_game::career::catalogues {
namespace {

using errors::CareerError;
namespace kf = kvq_formats::career;

// Builds the value byte by byte, so the result does not depend on the host's byte order: 01 02 00
// 00 gives 513.
std::uint32_t le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The parsed list, or "<file>: <parser's text>".
template <class T>
std::expected<T, CareerError> parsed(kvq_formats::bytes::Result<T> r, std::string_view file) {
  if (!r) return std::unexpected(CareerError(CareerError::Format{std::string(file), std::move(r.error())}));
  return std::move(*r);
}

// Id 0 means "no text" and gives an empty string; an id the texts do not hold gives "Not Found".
std::string text_or(const GameCatalogues& c, std::uint32_t text_id) {
  if (text_id == 0) return {};
  const auto t = kvq_formats::fe_strings::fe_text_by_id(c.texts, text_id);
  return t ? std::string(*t) : std::string("Not Found");
}

}  // namespace

// The four bytes are the bit pattern of a float, so they are reinterpreted, not converted as a
// number.
float part_wear_value(const PartRecord& p) { return std::bit_cast<float>(le32(p.word_96.data())); }
std::uint16_t tournament_status(const TournamentRecord& t) {
  return static_cast<std::uint16_t>(t.word_228[0] | t.word_228[1] << 8);
}
std::uint16_t track_id(const TrackRecord& t) { return static_cast<std::uint16_t>(t.head[0] | t.head[1] << 8); }
std::uint32_t track_name_text_id(const TrackRecord& t) { return le32(t.head.data() + 4); }

float car_one_year_percent(const CarDbEntry& car) { return std::bit_cast<float>(le32(car.raw_524.data() + 4)); }
// Signed values: a negative order sorts before 0 in economy's garage_order.
std::pair<std::int32_t, std::int32_t> car_list_orders(const CarDbEntry& car) {
  return {std::bit_cast<std::int32_t>(le32(car.raw_752.data() + 8)),
          std::bit_cast<std::int32_t>(le32(car.raw_752.data() + 12))};
}

// Must run again whenever c.parts gains, loses or reorders records, since the index stores
// positions in that vector.
void index_parts(GameCatalogues& c) {
  // A counting sort by id: one pass to count, one to place.
  c.part_group_starts.assign(65537, 0);
  // Ids are signed, so adding 32768 maps -32768..32767 to slots 0..65535. Each count is stored one
  // slot late, so that the running sum below yields starts instead of ends.
  for (const PartRecord& p : c.parts) ++c.part_group_starts[static_cast<std::size_t>(part_id(p) + 32768) + 1];
  // Afterwards slot s owns positions starts[s] up to, but not including, starts[s + 1]. With two
  // parts in slot 0 and one in slot 1, the starts are 0, 2, 3.
  for (std::size_t i = 1; i < c.part_group_starts.size(); ++i) c.part_group_starts[i] += c.part_group_starts[i - 1];
  c.part_positions.assign(c.parts.size(), 0);
  // A separate copy serves as the write cursors, because part_group_starts itself must keep the
  // group starts. The last entry is only the total and needs no cursor.
  std::vector<std::uint32_t> next(c.part_group_starts.begin(), c.part_group_starts.end() - 1);
  // Walking in catalogue order keeps repeated ids in that order, so the front of a group is the
  // record a plain scan would find first.
  for (std::size_t i = 0; i < c.parts.size(); ++i)
    c.part_positions[next[static_cast<std::size_t>(part_id(c.parts[i]) + 32768)]++] = static_cast<std::uint32_t>(i);
}

// nullopt means the index cannot be used; an empty span means it lists no part under this id. The
// span views c.part_positions and ends with it.
std::optional<std::span<const std::uint32_t>> indexed_parts_of(const GameCatalogues& c, std::int16_t id) {
  // Catches an index that was never built, or a part list whose length changed since.
  if (c.part_group_starts.size() != 65537 || c.part_positions.size() != c.parts.size()) return std::nullopt;
  const std::size_t slot = static_cast<std::size_t>(id + 32768);
  const std::span<const std::uint32_t> group(c.part_positions.data() + c.part_group_starts[slot],
                                             c.part_group_starts[slot + 1] - c.part_group_starts[slot]);
  // A part changed in place after the index: the caller scans.
  for (const std::uint32_t at : group)
    if (at >= c.parts.size() || part_id(c.parts[at]) != id) return std::nullopt;
  return group;
}

// Takes the first record with this id in catalogue order, or null. An id that is not in the
// catalogue costs a full scan.
const PartRecord* find_part(const GameCatalogues& c, std::int16_t id) {
  if (const auto group = indexed_parts_of(c, id)) {
    // An empty group can still hide a part whose id was changed in place.
    if (!group->empty()) return &c.parts[group->front()];
  }
  for (const PartRecord& p : c.parts)
    if (part_id(p) == id) return &p;
  return nullptr;
}

const CarDbEntry* find_car(const GameCatalogues& c, std::uint16_t id) {
  for (const CarDbEntry& e : c.cars)
    if (e.car_id == id) return &e;
  return nullptr;
}

std::filesystem::path catalogue_dir(const kvq_assets::GameDataRoot& root) {
  return kvq_assets::fe_data_dir(root) / "Data";
}

// The name is matched without regard to case. If nothing matches, the path is still built from the
// plain name, so that the error can show where the file was expected.
std::expected<std::vector<std::uint8_t>, CareerError> read_catalogue_file(const std::filesystem::path& folder,
                                                                           std::string_view name) {
  const auto found = kvq_formats::files::find_file_nocase(folder, name);
  const std::filesystem::path path = found ? *found : folder / name;
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) {
    // Without a match the reason is fixed as "no such file"; otherwise it is the read's own error.
    const std::error_code ec = found ? bytes.error() : std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(CareerError(CareerError::CannotRead{path.string(), ec.message()}));
  }
  return std::move(*bytes);
}

// Expands to several statements and returns from the enclosing function on error, so it cannot be
// the body of an unbraced if. It declares both var and var_r, so a name can be used once per
// scope.
#define KVQ_CAT_TRY(var, expr)                                       \
  auto var##_r = (expr);                                             \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// The order of the steps decides which error is reported: an unreadable kvq5.fac comes before a
// malformed kvq5.trk.
std::expected<GameCatalogues, CareerError> load_game_catalogues(const kvq_assets::GameDataRoot& root) {
  const auto dir = catalogue_dir(root);
  GameCatalogues c;
  c.texts = kvq_game::layout::texts::load_fe_text_resources(root);
  KVQ_CAT_TRY(car, read_catalogue_file(dir, "kvq5.car"));
  KVQ_CAT_TRY(trn, read_catalogue_file(dir, "kvq5.trn"));
  KVQ_CAT_TRY(fac, read_catalogue_file(dir, "kvq5.fac"));
  KVQ_CAT_TRY(prt, read_catalogue_file(dir, "kvq5.prt"));
  KVQ_CAT_TRY(trk, read_catalogue_file(dir, "kvq5.trk"));
  KVQ_CAT_TRY(tracks, parsed(kf::parse_trk_db(trk), "kvq5.trk"));
  KVQ_CAT_TRY(tournaments, parsed(kf::parse_trn_db(trn), "kvq5.trn"));
  KVQ_CAT_TRY(parts, parsed(kf::parse_prt_db(prt), "kvq5.prt"));
  KVQ_CAT_TRY(per, read_catalogue_file(dir, "kvq5.per"));
  KVQ_CAT_TRY(personalities, parsed(kf::parse_per_db(per), "kvq5.per"));
  KVQ_CAT_TRY(factories, parsed(kf::parse_fac_db(fac), "kvq5.fac"));
  KVQ_CAT_TRY(cars, parsed(kf::parse_car_db(car), "kvq5.car"));
  c.tracks = std::move(tracks);
  c.tournaments = std::move(tournaments);
  c.parts = std::move(parts);
  c.personalities = std::move(personalities);
  c.factories = std::move(factories);
  c.cars = std::move(cars);
  c.package_count = kvq_game::opponents::read_package_count(kvq_assets::car_model_dir(root));
  // The raw bytes are moved only now, because the parsers above still read from these buffers.
  c.car_bytes = std::move(car);
  c.tournament_bytes = std::move(trn);
  c.factory_bytes = std::move(fac);
  c.part_bytes = std::move(prt);
  // Needs c.parts in its final place. The index holds positions, not pointers, so it survives the
  // move of c to the caller.
  index_parts(c);
  return c;
}

// Reports no errors: a file that cannot be read or parsed leaves its list empty, and the other one
// is still loaded.
TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) {
  const auto dir = catalogue_dir(root);
  TrackCatalogue t;
  if (auto trk = read_catalogue_file(dir, "kvq5.trk"))
    if (auto tracks = kf::parse_trk_db(*trk)) t.tracks = std::move(*tracks);
  if (auto trn = read_catalogue_file(dir, "kvq5.trn"))
    if (auto tournaments = kf::parse_trn_db(*trn)) t.tournaments = std::move(*tournaments);
  return t;
}

// The "track 12" form is only for an unknown id; a known track without a name text gives an empty
// string.
std::string catalogue_entry_text(const GameCatalogues& c, std::uint16_t id) {
  if (const TrackRecord* t = find_track(c, id)) return text_or(c, track_name_text_id(*t));
  return fmt::format("track {}", id);
}

std::string driver_name_text(const GameCatalogues& c, std::uint16_t id) {
  if (const PersonalityRecord* p = find_personality(c, id))
    return text_or(c, kvq_game::opponents::personality_name_text_id(*p));
  return fmt::format("Driver {}", id);
}

const TrackRecord* find_track(const GameCatalogues& c, std::uint16_t id) {
  for (const TrackRecord& t : c.tracks)
    if (track_id(t) == id) return &t;
  return nullptr;
}

const PersonalityRecord* find_personality(const GameCatalogues& c, std::uint16_t id) {
  for (const PersonalityRecord& p : c.personalities)
    if (p.word_0 == id) return &p;
  return nullptr;
}

// Key -1 skips the search. Without a match the first tournament of the catalogue is returned, so
// null means only that the catalogue is empty.
const TournamentRecord* tournament_for_key(const GameCatalogues& c, std::int8_t key) {
  if (c.tournaments.empty()) return nullptr;
  if (key != -1) {
    for (const TournamentRecord& t : c.tournaments)
      if (tournament_kind(t) == 0 && static_cast<int>(tournament_era(t)) == key && tournament_status(t) == 2) return &t;
  }
  return &c.tournaments.front();
}

namespace {

// A stable sort that needs no buffer (std::stable_sort takes one).
template <typename Less>
void insertion_sort(std::vector<const TournamentRecord*>& v, Less less) {
  // Everything before i is already sorted; x is held out while larger entries move one place
  // right.
  for (std::size_t i = 1; i < v.size(); ++i) {
    const TournamentRecord* x = v[i];
    std::size_t j = i;
    // less is strict, so x stops behind an equal entry and equal entries keep their order.
    for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

}  // namespace

// Replaces the content of out, so a caller can reuse one vector and its storage.
void era_tournaments(const GameCatalogues& c, std::uint8_t era, std::vector<const TournamentRecord*>& out) {
  out.clear();
  for (const TournamentRecord& t : c.tournaments)
    if (tournament_kind(t) == 0 && tournament_era(t) == era) out.push_back(&t);
  insertion_sort(out, [](const TournamentRecord* a, const TournamentRecord* b) {
    const bool fa = tournament_status(*a) == 2;
    const bool fb = tournament_status(*b) == 2;
    // Exactly one of the two has status 2 here, and it goes last. Ids 7 (status 2), 9 and 3 come
    // out as 3, 9, 7.
    if (fa != fb) return fb;
    return tournament_id(*a) < tournament_id(*b);
  });
}

std::vector<const TournamentRecord*> era_tournaments(const GameCatalogues& c, std::uint8_t era) {
  std::vector<const TournamentRecord*> out;
  era_tournaments(c, era, out);
  return out;
}

// Takes kind 1 without status 2, ordered by era and then by id.
void ordered_tournaments(const GameCatalogues& c, std::vector<const TournamentRecord*>& out) {
  out.clear();
  for (const TournamentRecord& t : c.tournaments)
    if (tournament_kind(t) == 1 && tournament_status(t) != 2) out.push_back(&t);
  insertion_sort(out, [](const TournamentRecord* a, const TournamentRecord* b) {
    if (tournament_era(*a) != tournament_era(*b)) return tournament_era(*a) < tournament_era(*b);
    return tournament_id(*a) < tournament_id(*b);
  });
}

std::vector<const TournamentRecord*> ordered_tournaments(const GameCatalogues& c) {
  std::vector<const TournamentRecord*> out;
  ordered_tournaments(c, out);
  return out;
}

std::vector<const TournamentRecord*> ordered_tournaments_in_era(const GameCatalogues& c, std::uint8_t era) {
  auto out = ordered_tournaments(c);
  // Removal keeps the order, so the remaining entries are sorted by id.
  std::erase_if(out, [era](const TournamentRecord* t) { return tournament_era(*t) != era; });
  return out;
}

MissionGoalFields mission_goal_fields(const FactoryRecord& f) {
  // Word k is little-endian at bytes 2k and 2k + 1, so w(3) reads bytes 6 and 7.
  const auto w = [&](std::size_t k) {
    return static_cast<std::uint16_t>(f.raw_88[2 * k] | f.raw_88[2 * k + 1] << 8);
  };
  // Filled by position: the order of the fields in MissionGoalFields decides which word each one
  // gets.
  return {w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7)};
}

}  // namespace kvq_game::career::catalogues
