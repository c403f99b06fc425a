/*
 * Runs the flat, drawn-over part of a race frame as phases: the pad glyph upload, the HUD, the
 * in-race dialog with the horn, and the hover sound. They share the handoff state and the scene's
 * sprite list; the HUD phase notes where its sprites begin, and the dialog phase cuts the list
 * back to that point when the HUD must be hidden. The HUD and dialog phases each report what the
 * mouse is over, and the sound phase compares the result with the stored hover, so it has to come
 * last. launch_hud_art loads the art, resets the HUD's state and installs the phases.
 */
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_audio/mixer/pan.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_assets/game_data.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/render_scene/hud_size.hpp"
#include "open_driftmoor/app/results/hud_keys.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud/placement.hpp"
#include "open_driftmoor/hud/race/boxes.hpp"
#include "open_driftmoor/hud/race/glyphs.hpp"
#include "open_driftmoor/hud/text_runs.hpp"

namespace open_driftmoor::app::render_scene::hud_handoff {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::render_scene::hud_handoff");

namespace geo = ::open_driftmoor::hud::geometry;
namespace hr = ::open_driftmoor::hud::race;
namespace fr = kvq_renderer::front;

constexpr std::uint32_t kHoverSound = 9;
constexpr std::size_t kHornAction = 11;

// An id with no text gives an empty view, so callers can pass the result on without a check.
std::string_view text_of(const state::AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::hud_text_by_id(app.prepared.config.texts, id).value_or(std::string_view{});
}

bool replay_playing(const state::AppState& app) { return app.services.replay && app.services.replay->stream_mode() >= 2; }

bool race_present(const state::AppState& app) { return app.race.player_car.has_value(); }

// Row tops of each dialog variant.
std::span<const float> row_tops(std::uint8_t variant) {
  static constexpr float kQuestion[] = {238.0f, 264.0f};
  static constexpr float kEntry[] = {226.0f, 252.0f};
  static constexpr float kMenu[] = {194.0f, 224.0f, 254.0f, 284.0f};
  // Any variant from 3 up counts as the menu, matching the default case in draw_dialog; the two
  // must agree or the mouse would hit rows that are not drawn there.
  if (variant <= 1) return kQuestion;
  if (variant == 2) return kEntry;
  return kMenu;
}

// Variants 0 and 1 are both question boxes and differ in their texts, the second leaving one line
// empty. Variant 2 is the entry box, and any other number is the menu with three or four rows.
void draw_dialog(state::AppState& app, ::open_driftmoor::hud::art::HudArt& art, geo::Sprites& sprites) {
  const auto& d = app.hud_handoff.dialog;
  const float aspect = app.scene_state.aspect;
  const bool blink = app.hud_handoff.blink != 0;
  switch (d.variant) {
    case 0:
    case 1: {
      const hr::HudBoxTexts texts{text_of(app, 18174), {}, std::nullopt, std::nullopt};
      hr::QuestionBox q;
      if (d.variant == 0) {
        q = {text_of(app, 18139), text_of(app, 18140), text_of(app, 18141), text_of(app, 18142), d.selected, blink};
      } else {
        q = {text_of(app, 18171), {}, text_of(app, 18141), text_of(app, 18142), d.selected, blink};
      }
      hr::draw_question_box(art, sprites, aspect, texts, q);
      break;
    }
    case 2: {
      const hr::HudBoxTexts texts{text_of(app, 18136), {}, std::nullopt, std::nullopt};
      bool caret = true;
      if (d.caret_start) {
        // A start later than the clock counts as no time passed, because the unsigned difference
        // would wrap to a huge value.
        const std::uint64_t since = app.hud_handoff.clock_now >= *d.caret_start ? app.hud_handoff.clock_now - *d.caret_start : 0;
        // The caret shows for 17 clock units and hides for the next 17: on at 16, off at 17, on
        // again at 34.
        caret = (since / 17) % 2 == 0;
      }
      const hr::EntryBox e{true, d.selected, text_of(app, 18170), d.entry, text_of(app, 18137), text_of(app, 18138),
                           caret, blink};
      hr::draw_entry_box(art, sprites, aspect, texts, e);
      break;
    }
    default: {
      const hr::HudBoxTexts texts{text_of(app, 18128), {}, std::nullopt, std::nullopt};
      const std::array<std::string_view, 4> rows{text_of(app, 18108), text_of(app, 18109), text_of(app, 18110),
                                                 d.fourth_row.value_or(std::string_view{})};
      // An absent fourth row is still in the array as an empty text; the count of 3 keeps it out
      // of the box.
      hr::draw_menu_box(art, sprites, aspect, texts, rows, d.fourth_row ? 4 : 3, d.selected, blink);
      break;
    }
  }
}

// Passes the horn's state on in each running frame, held or not, so that a release reaches the
// engine as well as a press. Without a race, during a pause, or with another kind of sound service
// it does nothing.
void player_horn(state::AppState& app) {
  if (!race_present(app) || app.race.pause.paused) return;
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  if (sound == nullptr) return;
  auto& parts = sound->binding().components();
  if (!parts.engine || !parts.output) return;
  bool held = kvq_input::actions::action_key_held(app.input, kHornAction);
  // A replay sounds the recorded horn, and the player's own key still works beside it.
  if (replay_playing(app)) held = held || app.services.replay->recorded_horn() != 0;
  const auto& cam = app.scene_state.camera;
  const auto& car = app.race.player_car->vehicle.position;
  const float dx = car.x - cam.eye[0], dy = car.y - cam.eye[1], dz = car.z - cam.eye[2];
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The bearing in the camera's frame: forward and right of the view.
  float fx = cam.target[0] - cam.eye[0], fz = cam.target[2] - cam.eye[2];
  const float fl = std::sqrt(fx * fx + fz * fz);
  // A camera looking straight up or down has no direction on the ground; fx and fz then stay 0
  // instead of being divided by zero.
  if (fl > 0.0f) fx /= fl, fz /= fl;
  // With the view along +z (fx = 0, fz = 1), a car at dx = 5 gives -5, since the right of that
  // view is -x. A mirrored race swaps the sides.
  float lateral = dx * -fz + dz * fx;
  if (app.race.settings.race.mirror) lateral = -lateral;
  // Only the low 16 bits are kept, so an angle of -1 becomes 65535.
  const auto pan = static_cast<std::uint16_t>(kvq_audio::mixer::pan::binary_angle_of(lateral, dx * fx + dz * fz) & 0xFFFF);
  const auto view = static_cast<std::uint16_t>(app.services.scene ? app.services.scene->current_camera_view() : 0);
  kvq_audio::engine::update_player_horn(*parts.engine, *parts.output, held, view, dist, pan, app.audio_levels.sfx_level);
}

// The leader's picture in a network race: the remote player's uploaded
// picture for the seat of the first row; the local player has none.
std::optional<kvq_renderer::scene::TextureId> leader_picture(state::AppState& app, std::uint64_t key) {
  // Key 0 is the local player and key 1 asks for remote seat 0. The check for 0 must come before
  // the subtraction below, which would otherwise wrap.
  if (key == 0 || !app.net_session || !app.services.net_session || !app.front) return std::nullopt;
  const auto seat = app.services.net_session->nth_remote_seat(key - 1);
  if (!seat) return std::nullopt;
  const auto seats = netplay::exchange::seat_list(*app.net_session);
  // The seat is the second part of each pair; the picture is looked up by the first.
  const auto pair = std::find_if(seats.begin(), seats.end(), [&](const auto& p) { return p.second == *seat; });
  if (pair == seats.end()) return std::nullopt;
  const auto texture = netplay::pictures::remote_picture_texture(*app.net_session, pair->first, *app.front);
  if (texture.found == 0) return std::nullopt;
  return texture.texture;
}

// The hovered row becomes the pause menu's (or its question's) selection,
// so the keys go on from where the mouse left it.
void select_race_dialog_row(state::AppState& app, std::uint8_t row) {
  auto& menu = app.replay_state.pause_menu;
  if (!app.race.pause.paused) return;
  if (menu.pause_confirm) {
    // A question has only rows 0 and 1, and row 1 means true, the same mapping open_race_dialog
    // uses when it reads the choice back.
    if (row <= 1) menu.pause_confirm_choice = row == 1;
  } else {
    menu.pause_selection = row;
  }
}

}  // namespace

