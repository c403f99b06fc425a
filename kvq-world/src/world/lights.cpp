/*
 * Reads light zones from a track's ini file, and flare and light effects from its CRP articles.
 * Zones come from numbered sections below the header's count. For effects, walk_articles parses
 * the articles and hands their sub-entries and matrix to a callback; walk_effects then picks the
 * entries of one type and gives their bytes to the code that builds the record. Both walks draw on
 * the same budget, and once it refuses a charge for an entry the run ends with the records
 * gathered so far.
 */
#include "kvq_world/world/lights.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_game::world::lights {
namespace {

namespace crp = kvq_formats::crp;
namespace ini = kvq_formats::ini;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kFlareType = 2;
constexpr std::uint32_t kLightType = 3;
// The sizes end right after the last field read: a flare's last float is at 40, so 44 bytes, and a
// light's last word is at 48, so 52.
constexpr std::size_t kFlareSize = 44;
constexpr std::size_t kLightSize = 52;
// walk_articles leaves out an article whose material flags have this bit.
constexpr std::uint32_t kNoEffectsFlag = 0x8000;
constexpr std::string_view kSectionPrefix = "section";

// Used for an article without a transform. Matrices here are four rows of four, with the
// translation in elements 12 to 14.
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using kvq_formats::bytes::le_f32;

std::array<float, 3> vec3(Bytes d, std::size_t at) { return {le_f32(d, at), le_f32(d, at + 4), le_f32(d, at + 8)}; }

// Multiplies v as a row vector by m. A point also gets the translation row, a direction does not:
// with identity rows and m[12] = 5, the point (1, 2, 3) becomes (6, 2, 3) while the direction
// stays (1, 2, 3). Directions are not normalised afterwards, so a scale in m changes their length.
std::array<float, 3> through(const Matrix& m, const std::array<float, 3>& v, bool point) {
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
    if (point) out[c] += m[12 + c];
  }
  return out;
}

// A key that yields no integer counts as 0, and -1 becomes 0xFFFFFFFF.
std::uint32_t int_key(const ini::IniSection& s, std::string_view key) {
  // Keys are u32 fields: the low 32 bits of the value, as the title kept them.
  return static_cast<std::uint32_t>(ini::ini_get_int(s, key).value_or(0));
}

// The fallback serves a missing key as well as text that does not read as a float; white space
// around the value is stripped first.
float float_key(const ini::IniSection& s, std::string_view key, float fallback) {
  const auto v = ini::ini_get(s, key);
  if (!v) return fallback;
  return kvq_formats::text::read_float_word(kvq_formats::text::strip_white_space(*v)).value_or(fallback);
}

