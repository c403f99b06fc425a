/*
 * Checks the HUD settings kept in two binary files whose records run in parallel: section e is
 * record e of both. A section is looked up by layout and resolution, and added from a template
 * when there is none. Changed options wait in a pending array, are shown from there at once and
 * reach the bytes only when applied. Loading chooses between a profile's own copies and the game's
 * files, and saving writes whole sections.
 */
#include "open_driftmoor/app/hud_config.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "kvq_formats/files.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace hud_config_test {
namespace {

namespace hc = open_driftmoor::app::hud_config;

// Writes the value low byte first, whatever the machine's own order: 640 is 0x280 and becomes 80
// 02 00 00. The four bytes must already exist, as nothing grows the vector.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t u = 0;
  // The cast comes before the shift so that a high top byte is not shifted into the sign bit of an
  // int.
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// Sections "Config 1" .. "Config n" at 640 x 480; option slot k of section
// e holds 100 e + k, the element values 1000 e + their offset.
hc::HudConfig config(std::size_t n, std::size_t extra1 = 0, std::size_t extra2 = 0) {
  // The extra bytes stand after the last whole section and imitate a file with an incomplete end.
  std::vector<std::uint8_t> one(n * hc::kFile1Record + extra1, 0), two(n * hc::kFile2Record + extra2, 0);
  for (std::size_t e = 0; e < n; ++e) {
    const std::string name = "Config " + std::to_string(e + 1);
    // The name is copied without its terminator; the zero-filled buffer supplies it.
    std::memcpy(one.data() + e * hc::kFile1Record, name.data(), name.size());
    for (std::size_t at = 392; at < 480; at += 4) put32(one, e * hc::kFile1Record + at, static_cast<std::int32_t>(1000 * e + at));
    for (const std::size_t at : {12u, 16u, 32u, 36u}) put32(two, e * hc::kFile2Record + at, static_cast<std::int32_t>(1000 * e + at));
    put32(two, e * hc::kFile2Record + 40, 640);
    put32(two, e * hc::kFile2Record + 44, 480);
    // With k counted from 0 the value is 100 e + k + 1, so slot 0 of section 1 holds 101, and no
    // slot holds the 0 of an unfilled record.
    for (std::size_t k = 0; k < hc::kOptionSlots; ++k)
      put32(two, e * hc::kFile2Record + 48 + 4 * k, static_cast<std::int32_t>(100 * e + k + 1));
  }
  return hc::hud_config_from_bytes(std::move(one), std::move(two), false);
}

TEST(HudConfig, FindingAndEnsuringSections) {
  auto c = config(2, 40, 0);  // 1,000 + 312 bytes hold two sections
  c.file2.resize(312);
  // Bytes that do not fill a section are not counted.
  ASSERT_EQ(hc::section_count(c), 2u);
  EXPECT_EQ(hc::find_hud_config_section(c, 1, 640, 480), (std::pair<bool, std::size_t>{true, 1}));
  // On a miss the second value is the section count, 2, which is also the index that the added
  // section gets next.
  EXPECT_EQ(hc::find_hud_config_section(c, 1, 800, 600), (std::pair<bool, std::size_t>{false, 2}));
  // A new resolution: a section copied from the template, the files first cut to whole sections.
  EXPECT_EQ(hc::ensure_hud_config_section(c, 1, 800, 600), 2u);
  // The 40 spare bytes are gone. Had they stayed, the new record would start 40 bytes too late and
  // be read from the wrong place.
  EXPECT_EQ(c.file1.size(), 3 * hc::kFile1Record);
  EXPECT_EQ(c.file2.size(), 3 * hc::kFile2Record);
  EXPECT_EQ(hc::find_hud_config_section(c, 1, 800, 600), (std::pair<bool, std::size_t>{true, 2}));
  EXPECT_EQ((*hc::hud_option_values(c.file2, 2))[0], 101) << "section 1's options";
  EXPECT_EQ(hc::ensure_hud_config_section(c, 1, 800, 600), 2u) << "found again, nothing added";
  // Layout 5 names "Config 4" but copies section min(5, n - 1).
  EXPECT_EQ(hc::ensure_hud_config_section(c, 5, 640, 480), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.file1.data() + 3 * hc::kFile1Record)), "Config 4");
  EXPECT_EQ((*hc::hud_option_values(c.file2, 3))[0], 101) << "the template is section 2, itself made from section 1";
  // Four sections exist by now, so index 4 is just past the end and gives nullopt instead of a
  // read beyond the bytes.
  EXPECT_EQ(hc::hud_option_values(c.file2, 4), std::nullopt);
  EXPECT_EQ(hc::hud_config_entry(c, 4), std::nullopt);
}

