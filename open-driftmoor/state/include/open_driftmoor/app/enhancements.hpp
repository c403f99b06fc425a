#pragma once

// The enhancement panel's application side: a new level set applied to the
// running program, single rows stepped by their "Enh." accessors, the
// panel's buttons, and the toggle that shows the title's own look and back.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_settings/enhanced/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace kvq_renderer::front {
struct RendererFront;
}

namespace open_driftmoor::app::enhancements {

using kvq_game::enhanced::settings::EnhancementLevels;

inline constexpr std::size_t kMetalFxRow = 31;  // E34
inline constexpr std::size_t kHdrRow = 32;      // E33

struct EnhancementNotice {
  std::string text;
  std::chrono::steady_clock::time_point at{};
};

// What the application state keeps: the comparison view and the levels it
// saved, the levels-changed mark and the in-race notice.
struct EnhancementState {
  bool view_on = false;
  EnhancementLevels saved{};
  bool levels_changed = false;
  std::optional<EnhancementNotice> notice;
};

// The writes the panel makes; tests record them.
struct EnhancementIo {
  std::function<void(const EnhancementLevels&, bool title_look)> save;
  std::function<void()> end_safe_mode;
  static EnhancementIo process();
};

// The HD twins and refined meshes of the loads follow the E41 and E42 levels.
void set_load_levels(kvq_renderer::front::RendererFront& front, const EnhancementLevels& levels);

// Each row's default, the two display rows off.
EnhancementLevels defaults_set();

void apply_enhancement_levels(state::AppState& app, const EnhancementLevels& levels, bool persist,
                              const EnhancementIo& io = EnhancementIo::process());
void toggle_all_enhancements(state::AppState& app, const EnhancementIo& io = EnhancementIo::process());
// True when the key is an enhancement key (handled, changed or not).
bool change_enhancement_row(state::AppState& app, std::string_view key, std::int32_t direction,
                            const EnhancementIo& io = EnhancementIo::process());
void run_enhancement_panel_action(state::AppState& app, std::string_view action,
                                  const EnhancementIo& io = EnhancementIo::process());

// "ENHPAGE" + number: the page's layout; none when the number is missing,
// a sign alone, not digits or past 64 bits.
std::optional<std::string> panel_page_layout(std::string_view number);

}  // namespace open_driftmoor::app::enhancements
