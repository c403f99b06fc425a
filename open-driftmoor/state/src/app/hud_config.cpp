/*
 * Keeps the HUD configuration as the raw bytes of two files whose records run in parallel: section
 * i is record i of the first file together with record i of the second. A section is found by the
 * layout's name in the first record and the screen size in the second. Changed options wait in
 * pending until apply_pending_hud_options writes them into the matching section, adding one if
 * none matches. Saving to the profile's copies is a separate call, which has to come after that
 * for the pending values to reach the disk.
 */
#include "open_driftmoor/app/hud_config.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/save_folder.hpp"

namespace open_driftmoor::app::hud_config {
namespace {

constexpr std::size_t kTranslucencyByte = 23;
constexpr std::size_t kWidthAt = 40, kHeightAt = 44, kOptionsAt = 48;
constexpr std::uint8_t kOpaque = 0x80;

// Built byte by byte, lowest first, so the result depends on neither the host's byte order nor
// alignment. Four bytes must be there from at onwards.
std::int32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(b[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Layouts 0 to 2 give Config 1 to Config 3; a higher number gives Config 4.
std::string section_name(std::uint32_t layout) { return "Config " + std::to_string(layout <= 2 ? layout + 1 : 4); }

std::optional<std::vector<std::uint8_t>> read_nonempty(const std::filesystem::path& path) {
  auto bytes = kvq_formats::files::read_file(path, kMaxHudFileBytes);
  // An empty copy counts as absent, which sends load_hud_config to the game's file.
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::size_t section_count(const HudConfig& c) {
  // A section needs a whole record in both files: with 5 in one and 4 in the other there are 4,
  // and loose bytes at the end do not count.
  return std::min(c.file1.size() / kFile1Record, c.file2.size() / kFile2Record);
}

HudConfig hud_config_from_bytes(std::vector<std::uint8_t> file1, std::vector<std::uint8_t> file2, bool from_profile) {
  HudConfig c;
  c.file1 = std::move(file1);
  c.file2 = std::move(file2);
  c.from_profile = from_profile;
  return c;
}

std::optional<HudConfig> load_hud_config(const std::optional<std::pair<std::filesystem::path, std::string>>& profile,
                                         const std::filesystem::path& data_dir) {
  namespace sf = kvq_game::career::save_folder;
  std::optional<std::vector<std::uint8_t>> files[2];
  bool copy2 = false;
  for (int f = 0; f < 2; ++f) {
    // A profile name reaches a path only past the profile name check.
    if (profile && sf::profile_name_is_safe(profile->second)) {
      files[f] = read_nonempty(sf::hud_copy_path(profile->first, profile->second, f + 1));
      // from_profile follows the second file alone, as the two files fall back to the game's data
      // separately.
      if (f == 1) copy2 = files[f].has_value();
    }
    if (!files[f]) {
      auto game = kvq_formats::files::read_file(data_dir / (f == 0 ? "kvq5-1.hud" : "kvq5-2.hud"), kMaxHudFileBytes);
      if (!game) return std::nullopt;
      files[f] = std::move(*game);
    }
  }
  return hud_config_from_bytes(std::move(*files[0]), std::move(*files[1]), copy2);
}

std::expected<void, std::error_code> write_hud_config_file(const HudConfig& c, const std::filesystem::path& save_folder,
                                                           std::string_view profile_name) {
  namespace sf = kvq_game::career::save_folder;
  if (!sf::profile_name_is_safe(profile_name) || profile_name.empty())
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::error_code ec;
  std::filesystem::create_directories(save_folder, ec);
  // The error code is tested, since create_directories also returns false for a folder that
  // exists.
  if (ec) return std::unexpected(ec);
  const std::size_t n = section_count(c);
  // Only the paired records are written, so the two copies hold the same number of records.
  const std::span<const std::uint8_t> one(c.file1.data(), n * kFile1Record);
  const std::span<const std::uint8_t> two(c.file2.data(), n * kFile2Record);
  // A failure here returns before the second copy is touched.
  if (auto w = kvq_formats::files::write_file_replacing(sf::hud_copy_path(save_folder, profile_name, 1), one); !w) return w;
  return kvq_formats::files::write_file_replacing(sf::hud_copy_path(save_folder, profile_name, 2), two);
}

std::pair<bool, std::size_t> find_hud_config_section(const HudConfig& c, std::uint32_t layout, std::int32_t width,
                                                     std::int32_t height) {
  const std::string name = section_name(layout);
  const std::size_t n = section_count(c);
  for (std::size_t e = 0; e < n; ++e) {
    const auto* rec = c.file1.data() + e * kFile1Record;
    // The name ends at its first zero byte, or at the record's end if there is none.
    const std::size_t len = std::find(rec, rec + kFile1Record, 0) - rec;
    if (std::string_view(reinterpret_cast<const char*>(rec), len) != name) continue;
    const std::span<const std::uint8_t> two(c.file2.data() + e * kFile2Record, kFile2Record);
    if (get32(two, kWidthAt) == width && get32(two, kHeightAt) == height) return {true, e};
  }
  return {false, n};
}

std::size_t ensure_hud_config_section(HudConfig& c, std::uint32_t layout, std::int32_t width, std::int32_t height) {
  if (const auto [found, at] = find_hud_config_section(c, layout, width, height); found) return at;
  const std::size_t n = section_count(c);
  // Drops loose bytes and unpaired records first; otherwise the new records would not both start
  // at index n.
  c.file1.resize(n * kFile1Record);
  c.file2.resize(n * kFile2Record);
  std::vector<std::uint8_t> one(kFile1Record, 0), two(kFile2Record, 0);
  if (n > 0) {
    // The template: the layout's own section number, or the last there is.
    const std::size_t t = std::min<std::size_t>(layout, n - 1);
    std::copy_n(c.file1.begin() + static_cast<std::ptrdiff_t>(t * kFile1Record), kFile1Record, one.begin());
    std::copy_n(c.file2.begin() + static_cast<std::ptrdiff_t>(t * kFile2Record), kFile2Record, two.begin());
  }
  const std::string name = section_name(layout);
  // The name overwrites the template's, and the zero after it ends the comparison in
  // find_hud_config_section, whatever template bytes follow.
  std::memcpy(one.data(), name.data(), name.size());
  one[name.size()] = 0;
  put32(two, kWidthAt, width);
  put32(two, kHeightAt, height);
  c.file1.insert(c.file1.end(), one.begin(), one.end());
  c.file2.insert(c.file2.end(), two.begin(), two.end());
  return n;
}

std::optional<std::array<std::int32_t, kOptionSlots>> hud_option_values(std::span<const std::uint8_t> file2,
                                                                       std::size_t section) {
  // Dividing the size instead of multiplying section keeps a huge index from overflowing the test.
  if (section >= file2.size() / kFile2Record) return std::nullopt;
  std::array<std::int32_t, kOptionSlots> out{};
  for (std::size_t k = 0; k < kOptionSlots; ++k) out[k] = get32(file2, section * kFile2Record + kOptionsAt + 4 * k);
  return out;
}

std::optional<std::int32_t> shown_hud_option(const HudConfig& c, std::size_t slot, std::uint32_t layout,
                                             std::int32_t width, std::int32_t height) {
  if (slot >= kOptionSlots) return std::nullopt;
  // A waiting change wins over the stored value, even with no sections at all.
  if (c.pending[slot]) return c.pending[slot];
  const std::size_t n = section_count(c);
  if (n == 0) return std::nullopt;
  const auto [found, at] = find_hud_config_section(c, layout, width, height);
  // The fallback is the section that ensure_hud_config_section would copy, so the value shown is
  // the one a new section starts with.
  const auto values = hud_option_values(c.file2, found ? at : std::min<std::size_t>(layout, n - 1));
  return values ? std::optional((*values)[slot]) : std::nullopt;
}

std::uint8_t apply_pending_hud_options(HudConfig& c, std::uint32_t layout, std::int32_t width, std::int32_t height) {
  const std::size_t d = ensure_hud_config_section(c, layout, width, height);
  // Taken after the section is ensured, since adding one can move the bytes.
  const std::span<std::uint8_t> two(c.file2.data() + d * kFile2Record, kFile2Record);
  for (std::size_t k = 0; k < kOptionSlots; ++k)
    if (k != kUnappliedSlot && c.pending[k]) put32(two, kOptionsAt + 4 * k, *c.pending[k]);
  // Read after the pending values are in, so a change made now counts: option value 0 gives 0x80,
  // another value gives 0.
  const std::uint8_t flag = get32(two, kOptionsAt + 4 * kTranslucencySlot) == 0 ? kOpaque : 0;
  c.file1[d * kFile1Record + kTranslucencyByte] = flag;
  // This drops the pending value of kUnappliedSlot too, which the loop passed over.
  c.pending.fill(std::nullopt);
  return flag;
}

std::optional<HudEntry> hud_config_entry(const HudConfig& c, std::size_t section) {
  if (section >= section_count(c)) return std::nullopt;
  const std::span<const std::uint8_t> one(c.file1.data() + section * kFile1Record, kFile1Record);
  const std::span<const std::uint8_t> two(c.file2.data() + section * kFile2Record, kFile2Record);
  // (file, offset) of each value in the order the HUD reads them in pairs.
  static constexpr std::pair<int, std::size_t> kPlaces[kEntryValues] = {
      {1, 392}, {1, 396}, {1, 400}, {1, 404}, {1, 408}, {1, 412}, {2, 32},  {2, 36},  {1, 440},
      {1, 444}, {1, 448}, {1, 452}, {1, 424}, {1, 428}, {1, 456}, {1, 460}, {1, 464}, {1, 468},
      {1, 472}, {1, 476}, {2, 12},  {2, 16},  {1, 416}, {1, 420}, {1, 432}, {1, 436}};
  HudEntry out{};
  for (std::size_t i = 0; i < kEntryValues; ++i) out[i] = get32(kPlaces[i].first == 1 ? one : two, kPlaces[i].second);
  return out;
}

}  // namespace open_driftmoor::app::hud_config
