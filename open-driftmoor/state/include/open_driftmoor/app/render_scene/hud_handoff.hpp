#pragma once

// What the race frame draws over the race: the HUD (run marks, blink, result
// rows, the HUD pass and its follow-ups), the in-race dialogs with their
// mouse rows, the overlay cut, the photo overlay lines, the hover sound and
// the player's horn. Fills the frame pass's HUD phases.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "open_driftmoor/app/hud.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/results/post_race_speech.hpp"
#include "open_driftmoor/hud/art.hpp"

namespace open_driftmoor::app::render_scene::hud_handoff {

// The in-race dialog the race flow opens.
struct DialogState {
  bool open = false;
  std::uint8_t variant = 0;  // 0 question, 1 its second form, 2 name entry, 3 pause menu
  std::uint8_t selected = 0;
  std::optional<std::array<float, 2>> mouse;  // on the 640 x 480 frame
  // Where the mouse was when the hover last had its say: only a mouse that
  // moved since picks a row, so one resting over the box leaves the keys'
  // choice alone.
  std::optional<std::array<float, 2>> mouse_seen;
  std::optional<std::uint64_t> caret_start;   // 1/64 s
  std::string_view entry;
  std::optional<std::string_view> fourth_row;  // the pause menu's, when the flow has one
};

struct HandoffState {
  // The blink's own switches; the race sets them for the notices that blink.
  bool blink_switch = false;
  bool blink_suppressed = false;
  std::int32_t blink_hold = 0;
  std::uint8_t blink = 0;  // this frame's state
  hud_pass::Hover hover;   // the stored record
  hud_pass::Hover frame_hover;
  results::ConeHitState cone_hits;
  DialogState dialog;
  std::size_t hud_first = 0;  // the sprite count before this frame's HUD
  std::size_t overlay_first = 0;
  std::optional<kvq_renderer::scene::TextureId> glyph_atlas;
  std::uint64_t clock_now = 0;  // 1/64 s, for the caret
};

// Adds the ticks since the last frame (never a wrapped difference) and
// flips the state after 33 ticks in state 0 and 65 in state 1.
void step_blink(::open_driftmoor::app::hud::BlinkTimer& timer, std::uint64_t race_tick);

// The race flow's dialog for this frame: while the race is paused, the
// pause menu (its photo-mode row when offered) or its quit question, with the
// menu's selection and the pointer on the race overlay; closed otherwise.
void open_race_dialog(state::AppState& app);

// The option row under the mouse for a dialog variant (x 249 to 391, rows
// 19 high, bounds exclusive); none off the rows.
std::optional<std::uint8_t> dialog_row_at(std::uint8_t variant, bool four_rows, float x, float y);

// The overlay box and its lines at text size 14 in the screen's bottom-left corner.
void draw_overlay_lines(::open_driftmoor::hud::art::HudArt& art, ::open_driftmoor::hud::geometry::Sprites& sprites, std::span<const std::string_view> lines);

// Whether the hover sound plays for this frame's value, and the stored record updated.
bool hover_changes(hud_pass::Hover& stored, const hud_pass::Hover& frame);

// The phases.
void pad_glyph_atlas_phase(state::AppState& app);
void race_hud_phase(state::AppState& app);
void dialogs_overlay_phase(state::AppState& app);
void hover_sound_phase(state::AppState& app);
void install_hud_phases(FramePhases& phases);

// The launch values of the HUD keys (from the display options) and the
// four trays hidden.
void reset_hud_keys(state::AppState& app);

// The launch's HUD: the DashHud art for the race (releasing the old set's
// textures) and its track map.
bool launch_hud_art(state::AppState& app, kvq_renderer::front::RendererFront& front, bool night, bool mph);
void launch_hud_track_map(state::AppState& app, kvq_renderer::front::RendererFront& front,
                          const kvq_game::race::RaceTrack& track);

}  // namespace open_driftmoor::app::render_scene::hud_handoff