// Builds the HUD's switches afresh from the display options. Without a front end, or where an
// option has no choice, the map is 1, the map scale 4, the rear view off and the boxes on.
void reset_hud_keys(state::AppState& app) {
  const auto option = [&](std::string_view name) {
    return app.services.front_end ? app.services.front_end->option_choice(name) : std::nullopt;
  };
  auto& end = app.race.end;
  results::HudKeys k;
  k.map = option("Display.Map").value_or(1);
  const auto scale = option("Display.MapScale");
  // A choice below 4 is kept; a larger one, or none, becomes 4.
  k.mapscale = scale && *scale < 4 ? *scale : 4;
  k.live = true;
  k.rearview = option("Display.RearView").value_or(0) != 0;
  const auto translucency = option("Display.Translucency");
  k.boxes = !(translucency && *translucency != 0);
  end.hud_keys = k;
  end.slides = {};
}

void step_blink(::open_driftmoor::app::hud::BlinkTimer& t, std::uint64_t race_tick) {
  // A rewound replay moves the tick back: that adds nothing.
  const std::uint64_t d = race_tick >= t.last_tick ? race_tick - t.last_tick : 0;
  // Added in 64 bits and then capped, so a large jump in ticks cannot wrap the 32-bit count round
  // to a small value.
  const std::uint64_t sum = std::min<std::uint64_t>(std::uint64_t{t.count} + d, 0xFFFFFFFFu);
  t.count = static_cast<std::uint32_t>(sum);
  // Phase 0 lasts 33 ticks and phase 1 lasts 65. Ticks past the limit are dropped, so a jump of
  // 200 flips the phase only once.
  if (t.count >= std::uint32_t{t.phase} * 32u + 33u) {
    t.phase = t.phase == 0 ? 1 : 0;
    t.count = 0;
  }
  t.last_tick = race_tick;
}

