/*
 * Plays a click at a given point of the front end and logs whether the screen would take it,
 * sampled before and after the widgets are built. The pointer is placed first, the screen is
 * stepped so it can settle, and only then is the first sample taken. Stepping or the widget hook
 * may end the screen, so each use tests fe_screen again.
 */
#include "open_driftmoor/app/glue/scripted/fe_click.hpp"

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::scripted");

using kvq_base::log::field;
namespace layout = kvq_game::layout;

std::string click_index_text(const std::optional<std::uint64_t>& v) {
  return v ? std::to_string(*v) : std::string("none");
}

std::string acceptance_text(const std::optional<ClickAcceptance>& a) {
  if (!a) return "none";
  return fmt::format("takes={} element={} focused={} part={}", a->takes, click_index_text(a->element),
                     click_index_text(a->focused), a->part);
}

// The screen's own time only; a transition that ends the screen stops it.
void step_click_screen(state::AppState& app, std::uint32_t steps) {
  for (std::uint32_t i = 0; i < steps && app.fe.fe_screen; ++i)
    layout::transition::tick_screen(*app.fe.fe_screen, kClickStepMs);
}

}  // namespace

// The element comes from the pointer stored in the screen, not from x and y, which serve only the
// list part; the pointer must therefore be set beforehand. With element 4 under the pointer, takes
// is true if nothing or 4 is focused, and false if 2 is.
ClickAcceptance click_acceptance(const layout::screen::Screen& screen, float x, float y) {
  ClickAcceptance out;
  out.element = layout::pointer::hit_index(layout::pointer::element_under_pointer(screen));
  out.focused = layout::pointer::screen_focused_element(screen);
  out.takes = out.element && (!out.focused || *out.focused == *out.element);
  const auto part = layout::combo::list_part_at(screen, x, y);
  out.part = part ? fmt::format("{}:{}", part->element, part->row) : std::string("none");
  return out;
}

void fe_click_at(state::AppState& app, float x, float y, kvq_platform::window::ActiveLoop* loop) {
  auto& fe = app.fe;
  auto& hooks = *app.window_loop.hooks;
  fe.fe_pointer = std::pair{x, y};
  app.window_loop.pointer = {true, x, y};
  std::optional<ClickAcceptance> before;
  if (fe.fe_screen) {
    // Clearing first makes the next call an arrival at the point, even if the pointer was already
    // there.
    layout::pointer::set_screen_pointer(*fe.fe_screen, std::nullopt);
    layout::pointer::set_screen_pointer(*fe.fe_screen, layout::pointer::Point{x, y});
    step_click_screen(app, kClickSettleSteps);
    if (fe.fe_screen) before = click_acceptance(*fe.fe_screen, x, y);
  }
  hooks.build_fe_widgets(app, loop, true);
  hooks.build_fe_widgets(app, loop, false);
  std::optional<ClickAcceptance> after;
  // The hook may have changed the screen, so this sample can describe a different one from before.
  if (fe.fe_screen) after = click_acceptance(*fe.fe_screen, x, y);
  KVQ_INFO("KVQ_FE_CLICKS click", field("x", x), field("y", y), field("before", acceptance_text(before)),
           field("after", acceptance_text(after)), field("open", click_index_text(fe.menu.open_combo)));
  // Runs after the log line, so what was logged does not include these steps.
  step_click_screen(app, kClickAfterSteps);
}

}  // namespace open_driftmoor::app::glue::scripted
