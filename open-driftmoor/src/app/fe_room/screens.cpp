/*
 * Draws the front end as layers of sprites appended to one list, back to front, under one shared
 * fade. With an empty layout_stack, fe_screen is the base; otherwise the stack's front entry is
 * the base and fe_screen is the topmost screen. draw_fe_screen_stack first calls share_base_fade,
 * which reads the base's transition and copies it to the other screens, and then draws. The order
 * of its draw calls decides what covers what.
 */
#include "open_driftmoor/app/fe_room/screens.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/units.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_room/sprites.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

namespace draw = kvq_game::layout::draw;
namespace overlays = kvq_game::layout::overlays;
namespace prim = kvq_game::layout::primitives;
namespace transition = kvq_game::layout::transition;
using kvq_game::layout::screen::Screen;

constexpr std::uint8_t kCareerGameType = 4;

void set_fade(Screen& s, const TransitionLevel& fade) {
  s.panel_level = fade.level;
  s.panel_closing = fade.closing ? 1 : 0;
}

// Needs fe_screen set when the stack is empty; share_base_fade and draw_fe_screen_stack return
// early without it.
Screen& base_of(fe::FeState& fe) { return fe.layout_stack.empty() ? *fe.fe_screen : fe.layout_stack.front().screen; }

void mark_chain(Screen& s, bool over_room) {
  for (Screen* p = &s; p != nullptr; p = p->next.get()) p->over_room = over_room;
}

// The page hook of the base screen upper-cased, without building a string:
// an id longer than the buffer is none of the listed pages.
bool base_hides_career_panel(const Screen& base) {
  // A missing or empty callbacklist falls back to this name, so the base still goes through the
  // page test.
  std::string_view id = "ID_NONE";
  std::optional<std::string_view> own;
  if (!base.elements.empty()) own = kvq_formats::lc::lc_element_str(base.elements.front(), "callbacklist");
  if (own && !own->empty()) id = *own;
  std::array<char, 32> upper{};
  if (id.size() > upper.size()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return hides_career_panel(std::string_view(upper.data(), id.size()));
}

}  // namespace

void draw_room_fade(const Screen& screen, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out) {
  const std::uint32_t level = transition::screen_transition_level(screen).level;
  if (level == 0) return;
  // The level is capped before the division, so alpha stays within 0 to 1; half of kFullLevel
  // gives a half-transparent black.
  const float alpha = static_cast<float>(std::min(level, transition::kFullLevel)) / transition::kFullLevel;
  auto& veil = prim::emplace_rect(out, screen.white_texture, kvq_game::layout::units::layout_mapping(aspect),
                                  {0.0f, 0.0f, 640.0f, 480.0f}, {0.0f, 0.0f, 0.0f, alpha});
  // The whole frame, the side bars' strips too.
  veil.pos = {0.0f, 0.0f};
  veil.size = {aspect, 1.0f};
}

// A box that is no longer visible still counts while its fade is above 0. A true result also means
// that fe.dialog may be dereferenced.
bool info_box_shown(const fe::FeState& fe) { return fe.dialog && (fe.dialog->visible || fe.dialog->fade > 0); }

void draw_room_info_box(const Screen& screen, const overlays::FeDialog& box, float aspect, bool pressed_look,
                        std::vector<kvq_renderer::sprite::Sprite>& out) {
  const auto sprites = overlays::draw_room_dialog(screen, box, aspect, screen.strings.get(), pressed_look);
  out.insert(out.end(), sprites.begin(), sprites.end());
}

TransitionLevel share_base_fade(fe::FeState& fe) {
  if (!fe.fe_screen) {
    if (fe.bottom_bar) set_fade(*fe.bottom_bar, {});
    return {};
  }
  Screen& base = base_of(fe);
  // Cleared before the level is read: this screen may have covered another one earlier and still
  // hold the level handed to it then, which could otherwise be passed on again.
  set_fade(base, {});
  const TransitionLevel fade = transition::screen_transition_level(base);
  // Starts at 1 because entry 0 is the base, whose own transition is the source.
  for (std::size_t i = 1; i < fe.layout_stack.size(); ++i) set_fade(fe.layout_stack[i].screen, fade);
  if (!fe.layout_stack.empty()) set_fade(*fe.fe_screen, fade);
  if (fe.bottom_bar) set_fade(*fe.bottom_bar, fade);
  return fade;
}

void mark_screens_over_room(fe::FeState& fe, bool over_room) {
  if (fe.fe_screen) mark_chain(*fe.fe_screen, over_room);
  // Stack entries between the front one and fe_screen keep the mark they had.
  if (!fe.layout_stack.empty()) mark_chain(fe.layout_stack.front().screen, over_room);
}

// True also guarantees bottom_bar and fe_screen, which draw_fe_screen_stack relies on when it
// draws the panel.
bool shows_career_panel(const fe::FeState& fe) {
  if (fe.fe_game_type != kCareerGameType || !fe.bottom_bar || !fe.fe_screen) return false;
  const Screen& base = fe.layout_stack.empty() ? *fe.fe_screen : fe.layout_stack.front().screen;
  return !base_hides_career_panel(base);
}

void draw_fe_screen_stack(state::AppState& app, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out) {
  auto& fe = app.fe;
  const TransitionLevel fade = share_base_fade(fe);
  // No state keeps a pressed look for the box: its buttons show lit or not.
  constexpr bool kPressedLook = false;
  const bool info_box = info_box_shown(fe);
  if (!fe.fe_screen) {
    // Without a screen the bottom bar lends its strings to the box; with neither, nothing is
    // drawn.
    if (info_box && fe.bottom_bar) draw_room_info_box(*fe.bottom_bar, *fe.dialog, aspect, kPressedLook, out);
    return;
  }
  // The bound elements show the application's named values.
  const accessors::AppAccessorTexts texts(app);
  const draw::DrawInputs in{aspect, nullptr, std::nullopt, &texts};
  Screen& base = base_of(fe);
  // The base screen's background, then the career panel under the base.
  if (base.next) draw::draw_screen_into(*base.next, in, out, nullptr, true);
  if (shows_career_panel(fe)) {
    const auto* session = accessors::car_sources::career_session(app);
    // Without a session, era and year are 0 and the flag passed along tells the panel that there
    // is none.
    const auto era = session ? static_cast<std::uint32_t>(session->career.era) : 0u;
    const auto year = session ? std::int64_t{session->career.year} : 0;
    const auto panel = overlays::draw_career_tabs(*fe.bottom_bar, aspect, fe.bottom_bar->strings.get(), fade.level,
                                                  session != nullptr, era, year);
    out.insert(out.end(), panel.begin(), panel.end());
  }
  draw::draw_screen_into(base, in, out, nullptr, false);
  if (fe.bottom_bar) {
    // The veil goes in after the base and before the bar's own sprites, so it darkens the base and
    // the career panel but not the bar or the screens above it.
    draw_room_fade(*fe.bottom_bar, aspect, out);
    draw::draw_screen_into(*fe.bottom_bar, in, out, nullptr, true);
  }
  if (!fe.layout_stack.empty()) {
    for (std::size_t i = 1; i < fe.layout_stack.size(); ++i)
      draw::draw_screen_into(fe.layout_stack[i].screen, in, out, nullptr, false);
    draw::draw_screen_into(*fe.fe_screen, in, out, nullptr, false);
  }
  if (info_box) draw_room_info_box(*fe.fe_screen, *fe.dialog, aspect, kPressedLook, out);
}

}  // namespace open_driftmoor::app::fe_room