// Brings the dialog into line with the pause on each call. The selection is copied from the pause
// menu's state, which is why a hovered row has to be written back there by select_race_dialog_row:
// a change made only in the dialog would be lost on the next call.
void open_race_dialog(state::AppState& app) {
  constexpr std::uint8_t kQuestion = 0, kPauseMenu = 3;
  static constexpr std::string_view kPhotoModeRow = "Photo mode";
  auto& d = app.hud_handoff.dialog;
  // No race, no in-race dialog; the pause's end closes its menu (a quit from
  // its question leaves the race).
  if (!race_present(app)) {
    d.open = false;
    return;
  }
  if (!app.race.pause.paused) {
    if (d.variant == kPauseMenu) d.open = false;
    return;
  }
  const auto& menu = app.replay_state.pause_menu;
  const bool opening = !d.open;
  d.open = true;
  if (menu.pause_confirm) {
    d.variant = kQuestion;
    d.selected = menu.pause_confirm_choice ? 1 : 0;
    d.fourth_row.reset();
  } else {
    d.variant = kPauseMenu;
    d.selected = menu.pause_selection;
    d.fourth_row.reset();
    if (replay::menu_keys::photo_mode_offered(app)) d.fourth_row = kPhotoModeRow;
  }
  const auto& p = app.window_loop.pointer;
  // race_hud_phase sets the overlay flag earlier in the frame, so the pointer counts only while
  // there is a HUD to point at.
  if (p.valid && app.window_loop.race_overlay_present) {
    d.mouse = std::array<float, 2>{p.x, p.y};
  } else {
    d.mouse.reset();
  }
  // The mouse where it rested when the pause came chooses nothing.
  if (opening) d.mouse_seen = d.mouse;
}

