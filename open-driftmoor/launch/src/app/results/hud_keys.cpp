/*
 * Turns HUD key presses into changes of the race's HUD key state, and decides what a pause press
 * does in a network race. The map and mirror helpers change a flag and stamp the matching slide
 * with the time from hud_time, so the state and its slide start together. Both entry points ask
 * pages_up about the result pages: hud_key then ignores the key, while pause_action leaves without
 * raising its notice first.
 */
#include "open_driftmoor/app/results/hud_keys.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::results {
namespace {

constexpr std::string_view kHudTarget = "open_driftmoor::app::results";
constexpr std::string_view kPauseTarget = "open_driftmoor::app::net::race";

std::string opt_text(const std::optional<std::uint64_t>& v) { return v ? fmt::format("Some({})", *v) : "None"; }

std::string keys_text(const HudKeys& k) {
  return fmt::format("HudKeys {{ map_kept: {}, map: {}, mapscale: {}, live: {}, rearview: {}, map_at_hide: {}, "
                     "mirror_at_hide: {}, boxes: {} }}",
                     opt_text(k.map_kept), k.map, k.mapscale, k.live, k.rearview, k.map_at_hide, k.mirror_at_hide,
                     k.boxes);
}

// Whether the result pages are up: a result stored and a page not passed.
bool pages_up(state::AppState& app) {
  if (!app.race.end.result) return false;
  // The list is moved out, filled and moved back, so repeated calls reuse one allocation. Until
  // the move back the race's own list is empty.
  std::vector<ResultPage> pages = std::move(app.race.end.page_list);  // the race's kept storage
  race_result_pages(app, pages);
  // An index equal to the page count means that every page has been passed.
  const bool up = app.race.end.pages.index < pages.size();
  app.race.end.page_list = std::move(pages);
  return up;
}

void slide(RaceEnd& end, SlidePart part, std::uint8_t direction, std::uint64_t now) {
  end.slides[static_cast<std::size_t>(part)] = {direction, now};
}

void slide_panels(RaceEnd& end, std::uint8_t direction, std::uint64_t now) {
  for (SlidePart part : {SlidePart::panel_a, SlidePart::panel_b}) {
    // Only a repeated slide out keeps its first start time; a slide in restarts on each call.
    auto& s = end.slides[static_cast<std::size_t>(part)];
    if (direction == kSlideOut && s.direction == kSlideOut) continue;  // already on its way out
    s = {direction, now};
  }
}

void map_out(RaceEnd& end, std::uint64_t now) {
  auto& k = end.hud_keys;
  // The mode must be kept before it is zeroed. With map 3 this leaves map_kept 3 and map 0, and
  // map_in later restores 3.
  k.map_kept = k.map;
  k.map = 0;
  slide(end, SlidePart::map, kSlideOut, now);
}

void map_in(RaceEnd& end, std::uint64_t now) {
  auto& k = end.hud_keys;
  k.map = k.map_kept.value_or(1);
  k.map_kept.reset();
  slide(end, SlidePart::map, kSlideIn, now);
}

void mirror(RaceEnd& end, bool on, std::uint64_t now) {
  end.hud_keys.rearview = on;
  slide(end, SlidePart::mirror, on ? kSlideIn : kSlideOut, now);
}

}  // namespace

