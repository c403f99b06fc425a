#pragma once

// The race HUD of one frame: display settings, the HUD's trays, the values
// the dashboard shows and the elements in their fixed order, appended to the
// frame's sprite list. Main thread only; it writes display state alone
// (trays, hit flash), which no simulation step reads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "open_driftmoor/hud/race/dashboard.hpp"
#include "open_driftmoor/hud/race/panel_frame.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::race_start::settings {
struct MissionRef;
}
namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::hud_pass {

using ::open_driftmoor::hud::geometry::Sprites;

// What a mission or skill test asks of the HUD.
struct EventGoals {
  std::optional<std::int32_t> damage_limit;
  std::uint32_t hit_rule = 0;   // bit 0: a hit costs `allowance` seconds
  std::int64_t allowance = 0;   // seconds
  std::optional<std::uint32_t> time_limit;  // seconds
  std::uint64_t presenter = 0;  // the mission's presenter picture
};
struct EventRun {
  bool running = false;
  bool stopped = false;
  std::uint64_t clock_ticks = 0;
};

// A mission's goals as its HUD shows them, read from the goal words the
// mission record holds (time goal and limit, score goal and limit, place
// goal and place, hit mode and allowance, little-endian 16-bit words): a
// mission that counts only the place shows no limits; the presenter is the
// mission's category.
EventGoals mission_event_goals(const race_start::settings::MissionRef& mission);

// The event's run as the HUD reads it from the race's course: running once
// the start's 448 ticks are over, stopped at its finish or give-up, its clock
// the course's time when one is set, else the race time past the start. None
// without a course.
std::optional<EventRun> event_run_of(const race_start::race_state::RaceState& race);

// The hover record the result overlay fills (kind 2: none).
struct Hover {
  std::uint64_t kind = 2;
  std::uint8_t box_kind = 0;
  std::array<std::uint8_t, 7> extra{};
  std::uint64_t row = 0;
};

// The HUD pass's kept storage and display state of one race.
struct HudPassState {
  Sprites dash_sprites;  // the dashboard's own list, capacity kept
  std::array<char, 16> speed_text{};
  std::size_t speed_length = 0;
  std::array<char, 4> gear_text{};
  std::size_t gear_length = 0;
  std::optional<EventGoals> goals;  // none until missions hand theirs over
  std::optional<EventRun> event_run;  // taken from the race's course each frame
  std::uint64_t hit_count = 0;
  ::open_driftmoor::hud::race::PanelState panels;  // the panels' kept storage and display state
};

// HUD colour from "Display.DispCols": 1 red, 2 green, else amber; alpha 0.8.
std::array<float, 4> hud_colour_of(std::optional<std::uint32_t> choice);

// "000" below 1.0 unit/s, else the speed in the unit with at least three digits.
struct SpeedText {
  std::array<char, 16> text{};
  std::size_t length = 0;
  float value = 0.0f;  // in the unit, before truncation
  std::string_view view() const { return {text.data(), length}; }
};
SpeedText speed_text(float units_per_second, bool miles_per_hour);

// The gear's text: reverse and neutral come from the HUD texts.
std::string_view gear_text(std::uint64_t gear, std::string_view reverse, std::string_view neutral,
                           std::array<char, 4>& digit);

// (m - 750) / m of the redline m, 1 when m is 0.
float rev_scale(float redline);

struct EventFlags {
  bool alert = false;
  std::int64_t penalty_ticks = 0;
};
// The event's alert and hit penalty; lowers the flash counter by one (not below 0).
EventFlags event_flags(const std::optional<EventGoals>& goals, const std::optional<EventRun>& run, bool replay,
                       std::span<const float, 10> damage, std::uint64_t hits, std::int32_t& flash);

// One tray step of the dashboard tray.
void step_dash_tray(::open_driftmoor::hud::geometry::HudTray& tray, std::uint64_t race_tick, std::uint64_t now, bool race_over,
                    bool livemap);
std::uint32_t tray_steps(const ::open_driftmoor::hud::geometry::HudTray& tray, std::uint64_t now);

// The letterbox bar's height on a HUD screen of height h.
float letterbox_height(std::uint32_t h);

// The notice of a network race whose machines parted (their state hashes
// differ). The title's tables have no text for it: this one is our own.
inline constexpr std::string_view kDesyncNotice = "Desync: the race differs from the other machine's";
inline constexpr float kDesyncNoticeSize = 14.0f;
inline constexpr float kDesyncNoticeTop = 120.0f;  // frame units, below the mirror
// The next notice line's offset below the one before.
inline constexpr float kNoticeLineStep = kDesyncNoticeSize + 13.0f;
// One amber line on a translucent box, centred on the 640-wide frame at
// `top`; nothing without the art's default font or for an empty text.
void draw_notice_line(::open_driftmoor::hud::art::HudArt& art, Sprites& sprites, std::string_view text, float top);
void draw_desync_notice(::open_driftmoor::hud::art::HudArt& art, Sprites& sprites);
// The network race's notice (late frames, a lost link, the pause action's
// question) as shown in `app.net_notice`, in the desync notice's place, or
// on the line below it while that one is up.
void draw_network_notice(const state::AppState& app, ::open_driftmoor::hud::art::HudArt& art, Sprites& sprites);
// A network race's chat: the room's recent lines and, while it is open, the
// line being typed (amber, with a caret), on one translucent box at the
// frame's left. Nothing without the art's default font.
inline constexpr float kChatLeft = 16.0f;
inline constexpr float kChatTop = 300.0f;
inline constexpr float kChatSize = 14.0f;
inline constexpr float kChatLineStep = 17.0f;
void draw_race_chat(const state::AppState& app, ::open_driftmoor::hud::art::HudArt& art, Sprites& sprites);

// Builds this frame's HUD; true when a result page has finished closing.
bool draw_hud(state::AppState& app, float aspect, std::uint8_t blink, bool picture_shown,
              kvq_renderer::scene::TextureId picture_texture, Hover& hover);

}  // namespace open_driftmoor::app::hud_pass
