/*
 * Waits for a pad input after a control row asked for a new binding, then stores it and takes the
 * focus off the row's input box. The wait spans frames through two fields of the frame state: the
 * row's name and a baseline of the pads. Both are cleared on a capture or when the screen has no
 * input boxes left.
 */
#include <string>
#include <utility>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/state.hpp"

// The capture of a new control binding from the pads.
namespace open_driftmoor::app::fe_events {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using kvq_base::log::field;
namespace bindings = kvq_input::bindings;
using kvq_game::layout::screen::Screen;

struct InputAccessor {
  std::uint64_t element = 0;  // global
  std::string accessor;
};

// The elements taking input, panels included, with their accessors.
void collect_input_accessors(const Screen& s, std::uint64_t base, std::vector<InputAccessor>& out) {
  for (const std::uint64_t i : s.active_inputs) {
    if (i >= s.elements.size()) continue;
    if (const auto a = kvq_formats::lc::lc_element_str(s.elements[i], "accessor"))
      out.push_back({base + i, std::string(*a)});
  }
  // Numbers run on through the screen's own elements, then each panel with its nested panels. A
  // screen of 10 elements with panels of 4 and 3 starts them at 10 and 14. The order must match
  // the global numbering that unfocus_input_box takes.
  base += s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    collect_input_accessors(*panel, base, out);
    base += kvq_game::layout::panels::screen_element_count(*panel);
  }
}

}  // namespace

void rebinding_capture(state::AppState& app) {
  auto& f = app.frame;
  if (!app.fe.fe_screen) return;
  Screen& s = *app.fe.fe_screen;
  std::vector<InputAccessor> inputs;
  collect_input_accessors(s, 0, inputs);
  if (inputs.empty()) {
    f.rebind_capture.reset();
    f.rebind_baseline.reset();
    return;
  }
  if (!f.rebind_capture) return;
  // Without a pad layer no pad input can arrive: the wait goes on.
  if (!app.pads) return;
  const auto& now = app.pads->snapshots;
  // The first frame of a wait only records the pads, giving later frames something to compare
  // against.
  if (!f.rebind_baseline) {
    f.rebind_baseline = now;
    return;
  }
  const auto input = bindings::capture_binding(*f.rebind_baseline, now);
  if (!input) return;
  const std::string row = std::move(*f.rebind_capture);
  // Moving the string out leaves the optional engaged, so it needs this reset to end the wait.
  f.rebind_capture.reset();
  f.rebind_baseline.reset();
  const auto action = app.window_loop.hooks ? app.window_loop.hooks->controller_action_index(row) : std::nullopt;
  // The bound guards the table index below. A row without a valid action still loses its focus.
  if (action && *action < bindings::kActionCount) {
    bindings::rebind_action(app.input, bindings::kInputActions[*action].code, *input);
    KVQ_INFO("control rebound", field("row", row), field("kind", static_cast<std::uint32_t>(input->kind)),
             field("device", input->device), field("index", input->index), field("dir", input->direction),
             field("pov", input->hat_direction));
  }
  for (const auto& in : inputs)
    if (in.accessor == row) kvq_game::layout::input::unfocus_input_box(s, in.element);
}

}  // namespace open_driftmoor::app::fe_events