// Takes a point in the HUD's 640 x 480 frame. Rows are 19 high with both edges left out: after
// rounding down, the first question row covers y from 239 to 256, and x must be from 250 to 390. A
// NaN coordinate hits nothing.
std::optional<std::uint8_t> dialog_row_at(std::uint8_t variant, bool four_rows, float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  if (!(fx > 249.0f && fx < 391.0f)) return std::nullopt;
  const auto tops = row_tops(variant);
  const std::size_t rows = variant >= 3 ? (four_rows ? 4 : 3) : tops.size();
  for (std::size_t i = 0; i < rows; ++i) {
    if (fy > tops[i] && fy < tops[i] + 19.0f) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Stacks the lines in a box 10 units in from the left and bottom edges of the screen. The frame's
// origin is subtracted because sprite positions count from the HUD frame, not from the screen's
// corner. Two lines give a box 17 * 2 + 6 = 40 high.
void draw_overlay_lines(::open_driftmoor::hud::art::HudArt& art, geo::Sprites& sprites, std::span<const std::string_view> lines) {
  if (lines.empty()) return;
  const std::size_t first = sprites.size();
  const auto screen = geo::hud_screen();
  const auto o = geo::frame_origin();
  float widest = 0.0f;
  for (const auto& l : lines) widest = std::max(widest, geo::measure_text_run(art, l, 14.0f));
  const float h = 17.0f * static_cast<float>(lines.size()) + 6.0f;
  const float left = 10.0f - static_cast<float>(o[0]);
  const float top = static_cast<float>(static_cast<std::int64_t>(screen[1]) - o[1]) - 10.0f - h;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    geo::emit_text_run(art, sprites, lines[i], std::trunc(left + 6.0f), std::trunc(top + 3.0f + 17.0f * static_cast<float>(i)),
                       14.0f, geo::kWhite);
  }
  // The box goes under its texts: its sprite is put before them.
  geo::push_flat(sprites, art, {left, top, widest + 12.0f, h}, {0.0f, 0.0f, 0.0f, 0.45f});
  // Moves just the last sprite to the front of this call's sprites and shifts the texts up by one,
  // so it relies on push_flat having added exactly one.
  std::rotate(sprites.begin() + static_cast<std::ptrdiff_t>(first), sprites.end() - 1, sprites.end());
  geo::realign_text_runs(sprites, first, 0.0f, 0.0f);
}

// Returns whether a sound is due, which is when the frame hovers a row and the stored hover was
// not that row of that box; resting on a row stays silent. Kind 2 only clears the stored kind, so
// the next hovered row sounds again, even if it is the same one.
bool hover_changes(hud_pass::Hover& stored, const hud_pass::Hover& frame) {
  if (frame.kind == 2) {
    stored.kind = 0;
    return false;
  }
  const bool play = frame.kind == 1 && (stored.kind != 1 || stored.box_kind != frame.box_kind || stored.row != frame.row);
  stored = frame;
  return play;
}

// The upload happens once, marked by the flag in the scene state. While the pad kind comes back as
// 255 the flag stays unset and the check is repeated on the next call, so a pad attached later
// still gets its glyphs.
void pad_glyph_atlas_phase(state::AppState& app) {
  auto& s = app.scene_state;
  if (s.glyph_atlas || !app.front) return;
  // The first pad hint asks for the atlas: a pad family named for the run or
  // an attached mapped pad.
  const auto& switches = kvq_game::enhanced::ensure_env_switches();
  const auto attached = hud_size::attached_pad_kind(app.pads ? &*app.pads : nullptr);
  if (hud_size::pad_kind(switches.text(kvq_game::enhanced::Switch::kvq_pad_kind), attached) == 255) return;
  const auto atlas = hr::draw_pad_glyphs();
  app.hud_handoff.glyph_atlas = fr::upload_image_levels(*app.front, atlas.width, atlas.height, atlas.levels);
  s.glyph_atlas = true;
  KVQ_DEBUG("pad glyph atlas uploaded", field("texture", *app.hud_handoff.glyph_atlas));
}

// The thirteen (x, y) element positions of the HUD configuration's section
// for this layout and screen (made from its template when missing); none
// without HUD files.
std::optional<std::array<std::array<float, 2>, 13>> configured_placements(state::AppState& app, std::uint32_t layout,
                                                                         const std::array<std::uint32_t, 2>& size) {
  namespace hc = hud_config;
  // The flag is set before the load, so a configuration that fails to load is not tried again each
  // frame.
  if (!app.hud_config_loaded) {
    app.hud_config_loaded = true;
    const auto data = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Data";
    app.hud_config = hc::load_hud_config(std::pair(app.own_replay_path.parent_path(), app.player_name), data);
    KVQ_DEBUG("HUD configuration", field("loaded", app.hud_config.has_value()));
  }
  if (!app.hud_config || hc::section_count(*app.hud_config) == 0) return std::nullopt;
  // Capped before the cast, because a size above INT32_MAX has no place in the signed type.
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(size[0], INT32_MAX));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(size[1], INT32_MAX));
  const std::size_t section = hc::ensure_hud_config_section(*app.hud_config, std::min<std::uint32_t>(layout, 3), w, h);
  const auto entry = hc::hud_config_entry(*app.hud_config, section);
  if (!entry) return std::nullopt;
  // The entry holds x and y in turn, so element 2 is read from positions 4 and 5.
  std::array<std::array<float, 2>, 13> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {static_cast<float>((*entry)[2 * i]), static_cast<float>((*entry)[2 * i + 1])};
  return out;
}

