/*
 * Builds small career databases and track text for tests, with no game files needed. Each record
 * function takes a blank record and pokes the spec's fields in at fixed byte offsets.
 * catalogue_files joins the records into file images, which catalogues parses back through the
 * real readers and write_catalogue_folder puts on disk. The text helpers at the end stand apart
 * from that path.
 */
#include "kvq_testkit/career_model.hpp"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_testkit/career.hpp"

namespace kvq_testkit::career_model {
namespace {

namespace kf = kvq_formats::career;

// Turns a parse error into an exception, so a record written wrongly stops the test with the
// reader's message.
template <class T>
T must(kvq_formats::bytes::Result<T> r) {
  if (!r) throw std::runtime_error("career_model: a written record does not read: " + r.error().message());
  return std::move(*r);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one check covers opening and
  // writing.
  if (!out) throw std::runtime_error("career_model: cannot write " + path.string());
}

std::string floats(const std::vector<float>& row) {
  std::string out;
  // The separator goes before each value but the first: 0.5 and 2.5 give "0.5 2.5".
  for (const float v : row) out += fmt::format("{}{}", out.empty() ? "" : " ", v);
  return out;
}

}  // namespace

ByteBuilder part_record(const PartSpec& p) {
  auto b = prt_db_record();
  b.poke_u16(0, static_cast<std::uint16_t>(p.id));
  // Longer text is cut without notice. At 27 characters the label ends at byte 34, before the
  // category at 38, and the kind at byte 66, before the year at 70.
  poke_text(b, 8, p.label.substr(0, 27));
  b.poke_u16(38, static_cast<std::uint16_t>(p.category));
  poke_text(b, 40, p.kind.substr(0, 27));
  b.poke_u16(70, p.year);
  for (std::size_t z = 0; z < 10; ++z) b.poke_u8(72 + z, p.zones[z]);
  b.poke_u32(92, p.base_price).poke_f32(96, p.wear).poke_f32(0x164, p.initial_state);
  return b;
}

ByteBuilder car_record(const CarSpec& c) {
  auto b = car_db_record();
  b.poke_u16(0, c.id);
  poke_text(b, 2, c.name.substr(0, 49));
  b.poke_u16(500, c.not_for_sale ? 1 : 0).poke_u16(504, c.first_year).poke_u16(514, c.last_year);
  b.poke_u16(516, c.kind).poke_u32(520, c.price).poke_f32(528, c.one_year_percent);
  for (std::size_t i = 0; i < c.percents.size(); ++i) b.poke_f32(532 + 4 * i, c.percents[i]);
  b.poke_u32(760, static_cast<std::uint32_t>(c.primary_order)).poke_u32(764, static_cast<std::uint32_t>(c.secondary_order));
  // Count first, then two bytes per id. Up to 70 ids fit: the 71st would land on 956, where the
  // stock count goes.
  b.poke_u16(814, static_cast<std::uint16_t>(c.fitting.size()));
  for (std::size_t i = 0; i < c.fitting.size(); ++i) b.poke_u16(816 + 2 * i, c.fitting[i]);
  // Same layout with room for 20 ids; a 21st would land on the paint sets at 998.
  b.poke_u16(956, static_cast<std::uint16_t>(c.stock.size()));
  for (std::size_t i = 0; i < c.stock.size(); ++i) b.poke_u16(958 + 2 * i, c.stock[i]);
  b.poke_u16(998, c.paint_sets);
  return b;
}

ByteBuilder tournament_record(const TournamentSpec& t) {
  auto b = trn_db_record();
  b.poke_u16(0, static_cast<std::uint16_t>(t.id));
  // Three consecutive values per kind: kind 1, era 2 gives 526. The era has to stay below 3, as
  // kind 0, era 3 and kind 1, era 0 would both give 524.
  b.poke_u32(4, 521u + 3u * t.kind + t.era);
  b.poke_u16(228, t.status);
  return b;
}

ByteBuilder track_record(std::uint16_t id, std::string_view name, std::uint32_t text_id) {
  auto b = trk_db_record(id, name);
  b.poke_u32(4, text_id);
  return b;
}

ByteBuilder personality_record(std::uint16_t id, std::uint32_t text_id) {
  auto b = per_db_record();
  b.poke_u16(0, id).poke_u32(4, text_id);
  return b;
}

CatalogueFiles catalogue_files(const std::vector<PartSpec>& parts, const std::vector<CarSpec>& cars,
                               const std::vector<TournamentSpec>& tournaments) {
  std::vector<ByteBuilder> p, c, t;
  for (const auto& s : parts) p.push_back(part_record(s));
  for (const auto& s : cars) c.push_back(car_record(s));
  for (const auto& s : tournaments) t.push_back(tournament_record(s));
  CatalogueFiles f;
  f.prt = db_file(std::span<const ByteBuilder>(p));
  f.car = db_file(std::span<const ByteBuilder>(c));
  f.trn = db_file(std::span<const ByteBuilder>(t));
  // Tracks, personalities and factories take nothing from the caller; one record each keeps these
  // files from being empty.
  const auto track = track_record(1, "alps", 0);
  f.trk = db_file({&track});
  const auto driver = personality_record(1, 0);
  f.per = db_file({&driver});
  const auto mission = fac_db_record();
  f.fac = db_file({&mission});
  return f;
}

kvq_game::career::catalogues::GameCatalogues catalogues(const std::vector<PartSpec>& parts,
                                                        const std::vector<CarSpec>& cars,
                                                        const std::vector<TournamentSpec>& tournaments) {
  const CatalogueFiles f = catalogue_files(parts, cars, tournaments);
  kvq_game::career::catalogues::GameCatalogues c;
  c.parts = must(kf::parse_prt_db(f.prt));
  c.cars = must(kf::parse_car_db(f.car));
  c.tournaments = must(kf::parse_trn_db(f.trn));
  c.tracks = must(kf::parse_trk_db(f.trk));
  c.personalities = must(kf::parse_per_db(f.per));
  c.factories = must(kf::parse_fac_db(f.fac));
  // The raw images are kept beside the parsed tables, and both come from the same bytes, so they
  // agree.
  c.car_bytes = f.car;
  c.tournament_bytes = f.trn;
  c.factory_bytes = f.fac;
  c.part_bytes = f.prt;
  // Has to follow the parsing above, since it works on the filled catalogue.
  kvq_game::career::catalogues::index_parts(c);
  return c;
}

// An empty image is skipped, so a test can clear one member to leave that file out. A file already
// in the folder is not removed.
void write_catalogue_folder(const std::filesystem::path& root, const CatalogueFiles& files) {
  const auto dir = root / "FEData" / "Data";
  std::filesystem::create_directories(dir);
  const std::pair<const char*, const std::vector<std::uint8_t>*> all[] = {
      {"kvq5.car", &files.car}, {"kvq5.trn", &files.trn}, {"kvq5.fac", &files.fac},
      {"kvq5.prt", &files.prt}, {"kvq5.trk", &files.trk}, {"kvq5.per", &files.per}};
  for (const auto& [name, bytes] : all)
    if (!bytes->empty()) write_file(dir / name, *bytes);
}

// The extra text lands right after the tournaments object, so it must begin with a comma when not
// empty. Doubled braces are fmt's escape for single ones.
std::string career_json(std::string_view extra) {
  return fmt::format(R"({{"version": 2, "era": "Classic", "money": 5000, "garage": [], "tournaments": {{}}{}}})", extra);
}

// Writes the position, an identity 3 x 3 matrix, then one line per row; the blank line ends the
// element, so several can be joined.
std::string trigger_element(const std::array<float, 3>& position, const std::vector<std::vector<float>>& rows) {
  std::string out = fmt::format("TRIGGER_ELEMENT 1\n{} {} {}\n1 0 0 0 1 0 0 0 1\n", position[0], position[1], position[2]);
  for (const auto& row : rows) out += floats(row) + "\n";
  return out + "\n";
}

// Same head as a trigger element, but the body is one line with the word between two zeros.
std::string geom_element(const std::array<float, 3>& position, std::string_view word) {
  return fmt::format("GEOM_ELEMENT 1\n{} {} {}\n1 0 0 0 1 0 0 0 1\n0 {} 0\n\n", position[0], position[1], position[2], word);
}

}  // namespace kvq_testkit::career_model
