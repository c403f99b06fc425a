// The HUD display options: the key slots, the configuration kept in step
// with the profile, storing the pending values and the options screen's
// preview, over a small pair of HUD files.
#include "open_driftmoor/hud_cfg.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace hud_cfg_test {
namespace {

namespace od = open_driftmoor;
namespace hc = od::app::hud_config;
namespace hcfg = od::hud_cfg;
using od::app::state::AppState;

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// One section "Config 1" at 640 x 480 with the element pairs numbered: pair
// p sits at (p + 1, 10 + p).
hc::HudConfig one_section() {
  hc::HudConfig c;
  hc::ensure_hud_config_section(c, 0, 640, 480);
  static constexpr std::pair<int, std::size_t> kPlaces[26] = {
      {1, 392}, {1, 396}, {1, 400}, {1, 404}, {1, 408}, {1, 412}, {2, 32},  {2, 36},  {1, 440},
      {1, 444}, {1, 448}, {1, 452}, {1, 424}, {1, 428}, {1, 456}, {1, 460}, {1, 464}, {1, 468},
      {1, 472}, {1, 476}, {2, 12},  {2, 16},  {1, 416}, {1, 420}, {1, 432}, {1, 436}};
  for (std::size_t i = 0; i < 26; ++i) {
    const auto pair = static_cast<std::int32_t>(i / 2);
    put32(kPlaces[i].first == 1 ? c.file1 : c.file2, kPlaces[i].second, i % 2 == 0 ? pair + 1 : 10 + pair);
  }
  return c;
}

TEST(HudKeySlot, FourteenKeys) {
  EXPECT_EQ(hcfg::hud_key_slot("speedometer"), 0u);
  EXPECT_EQ(hcfg::hud_key_slot("driversnapshot"), 9u);
  EXPECT_EQ(hcfg::hud_key_slot("rearviewmirrror"), 11u);
  EXPECT_EQ(hcfg::hud_key_slot("gear"), 13u);
  EXPECT_EQ(hcfg::hud_key_slot("screenlayout"), std::nullopt);
  EXPECT_EQ(hcfg::hud_key_slot("Gear"), std::nullopt);
  EXPECT_EQ(hcfg::hud_key_slot(""), std::nullopt);
}

TEST(HudDisplayOptions, PreviewItemsAndScale) {
  AppState app;
  app.hud_config = one_section();
  app.hud_config_loaded = true;
  // Every option off: an empty preview.
  auto p = hcfg::hud_display_options(app);
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(p.scale_x, 1.0f);
  // The HUD options answer from the configuration's pending values.
  auto& pending = app.hud_config->pending;
  pending[3] = 3;   // damage display
  pending[4] = 3;   // map
  pending[13] = 1;  // gear
  pending[2] = 2;   // tachometer
  pending[0] = 1;   // speedometer
  p = hcfg::hud_display_options(app);
  const std::vector<hcfg::HudPreviewItem> want{
      {2, 2 * 240.0f, 11 * 180.0f},   // the second damage position
      {5, 3 * 240.0f, 12 * 180.0f},   // the map
      {11, 7 * 240.0f, 16 * 180.0f},  // the gear
      {14, 9 * 240.0f, 18 * 180.0f},  // the second tachometer position
      {12, 10 * 240.0f, 19 * 180.0f}, // the speedometer
  };
  EXPECT_EQ(p.items, want);
  // Another size finds no section: empty, scale (1, 1).
  app.display_size = {1280, 960};
  p = hcfg::hud_display_options(app);
  EXPECT_TRUE(p.items.empty());
  // Display mode 2 lays out for 640 x 480.
  app.display_mode = 2;
  p = hcfg::hud_display_options(app);
  EXPECT_EQ(p.items.size(), 5u);
  EXPECT_EQ(p.scale_x, 1.0f);
  EXPECT_EQ(p.scale_y, 1.0f);
  EXPECT_EQ(app.hud_config_borrows, 0);
}

TEST(HudConfig, FollowsTheProfileAndStoresOnlyWhatChanged) {
  kvq_testkit::TempDir dir;
  AppState app;
  app.game_data_root = dir.path();
  const auto config = one_section();
  dir.write("FEData/Data/kvq5-1.hud", std::span<const std::uint8_t>(config.file1));
  dir.write("FEData/Data/kvq5-2.hud", std::span<const std::uint8_t>(config.file2));
  hcfg::ensure_hud_config(app);
  ASSERT_TRUE(app.hud_config);
  EXPECT_FALSE(app.hud_config_key);
  EXPECT_FALSE(app.hud_options_stored);

  auto session = std::make_shared<od::career_ui::CareerSession>();
  session->save_dir = dir.path() / "save";
  session->profile.name = "ANNA";
  app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  hcfg::ensure_hud_config(app);  // a profile appeared: reloaded
  ASSERT_TRUE(app.hud_config_key);
  EXPECT_EQ(app.hud_config_key->second, "ANNA");
  app.hud_config->pending[4] = 1;
  hcfg::ensure_hud_config(app);  // the same profile: kept
  EXPECT_EQ(app.hud_config->pending[4], 1);

  // Clean and asked only if changed: nothing written.
  hcfg::store_hud_options(app, true);
  const auto copy2 = kvq_game::career::save_folder::hud_copy_path(session->save_dir, "ANNA", 2);
  EXPECT_FALSE(std::filesystem::exists(copy2));
  app.hud_config->changed = true;
  hcfg::store_hud_options(app, true);
  EXPECT_TRUE(std::filesystem::exists(copy2));
  EXPECT_TRUE(app.hud_options_stored);
  EXPECT_FALSE(app.hud_config->changed);
  EXPECT_FALSE(app.hud_config->pending[4]);

  // Another profile: reloaded from its own copies, pending values lost.
  app.hud_config->pending[4] = 2;
  session->profile.name = "BORIS";
  hcfg::ensure_hud_config(app);
  EXPECT_FALSE(app.hud_config->pending[4]);
  EXPECT_FALSE(app.hud_options_stored);
  EXPECT_EQ(app.hud_config_borrows, 0);
}

TEST(HudConfig, ASecondExclusiveBorrowIsABrokenInvariant) {
  AppState app;
  const hcfg::ReadBorrow reading(app);
  EXPECT_THROW(hcfg::ensure_hud_config(app), kvq_base::Panic);
}

}  // namespace
}  // namespace hud_cfg_test