void race_hud_phase(state::AppState& app) {
  auto& h = app.hud_handoff;
  auto& sprites = app.scene_state.scene.sprites;
  // 1. Run marks, and where this frame's HUD starts.
  geo::clear_run_marks();
  h.hud_first = sprites.size();
  const auto& size = app.scene_state.hud_screen_size;
  geo::set_hud_screen(size[0], size[1]);
  const auto layout = app.services.front_end ? app.services.front_end->option_choice("Display.ScreenLayout") : std::nullopt;
  geo::set_hud_placements(layout.value_or(0), configured_placements(app, layout.value_or(0), size));
  h.clock_now = results::hud_time(app);
  // 2. Blink.
  auto& timer = app.race.hud_display.blink;
  // The blink runs from race tick 449 on and not in a replay. When a condition fails the shown
  // phase is 0, but the timer keeps its count and phase and goes on from them later.
  if (race_present(app) && h.blink_switch && !h.blink_suppressed && app.race.race_tick >= 449 && !replay_playing(app) &&
      h.blink_hold >= 0) {
    step_blink(timer, app.race.race_tick);
    h.blink = timer.phase;
  } else {
    h.blink = 0;
  }
  // 3. Result rows and the leader's picture (remote pictures come with the launch's seats).
  bool picture_shown = false;
  // The 0 is only a filler; picture_shown tells draw_hud whether there is a picture.
  kvq_renderer::scene::TextureId picture = 0;
  if (app.race.end.result && app.front) {
    const auto rows = results::race_result_rows(app);
    if (!rows.empty()) {
      if (const auto leader = leader_picture(app, rows.front())) {
        picture_shown = true;
        picture = *leader;
      }
    }
  }
  // 4. The HUD. The pointer maps onto its 640 x 480 frame, centred unscaled
  // in the HUD's screen.
  app.window_loop.race_overlay_present = app.hud_art.has_value() && race_present(app);
  app.window_loop.race_render_size = {app.scene_state.hud_screen_size[0], app.scene_state.hud_screen_size[1]};
  // Cleared before drawing, so a frame without a HUD or a dialog ends with no hover left over from
  // the one before.
  h.frame_hover = hud_pass::Hover{};
  if (app.hud_art) {
    if (app.hud_art && h.glyph_atlas) {
      app.hud_art->pad_glyph_row = app.scene_state.pad_kind;
      app.hud_art->pad_glyph_texture = *h.glyph_atlas;
    }
  }
  bool closed = false;
  if (app.hud_art && race_present(app)) {
    app.hud_pass.event_run = hud_pass::event_run_of(app.race);
    // A closed page is only noted here; the change to the next one waits until this frame's
    // drawing and counting are done.
    closed = hud_pass::draw_hud(app, app.scene_state.aspect, h.blink, picture_shown, picture, h.frame_hover);
  }
  results::ConeHitInput cones;
  cones.hud_loaded = app.hud_art.has_value();
  cones.player_car = race_present(app);
  cones.mission_active = app.race.mission.has_value();
  cones.playback = replay_playing(app);
  cones.cones = app.race.cones;
  cones.effects_level = app.audio_levels.sfx_level;
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  // Called with or without a race, since the input carries those states as flags. The binding is
  // null when the sound service is of another kind.
  results::count_cone_hits(h.cone_hits, cones, sound ? &sound->binding() : nullptr);
  app.hud_pass.hit_count = h.cone_hits.events;
  if (closed) {
    // The closed page gives way to the next; its overlay counters start over.
    app.hud_pass.panels.overlay = {};
    results::next_result_page(app);
  }
}

