// A profile save killed at any moment leaves each file whole: the .sav,
// player.lst, the track records copy and the HUD copy are each one of the
// two versions written in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kill_save.hpp"
#include "open_driftmoor/app/hud_config.hpp"

namespace profile_save_kill_test {
namespace {

namespace fs = std::filesystem;
namespace kc = kvq_game::career;
namespace hc = open_driftmoor::app::hud_config;

// Environment variables shared by the parent and the child process. The child test runs its saves
// only if the first is set and skips otherwise.
constexpr const char* kKillDir = "KVQ_TEST_PROFILE_KILL_DIR";
constexpr const char* kKillMark = "KVQ_TEST_PROFILE_KILL_MARK";

// Version v of everything a save writes; the two differ in every file.
struct Version {
  // Both versions use the name Ann, with numbers 1 and 2. Each therefore has its own .sav, while
  // player.lst, kvq5.trk and Ann2.hud are overwritten in turn.
  kc::save_folder::ProfileId id;
  kvq_formats::sav::SavFile sav;
  kc::track_records::TrackRecordsState records;
  hc::HudConfig hud;
  explicit Version(int v) : id{"Ann", static_cast<std::uint8_t>(v + 1)} {
    kc::record::Career career;
    career.money = 1000 + v;
    career.spares.assign(static_cast<std::size_t>(2000 + 3000 * v), {});
    kc::catalogues::GameCatalogues none;
    sav = kc::sav_settings::build_default_sav_rows(career, none, id);
    // A large Missions section makes the write take a while.
    sav.missions = std::vector<std::uint8_t>(static_cast<std::size_t>(400000 + 300000 * v), static_cast<std::uint8_t>(v));
    // The two images are 1192 * 40 and 1192 * 70 bytes, filled with 0x10 and 0x11. As both length
    // and content differ, a file that is cut short or mixed from the two equals neither.
    records.image.assign(static_cast<std::size_t>(1192 * (40 + 30 * v)), static_cast<std::uint8_t>(0x10 + v));
    hud = hc::hud_config_from_bytes(std::vector<std::uint8_t>(480 * (100 + 50 * v), static_cast<std::uint8_t>(v)),
                                    std::vector<std::uint8_t>(104 * (100 + 50 * v), static_cast<std::uint8_t>(v)), false);
  }
  // Used for the undisturbed reference saves and by the child that gets killed, so both write
  // their files by the same steps.
  void save(const fs::path& folder) const {
    kc::track_records::stage_track_records_save(records, folder / "kvq5.trk");
    if (!kc::save_folder::write_sav_profile(folder, id, sav)) std::abort();
    if (!hc::write_hud_config_file(hud, folder, id.name)) std::abort();
  }
};

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  // An unreadable file comes back empty, so a lost file fails the comparisons below just as a torn
  // one does.
  return kvq_formats::files::read_file(p).value_or(std::vector<std::uint8_t>{});
}

// Does nothing in an ordinary test run. Started by the parent with kKillDir set, it saves version
// a for even i and b for odd i until the process is killed.
TEST(ProfileSaveKillChild, SavesTwoVersionsInTurn) {
  if (!kvq_platform::env::var_bytes(kKillDir)) GTEST_SKIP() << "run by the parent test";
  const Version a(0), b(1);
  open_driftmoor::testing::save_in_turn_until_killed(
      kKillDir, kKillMark, [&](int i, const fs::path& dir) { (i % 2 == 0 ? a : b).save(dir); });
}

// Saves each version once in peace to get reference bytes, then has a saving child killed and
// compares the files left in its folder.
TEST(ProfileSave, AKilledSaveLeavesWholeFilesEndToEnd) {
  kvq_testkit::TempDir peace_a, peace_b;
  const Version a(0), b(1);
  a.save(peace_a.path());
  b.save(peace_b.path());
  const auto sav_a = bytes_of(kc::save_folder::profile_file_path(peace_a.path(), a.id));
  const auto sav_b = bytes_of(kc::save_folder::profile_file_path(peace_b.path(), b.id));
  const std::vector<std::vector<std::uint8_t>> lists = {bytes_of(peace_a.path() / "player.lst"),
                                                        bytes_of(peace_b.path() / "player.lst")};
  // The records file must equal the image byte for byte, so the image itself is the reference.
  const std::vector<std::vector<std::uint8_t>> trk = {a.records.image, b.records.image};
  const std::vector<std::vector<std::uint8_t>> hud = {bytes_of(peace_a.path() / "Ann2.hud"),
                                                      bytes_of(peace_b.path() / "Ann2.hud")};
  // If both versions wrote the same bytes, the either-or checks below could not show a mixed file.
  ASSERT_NE(lists[0], lists[1]);
  ASSERT_NE(hud[0], hud[1]);

  kvq_testkit::TempDir folder;
  open_driftmoor::testing::kill_saving_child(
      "ProfileSaveKillChild.SavesTwoVersionsInTurn", kKillDir, kKillMark, folder.path(), [&](int i) {
    // The two .sav files have a single right content each, so both must already be there in full
    // when this runs. The three shared files may hold either version.
    EXPECT_EQ(bytes_of(kc::save_folder::profile_file_path(folder.path(), a.id)), sav_a) << i;
    EXPECT_EQ(bytes_of(kc::save_folder::profile_file_path(folder.path(), b.id)), sav_b) << i;
    const auto list = bytes_of(folder.path() / "player.lst");
    EXPECT_TRUE(list == lists[0] || list == lists[1]) << i;
    const auto t = bytes_of(folder.path() / "kvq5.trk");
    EXPECT_TRUE(t == trk[0] || t == trk[1]) << i << ": records of " << t.size() << " bytes";
    const auto h = bytes_of(folder.path() / "Ann2.hud");
    EXPECT_TRUE(h == hud[0] || h == hud[1]) << i << ": HUD copy of " << h.size() << " bytes";
  });
}

}  // namespace
}  // namespace profile_save_kill_test