std::uint64_t hud_time(const state::AppState& app) {
  const double t = static_cast<double>(app.race.race_tick) + app.race.end.frame_fraction + app.race.end.paused_ticks;
  // Written as a negated test so that NaN also ends up as 0.
  if (!(t > 0.0)) return 0;
  // The literal rounds to 2^64 as a double, and casting a value that large to 64 bits is
  // undefined, so it saturates first. In the normal case 100 ticks, a fraction of 0.5 and 20
  // paused ticks give 120.
  if (t >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(t);
}

void hud_key(state::AppState& app, std::uint8_t key) {
  auto& end = app.race.end;
  if (end.menu.open || end.notice.shown || end.replay_bar_open || end.race_status_cue != 0 || pages_up(app)) return;
  const std::uint64_t now = hud_time(app);
  auto& k = end.hud_keys;
  switch (key) {
    case 25:  // the whole HUD
      if (k.live) {
        k.live = false;
        // Map and mirror visibility are noted before the helpers run, because those clear the very
        // values read here. Showing the HUD again brings back just what was visible at this
        // moment.
        k.map_at_hide = k.map != 0;
        if (k.map != 0) map_out(end, now);
        k.mirror_at_hide = k.rearview;
        if (k.rearview) mirror(end, false, now);
        slide_panels(end, kSlideOut, now);
      } else {
        k.live = true;
        if (k.map_at_hide) map_in(end, now);
        if (k.mirror_at_hide) mirror(end, true, now);
        slide_panels(end, kSlideIn, now);
      }
      break;
    case 26:  // mirror
      if (k.rearview) {
        mirror(end, false, now);
      } else if (k.live) {
        // Turning the mirror or the map off works at any time, but turning one on needs the HUD to
        // be live.
        mirror(end, true, now);
      }
      break;
    case 27:  // map
      if (k.map != 0) {
        map_out(end, now);
      } else if (k.live) {
        map_in(end, now);
      }
      break;
    case 28: k.boxes = !k.boxes; break;
    // Cycles 1, 3, 2 and back to 1; any other value, 0 included, becomes 1.
    case 32: k.map = k.map == 1 ? 3 : k.map == 3 ? 2 : 1; break;
    // A scale of 0 acts as 1 in both directions: up goes 0, 2, 3, 4 and stays at 4, down stops at
    // 1.
    case 35: k.mapscale = k.mapscale == 0 ? 2 : std::min<std::uint64_t>(k.mapscale + 1, 4); break;
    case 36: k.mapscale = k.mapscale <= 1 ? 1 : k.mapscale - 1; break;
    default: break;
  }
  KVQ_LOG_INFO(kHudTarget, "HUD key", field("a", key), field("keys", display(keys_text(k))));
}

// Returns true when the race is to be left. Without a session the link counts as not live.
bool pause_action(state::AppState& app, std::uint8_t argument) {
  auto& end = app.race.end;
  bool live = false;
  if (const auto* session = app.services.net_session.get()) {
    const auto reason = session->link_reason_code();
    live = !session->link_state_flag() || (reason && *reason == 14 && !session->torn_down());
  }
  const bool pages = pages_up(app);
  const bool early = app.race.race_tick < kEarlyPauseTicks;
  if (!end.menu.open && !pages && !end.notice.shown) {
    end.notice.shown = true;
    end.notice.text_id = kPauseNoticeText;
    end.notice.state_a = 1;
    app.services.scene->reset_camera_for_pause();
    KVQ_LOG_INFO(kPauseTarget, "pause action (0x415110): HInfo 18190 queued (0x426800, game type 3)",
                 field("live", live), field("key", argument));
    // On a live link or early in the race the first press just shows the notice, and a second
    // press finds it shown and leaves. Otherwise the same press goes on and leaves at once,
    // clearing the notice it has just set.
    if (live || early) return false;
  }
  KVQ_LOG_INFO(kPauseTarget, "pause action (0x415110): 0x41523A - leave the race (0x416AC0(1))", field("live", live),
               field("key", argument));
  end.menu.open = false;
  end.notice.shown = false;
  end.notice.state_a = 0;
  return true;
}

}  // namespace open_driftmoor::app::results

namespace open_driftmoor::app::simulate {

void run_hud_key(state::AppState& app, std::uint8_t key) { results::hud_key(app, key); }
bool network_pause_action(state::AppState& app, std::uint8_t argument) { return results::pause_action(app, argument); }

}  // namespace open_driftmoor::app::simulate