TEST(HudConfig, NoSectionsAtAll) {
  // Ten bytes are less than one section and the second file is empty, so there is no template to
  // copy.
  auto c = hc::hud_config_from_bytes(std::vector<std::uint8_t>(10, 1), {}, false);
  // Asking for an option does not add a section; only the ensure call does.
  EXPECT_EQ(hc::shown_hud_option(c, 0, 0, 640, 480), std::nullopt);
  EXPECT_EQ(hc::ensure_hud_config_section(c, 0, 640, 480), 0u);
  ASSERT_EQ(hc::section_count(c), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.file1.data())), "Config 1");
  EXPECT_EQ(get32(c.file2, 40), 640);
  // The old bytes of value 1 have been dropped. The entry is all zero despite the stored 640 and
  // 480, as the resolution is not among its values.
  EXPECT_EQ(*hc::hud_config_entry(c, 0), hc::HudEntry{}) << "a zeroed record pair";
}

TEST(HudConfig, PendingOptionsAndTheTranslucencyByte) {
  auto c = config(1);
  // Slot 10 also decides byte 23 of the first file: 0 gives 0x80, while the 3 set further down
  // gives 0x00.
  c.pending[10] = 0;
  c.pending[9] = 55;  // never written
  c.pending[0] = 7;
  EXPECT_EQ(hc::shown_hud_option(c, 0, 0, 640, 480), 7) << "the pending value";
  EXPECT_EQ(hc::shown_hud_option(c, 1, 0, 640, 480), 2);
  EXPECT_EQ(hc::apply_pending_hud_options(c, 0, 640, 480), 0x80);
  EXPECT_EQ(c.file1[23], 0x80);
  const auto values = *hc::hud_option_values(c.file2, 0);
  EXPECT_EQ(values[0], 7);
  // Slot 9 keeps its 0 + 9 + 1 = 10 from the fixture, although 55 was pending.
  EXPECT_EQ(values[9], 10);
  EXPECT_EQ(values[10], 0);
  // Applying empties the whole array, including slot 9, whose value was not stored.
  EXPECT_EQ(c.pending, (std::array<std::optional<std::int32_t>, hc::kOptionSlots>{}));
  c.pending[10] = 3;
  EXPECT_EQ(hc::apply_pending_hud_options(c, 0, 640, 480), 0x00);
}

// Each number is 1000 plus the byte offset it was read from, so it names its source: 392 and up
// come from the first file, 12 to 36 from the second. The entry's order is not the order of the
// bytes, as e[5] from 412 is followed by e[6] from 32.
TEST(HudConfig, EntryValuesInTheirOrder) {
  const auto c = config(2);
  const auto e = *hc::hud_config_entry(c, 1);
  EXPECT_EQ(e[0], 1392);
  EXPECT_EQ(e[5], 1412);
  EXPECT_EQ(e[6], 1032);
  EXPECT_EQ(e[7], 1036);
  EXPECT_EQ(e[8], 1440);
  EXPECT_EQ(e[12], 1424);
  EXPECT_EQ(e[19], 1476);
  EXPECT_EQ(e[20], 1012);
  EXPECT_EQ(e[21], 1016);
  EXPECT_EQ(e[22], 1416);
  EXPECT_EQ(e[24], 1432);
  EXPECT_EQ(e[25], 1436);
}

TEST(HudConfig, LoadingPrefersNonEmptyProfileCopiesAndSavingWritesWholeSections) {
  kvq_testkit::TempDir dir;
  const auto data = dir.path() / "Data";
  const auto game = config(1);
  dir.write("Data/kvq5-1.hud", game.file1);
  dir.write("Data/kvq5-2.hud", game.file2);
  const auto saves = dir.path() / "saves";
  // The saves folder has no copies yet, so loading falls back to the game's data.
  auto loaded = hc::load_hud_config(std::pair(saves, std::string("Ann")), data);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->from_profile);
  dir.write("saves/Ann2.hud", "");  // a zero-byte copy is ignored
  EXPECT_FALSE(hc::load_hud_config(std::pair(saves, std::string("Ann")), data)->from_profile);

  // The 17 and 9 spare bytes must not reach the disk; the sizes below are exactly two sections.
  auto changed = config(2, 17, 9);
  ASSERT_TRUE(hc::write_hud_config_file(changed, saves, "Ann").has_value());
  EXPECT_EQ(kvq_formats::files::read_file(saves / "Ann1.hud")->size(), 2 * hc::kFile1Record);
  EXPECT_EQ(kvq_formats::files::read_file(saves / "Ann2.hud")->size(), 2 * hc::kFile2Record);
  loaded = hc::load_hud_config(std::pair(saves, std::string("Ann")), data);
  ASSERT_TRUE(loaded.has_value());
  // With both copies present and not empty, the profile now wins over the game's files, which are
  // still there.
  EXPECT_TRUE(loaded->from_profile);
  EXPECT_EQ(hc::section_count(*loaded), 2u);
  // Neither a profile nor a data folder with the files gives nullopt, not an empty configuration.
  EXPECT_EQ(hc::load_hud_config(std::nullopt, dir.path() / "none"), std::nullopt);
  // A profile name that leads out of the saves folder is refused, and the next line makes sure
  // that nothing was written one level up.
  EXPECT_FALSE(hc::write_hud_config_file(changed, saves, "../up").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "up1.hud"));
}

}  // namespace
}  // namespace hud_config_test