void dialogs_overlay_phase(state::AppState& app) {
  auto& h = app.hud_handoff;
  auto& sprites = app.scene_state.scene.sprites;
  // 5. Horn.
  player_horn(app);
  // 6. Dialogs: the race flow's, drawn over the paused race unless photo
  // mode or the replay controls froze the picture.
  open_race_dialog(app);
  const bool frozen = app.window_loop.freeze || app.window_loop.photo.on;
  if (!frozen && h.dialog.open && app.hud_art && app.hud_art->default_font) {
    auto& art = *app.hud_art;
    art.box_height = hr::kBoxOpenHeight;
    art.box_clock = h.clock_now;
    art.box_clock_start = 0;
    draw_dialog(app, art, sprites);
    // The dialog lies over the HUD, so whatever hover the HUD reported is replaced even when the
    // mouse is on none of the dialog's rows.
    h.frame_hover = hud_pass::Hover{0, h.dialog.variant, {}, 0};
    if (app.front && h.dialog.mouse) {
      const auto row = dialog_row_at(h.dialog.variant, h.dialog.fourth_row.has_value(), (*h.dialog.mouse)[0],
                                     (*h.dialog.mouse)[1]);
      if (row) {
        // Only a mouse that has moved since the last frame changes the selection; otherwise a
        // resting pointer would take it back from the keys each frame. The box is already drawn by
        // now, so the new selection shows from the next frame.
        if (h.dialog.mouse != h.dialog.mouse_seen) {
          h.dialog.selected = *row;
          select_race_dialog_row(app, *row);
        }
        h.frame_hover = hud_pass::Hover{1, h.dialog.variant, {}, *row};
      }
    }
    h.dialog.mouse_seen = h.dialog.mouse;
  }
  // 7. Overlay start: the HUD hidden, or photo mode, cuts this frame's HUD.
  geo::clear_run_marks();
  // I_TOGGLEPAUSEMENU hides the pause menu or the result overlay while one is up.
  const bool hidden = app.overlay_hidden && (app.race.pause.paused || app.race.end.result.has_value());
  // The cut takes the dialog's sprites along with the HUD's, as both lie past the mark. The size
  // check keeps resize from growing the list with blank sprites.
  if ((app.window_loop.photo.on || hidden) && sprites.size() > h.hud_first) sprites.resize(h.hud_first);
  h.overlay_first = sprites.size();
  // What a photo still keeps: everything below the overlay.
  app.photo_controls.hud_sprite_count = sprites.size();
  // 8. The photo overlay's lines come with photo mode's texts; none yet.
}

void hover_sound_phase(state::AppState& app) {
  auto& h = app.hud_handoff;
  // hover_changes stands first in the condition because it also stores the frame's hover, which
  // must happen even without a front end to play the sound.
  if (hover_changes(h.hover, h.frame_hover) && app.services.front_end) app.services.front_end->play_fe_sound(kHoverSound);
}

void install_hud_phases(FramePhases& phases) {
  phases.pad_glyph_atlas = pad_glyph_atlas_phase;
  phases.race_hud = race_hud_phase;
  phases.horn_dialogs_overlay = dialogs_overlay_phase;
  phases.hover_sound = hover_sound_phase;
}

// Art from an earlier launch is released through the front before the new art replaces it. The
// reset and the phases go ahead even when loading gives no art, and the return value tells whether
// there is any.
bool launch_hud_art(state::AppState& app, fr::RendererFront& front, bool night, bool mph) {
  if (app.hud_art) ::open_driftmoor::hud::art::release_hud_art(*app.hud_art, front);
  ::open_driftmoor::hud::art::LoadOptions options;
  if (const auto& d = app.race.settings.dials) options.dials = ::open_driftmoor::hud::art::parse_car_dials(*d);
  options.night = night;
  options.miles_per_hour = mph;
  app.hud_art = ::open_driftmoor::hud::art::load_hud_art(front, app.game_data_root, options);
  // This reset must come before the mission's goals are written below, or it would wipe them.
  app.hud_pass = hud_pass::HudPassState{};
  // A mission's goals: its time box, damage alert and presenter.
  if (const auto& mission = app.race.settings.mission) app.hud_pass.goals = hud_pass::mission_event_goals(*mission);
  reset_hud_keys(app);
  app.hud_handoff.cone_hits = {};
  install_hud_phases(app.scene_state.phases);
  KVQ_DEBUG("HUD art", field("present", app.hud_art.has_value()));
  return app.hud_art.has_value();
}

// The map is built into the loaded art, so launch_hud_art has to come first; without art this does
// nothing.
void launch_hud_track_map(state::AppState& app, fr::RendererFront& front, const kvq_game::race::RaceTrack& track) {
  if (app.hud_art) ::open_driftmoor::hud::art::build_track_map(*app.hud_art, front, track);
}

}  // namespace open_driftmoor::app::render_scene::hud_handoff
