#pragma once

// The HUD display options of the option screens: the fourteen HUD keys and
// their value slots, the configuration kept in step with the loaded
// profile, the pending values stored back into the section and the
// profile's copies, and the options screen's HUD preview. Main thread only;
// the configuration cell is borrowed by one call at a time.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::hud_cfg {

std::optional<std::size_t> hud_key_slot(std::string_view key);

// "screenlayout" capped at 3; 0 without the value.
std::uint32_t screen_layout(const app::state::AppState& app);
// 640 x 480 when the display mode is 2, else the display size.
std::pair<std::int32_t, std::int32_t> section_size(const app::state::AppState& app);

// Loads, or reloads for another profile, the configuration.
void ensure_hud_config(app::state::AppState& app);
// Folds the pending values into the section and writes the profile's copies.
void store_hud_options(app::state::AppState& app, bool only_if_changed);

struct HudPreviewItem {
  std::uint32_t kind = 0;
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const HudPreviewItem&, const HudPreviewItem&) = default;
};
struct HudPreview {
  std::vector<HudPreviewItem> items;
  float scale_x = 1.0f, scale_y = 1.0f;
  friend bool operator==(const HudPreview&, const HudPreview&) = default;
};
HudPreview hud_display_options(app::state::AppState& app);

// The cell's borrows: a second exclusive borrow, or one while read, is a
// broken invariant.
class ReadBorrow {
 public:
  explicit ReadBorrow(const app::state::AppState& app);
  ~ReadBorrow();
  ReadBorrow(const ReadBorrow&) = delete;
  ReadBorrow& operator=(const ReadBorrow&) = delete;

 private:
  const app::state::AppState& app_;
};
class WriteBorrow {
 public:
  explicit WriteBorrow(app::state::AppState& app);
  ~WriteBorrow();
  WriteBorrow(const WriteBorrow&) = delete;
  WriteBorrow& operator=(const WriteBorrow&) = delete;

 private:
  app::state::AppState& app_;
};

}  // namespace open_driftmoor::hud_cfg