// n when the name is "section" and the decimal text of n (ASCII case ignored).
std::optional<std::uint32_t> zone_number(std::string_view name) {
  // The bare prefix must be refused here, because all_of below is true for an empty range.
  if (name.size() <= kSectionPrefix.size()) return std::nullopt;
  if (!kvq_formats::text::equals_ascii_nocase(name.substr(0, kSectionPrefix.size()), kSectionPrefix))
    return std::nullopt;
  const std::string_view digits = name.substr(kSectionPrefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // light_zone rebuilds the name from n, so "section07" would send it to "section7", which is a
  // different section.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;  // not how n is written
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 32 bits fails here instead of wrapping: 4294967296 gives no zone
  // number, not 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The article's "ef" entries of `type` with at least `min_size` data bytes,
// each taking `cost` plus its bytes from the budget; false once it is spent.
template <class Visit>
bool walk_effects(Bytes file, std::span<const crp::CrpEntry> sub_entries, std::uint32_t type,
                  std::size_t min_size, std::size_t cost, crp::CrpFileBudget& budget, Visit visit) {
  for (const crp::CrpEntry& e : sub_entries) {
    if (!e.is_part(crp::part_code("ef"))) continue;
    const auto data = crp::crp_entry_data(e, file);
    // This test must come before the reads below, since visitors read up to min_size without
    // checking again.
    if (!data || data->size() < min_size) continue;
    if (kvq_formats::bytes::le_u32(*data, 0) != type) continue;
    // The charge uses min_size and not the entry's real length, and is taken before visit, so
    // nothing is appended for an entry the budget refuses.
    if (!budget.take(cost + min_size, "CRP effect entries")) return false;
    // std::get throws when id holds another alternative, so this relies on the is_part test above.
    visit(*data, std::get<crp::CrpPartId>(e.id).part_id);
  }
  return true;
}

// Appends the article's flares; false once the budget is spent.
bool append_flares(std::vector<FlareEntry>& out, Bytes file, std::uint64_t article,
                   std::span<const crp::CrpEntry> sub_entries, const Matrix& m, crp::CrpFileBudget& budget) {
  return walk_effects(file, sub_entries, kFlareType, kFlareSize, sizeof(FlareEntry), budget,
                      [&](Bytes d, std::uint16_t number) {
                        FlareEntry f;
                        f.article = article;
                        f.position = through(m, vec3(d, 8), true);
                        // Turned by the article's matrix but not moved, unlike the position.
                        f.direction = through(m, vec3(d, 24), false);
                        f.values = {le_f32(d, 36), le_f32(d, 40)};
                        f.number = number;
                        f.name = kvq_formats::bytes::le_u32(d, 4);
                        out.push_back(f);
                      });
}

// Calls visit(article index, sub-entries, placement) for every article that
// parses and carries effects, until it returns false.
template <class Visit>
void walk_articles(const kvq_assets::track::TrackAssets& track, crp::CrpFileBudget& budget, Visit visit) {
  const Bytes file = track.crp_bytes;
  const auto articles = crp::crp_article_entries(track.crp, file);
  if (!articles) return;
  for (std::size_t a = 0; a < articles->size(); ++a) {
    const auto& entries = (*articles)[a].entries;
    const auto article = crp::parse_crp_article(track.crp, file, entries, 0, false, std::nullopt, &budget);
    // An article that fails to parse is skipped and the walk goes on. The index a still counts it,
    // so article numbers match positions in the CRP list.
    if (!article) continue;
    if (article->material && (article->material->flags & kNoEffectsFlag) != 0) continue;
    if (!visit(std::uint64_t{a}, std::span<const crp::CrpEntry>(entries),
               article->transform ? *article->transform : kIdentity)) {
      return;
    }
  }
}

}  // namespace

// A section that exists gives a zone even when its keys are missing: the integers are then 0,
// scale is 6 and aspect is 1.
std::optional<LightZone> light_zone(const ini::IniFile& file, std::uint32_t n) {
  const ini::IniSection* s = ini::ini_section(file, std::string(kSectionPrefix) + std::to_string(n));
  if (s == nullptr) return std::nullopt;
  LightZone z;
  z.open = {int_key(*s, "texture1.open"), int_key(*s, "texture2.open"), int_key(*s, "texture3.open")};
  z.covered = {int_key(*s, "texture1.covered"), int_key(*s, "texture2.covered"),
               int_key(*s, "texture3.covered")};
  z.first_slice = int_key(*s, "startslice");
  z.last_slice = int_key(*s, "endslice");
  z.scale = float_key(*s, "texturesize", 6.0f);
  z.aspect = float_key(*s, "aspect", 1.0f);
  return z;
}

std::vector<LightZone> light_zones(const ini::IniFile& file) {
  std::vector<LightZone> out;
  const ini::IniSection* header = ini::ini_section(file, "header");
  // A missing header, a missing count and a negative count all end in an empty list.
  const std::int64_t count = header ? ini::ini_get_int(*header, "count").value_or(0) : 0;
  if (count <= 0) return out;
  // Only the sections that exist can give a zone: visit those, not every n
  // below a count that may be huge.
  std::vector<std::uint32_t> numbers;
  for (const ini::IniSection& s : file.sections()) {
    const auto n = zone_number(s.name);
    // Numbers start at 0, so a count of 3 admits section0 to section2. The comparison is done in
    // 64 bits, which keeps a count above the 32-bit range from wrapping.
    if (n && std::int64_t{*n} < count) numbers.push_back(*n);
  }
  // Sorting puts the zones in number order whatever their order in the file, and unique needs it
  // to find repeats such as "section1" and "Section1".
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  out.reserve(numbers.size());
  for (std::uint32_t n : numbers) {
    // Gaps close up, so a position in the result is not the zone's number: without section1, the
    // zone of section2 follows that of section0.
    if (auto z = light_zone(file, n)) out.push_back(*z);
  }
  return out;
}

std::vector<FlareEntry> flare_entries(Bytes crp_bytes, std::uint64_t article,
                                      std::span<const crp::CrpEntry> sub_entries, const Matrix& matrix,
                                      crp::CrpFileBudget* budget) {
  // A caller that passes a budget shares it between calls; without one, this call gets its own,
  // sized from the file. The result of append_flares is not needed, as a spent budget just leaves
  // a shorter list.
  crp::CrpFileBudget own(crp_bytes.size());
  std::vector<FlareEntry> out;
  append_flares(out, crp_bytes, article, sub_entries, matrix, budget ? *budget : own);
  return out;
}

std::vector<FlareEntry> article_flares(const kvq_assets::track::TrackAssets& track,
                                       crp::CrpFileBudget* budget) {
  crp::CrpFileBudget own(track.crp_bytes.size());
  crp::CrpFileBudget& b = budget ? *budget : own;
  std::vector<FlareEntry> out;
  walk_articles(track, b, [&](std::uint64_t a, std::span<const crp::CrpEntry> entries, const Matrix& m) {
    // Returning false here also stops walk_articles, so later articles are not parsed once the
    // budget is spent.
    return append_flares(out, track.crp_bytes, a, entries, m, b);
  });
  return out;
}

std::vector<LightEntry> article_lights(const kvq_assets::track::TrackAssets& track,
                                       crp::CrpFileBudget* budget) {
  crp::CrpFileBudget own(track.crp_bytes.size());
  crp::CrpFileBudget& b = budget ? *budget : own;
  std::vector<LightEntry> out;
  walk_articles(track, b, [&](std::uint64_t a, std::span<const crp::CrpEntry> entries, const Matrix& m) {
    return walk_effects(track.crp_bytes, entries, kLightType, kLightSize, sizeof(LightEntry), b,
                        [&](Bytes d, std::uint16_t number) {
                          LightEntry l;
                          l.article = a;
                          // The untransformed position is kept beside the one taken through the
                          // article's matrix.
                          l.local_position = vec3(d, 8);
                          l.position = through(m, l.local_position, true);
                          l.values_24 = {le_f32(d, 24), le_f32(d, 28)};
                          l.values_32 = {le_f32(d, 32), le_f32(d, 36), le_f32(d, 40), le_f32(d, 44)};
                          l.word_48 = kvq_formats::bytes::le_u32(d, 48);
                          l.number = number;
                          out.push_back(l);
                        });
  });
  return out;
}

// Appends without clearing. place_scene_instances passes a prop group's index as section, which
// ties the flares to that group.
void add_placed_flares(std::vector<PlacedFlare>& list, std::uint64_t section,
                       std::span<const FlareEntry> flares) {
  for (const FlareEntry& f : flares) list.push_back({section, f});
}

}  // namespace kvq_game::world::lights
