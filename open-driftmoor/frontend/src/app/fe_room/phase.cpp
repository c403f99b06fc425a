/*
 * Fades the front end's room out and in when the screen that decides it changes. request_fe_room
 * compares the wanted room with the current one and starts a phase, fe_room_kind advances that
 * phase by one frame's time, and the cover functions turn it into an amount of cover. They share
 * app.room, where fe_room and fe_room_phase change together. A swap runs through fading_out,
 * pick_room, fading_in and shown, and the deciding screen is read afresh when the fade-out ends.
 */
#include "open_driftmoor/app/fe_room/phase.hpp"

#include <algorithm>

#include "kvq_formats/lc.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

// Fade progress scaled so that kFadeMs gives kCoverFull; halfway through the time it is half of
// that. The product is taken in 64 bits and capped, so a long elapsed time cannot wrap back to a
// small value.
std::uint32_t fade_e(const RoomPhaseState& p) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{p.elapsed_ms} * kCoverFull / kFadeMs,
                                                            0xFFFFFFFFu));
}

void start(RoomPhaseState& p, RoomPhase phase) { p = {phase, kFadeWaitFrames, 0}; }

// The `none` step: the deciding screen's room fades in.
void pick_room(state::AppState& app) {
  bool has_screen = false;
  auto& r = app.room;
  r.fe_room = deciding_room(app, has_screen);
  start(r.fe_room_phase, r.fe_room ? RoomPhase::fading_in : RoomPhase::none);
}

// The fade's clock waits for the countdown; true once the fade is over.
bool fade_step(RoomPhaseState& p, std::uint32_t frame_ms) {
  // The old countdown is kept because the frame that takes it from 1 to 0 must not add time yet;
  // elapsed_ms first grows on the frame after.
  const std::uint32_t before = p.countdown;
  if (before == 0) p.elapsed_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                       std::uint64_t{p.elapsed_ms} + frame_ms, 0xFFFFFFFFu));
  if (p.countdown > 0) --p.countdown;
  if (before > 1) return false;
  return fade_e(p) >= kCoverFull;
}

}  // namespace

const RoomDef* deciding_room(const state::AppState& app, bool& has_screen) {
  const auto& fe = app.fe;
  const kvq_game::layout::screen::Screen* screen = nullptr;
  // The first entry of the layout stack decides, not the last one; fe_screen counts only while the
  // stack is empty.
  if (!fe.layout_stack.empty()) screen = &fe.layout_stack.front().screen;
  else if (fe.fe_screen) screen = &*fe.fe_screen;
  has_screen = screen != nullptr;
  if (screen == nullptr) return nullptr;
  std::string_view text;
  if (!screen->elements.empty()) text = kvq_formats::lc::lc_element_str(screen->elements.front(), "room").value_or("");
  return kvq_game::room::room_kind_for_screen(text);
}

void request_fe_room(state::AppState& app) {
  auto& r = app.room;
  auto& p = r.fe_room_phase;
  bool has_screen = false;
  const RoomDef* next = deciding_room(app, has_screen);
  if (!has_screen) {
    if (p.phase == RoomPhase::none) return;
    // With no screen at all the room is dropped at once, without a fade-out.
    r.fe_room = nullptr;
    start(p, RoomPhase::none);
    return;
  }
  if (p.phase == RoomPhase::none) {
    r.fe_room = next;
    start(p, next ? RoomPhase::fading_in : RoomPhase::none);
    return;
  }
  // A screen that names no known room leaves the current room and its phase as they are.
  if (next == nullptr) return;
  if (r.fe_room != nullptr && next->screen_id == r.fe_room->screen_id) return;
  // A fade-out already running is not restarted, since that would reset its clock; pick_room will
  // find the newest room at its end anyway.
  if (p.phase != RoomPhase::fading_out) start(p, RoomPhase::fading_out);
}

void fe_room_kind(state::AppState& app, std::uint32_t frame_ms) {
  auto& p = app.room.fe_room_phase;
  switch (p.phase) {
    case RoomPhase::none:
      pick_room(app);
      break;
    case RoomPhase::shown:
      break;
    case RoomPhase::fading_in:
      if (fade_step(p, frame_ms)) p.phase = RoomPhase::shown;
      break;
    case RoomPhase::fading_out:
      if (fade_step(p, frame_ms)) pick_room(app);
      break;
  }
}

std::uint32_t room_fade_cover(const RoomPhaseState& p) {
  const std::uint32_t e = fade_e(p);
  switch (p.phase) {
    case RoomPhase::fading_in:
      // Waiting frames hold the cover full before a fade-in and at 0 before a fade-out, so the
      // cover does not move until the clock does.
      return p.countdown != 0 ? kCoverFull : (e >= kCoverFull ? 0 : kCoverFull - e);
    case RoomPhase::fading_out:
      return p.countdown != 0 ? 0 : std::min(e, kCoverFull);
    default:
      return 0;
  }
}

std::uint32_t screen_transition_cover(const kvq_game::layout::screen::Screen* base) {
  if (base == nullptr || base->transition_phase == 0) return 0;
  // Borrows the room's fade curve by putting transition_ms in as the elapsed time. Transition
  // phase 1 uncovers the screen; other non-zero phases cover it.
  const std::uint32_t e = fade_e({RoomPhase::shown, 0, base->transition_ms});
  if (base->transition_phase == 1) return e >= kCoverFull ? 0 : kCoverFull - e;
  return std::min(e, kCoverFull);
}

float room_cover_fraction(const state::AppState& app) {
  // The stronger of the two covers wins instead of adding up, which keeps the fraction between 0
  // and 1.
  const std::uint32_t cover =
      std::max(room_fade_cover(app.room.fe_room_phase), screen_transition_cover(fe::base_screen(app.fe)));
  return static_cast<float>(cover) / static_cast<float>(kCoverFull);
}

// A slide or fly-in waiting for its reset is one left over from a room
// shown before: it holds nothing up.
bool room_busy(const state::AppState& app) {
  const auto& r = app.room;
  if (r.fe_room_phase.phase == RoomPhase::none) return false;
  if (r.dealer_slide.active && !r.dealer_slide_restart) return true;
  const auto& t = r.track_turntable;
  return t.tag != 2 && t.started && !t.finished;
}

}  // namespace open_driftmoor::app::fe_room
