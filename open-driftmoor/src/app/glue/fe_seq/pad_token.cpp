/*
 * Carries out one pad token and logs what the pad menu looks like afterwards. run_pad_token first
 * ticks the screens' transitions forward, looks the name up with pad_event_code, sends the event
 * and ticks again, so that the logged focus and pointer state comes after those transitions have
 * advanced. A name that isn't an event, such as "list", sends nothing but still produces the log
 * lines. The logging helpers read app.fe and don't change it.
 */
#include "pad_token.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/app/pad/menu.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::fe_seq {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::fe_seq");

using kvq_base::log::field;
namespace layout = kvq_game::layout;

std::string pad_index_text(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("none"); }

std::string pad_item_text(const pad::menu::PadTarget& item) {
  return fmt::format("{{element: {}, at: ({}, {}), row: {}, kind: {}}}", item.element, item.x, item.y, item.row,
                     static_cast<unsigned>(item.role));
}

// Logs the targets the pad can reach and the screen's combo boxes. Without a screen, strips reads
// "none", while a screen with no targets gives an empty list.
void log_pad_lists(const state::AppState& app) {
  const auto* screen = app.fe.fe_screen ? &*app.fe.fe_screen : nullptr;
  std::vector<std::string> targets;
  std::vector<std::uint64_t> strips;
  std::vector<std::string> customs;
  if (screen) {
    for (const auto& item : pad::menu::pad_menu_items(*screen)) {
      targets.push_back(pad_item_text(item));
      strips.push_back(item.element);
    }
    auto combos = layout::lists::collect_combo_accessors(*screen);
    // The combo boxes are logged in the opposite order to the one they're collected in.
    std::reverse(combos.begin(), combos.end());
    // A combo box without an accessor still gets an entry, with nothing after the colon, as in
    // "12:".
    for (const auto& [accessor, element] : combos) customs.push_back(fmt::format("{}:{}", element, accessor.value_or("")));
  }
  KVQ_INFO("KVQ_FE_KEYS pad strips",
           field("strips", screen ? fmt::format("{}", strips) : std::string("none")));
  KVQ_INFO("KVQ_FE_KEYS pad list", field("targets", fmt::format("[{}]", fmt::join(targets, ", "))));
  KVQ_INFO("KVQ_FE_KEYS pad customs", field("customs", fmt::format("[{}]", fmt::join(customs, ", "))));
}

void log_pad_values(const state::AppState& app) {
  const auto& fe = app.fe;
  const auto* screen = fe.fe_screen ? &*fe.fe_screen : nullptr;
  const auto& l = app.audio_levels;
  std::string dz = "none";
  std::string hsl = "none";
  if (screen) {
    const auto c = screen->controller_selection;
    // A selection outside the stored dead zones is logged as sixteen zeros, so the field keeps the
    // form of a list. "none" is left to mean that there's no screen.
    dz = c < screen->deadzones.size() ? fmt::format("{}", screen->deadzones[c].bounds)
                                       : fmt::format("{}", std::array<std::int32_t, 16>{});
    const auto focused = layout::pointer::screen_focused_element(*screen);
    // The picker's colour is logged only while a ColorBox that allows custom colours has the
    // focus. In other cases hsl stays "none".
    if (focused && *focused < screen->elements.size() && screen->elements[*focused].id == "KVQ5.ColorBox") {
      const auto custom = kvq_formats::lc::lc_element_int(screen->elements[*focused], "allowcustom");
      if (custom.value_or(0) != 0) hsl = fmt::format("{}", screen->picker_hsl);
    }
  }
  std::string gamma = "none";
  if (app.services.front_end) {
    if (const auto v = app.services.front_end->level_setting_value("Graphics.GammaCorrection")) gamma = std::to_string(*v);
  }
  KVQ_INFO("KVQ_FE_KEYS pad values", field("ranges", "[]"), field("setup", "none"),
           field("levels", fmt::format("[{}, {}, {}, {}, {}]", l.music_level, l.sfx_level, l.engine_level,
                                       l.speech_level, l.ambient_level)),
           field("dz", dz), field("hsl", hsl),
           field("year", app.race_setup ? std::to_string(app.race_setup->year) : std::string("none")),
           field("gamma", gamma));
}

}  // namespace

// Advances the screen and the bottom bar together by a fixed number of fixed-length ticks. It
// doesn't wait for real time, so the transition time added is the same on each call.
void settle_pad_screens(state::AppState& app) {
  for (std::uint32_t i = 0; i < kPadSettleSteps; ++i) {
    if (app.fe.fe_screen) layout::transition::tick_screen(*app.fe.fe_screen, kPadSettleMs);
    if (app.fe.bottom_bar) layout::transition::tick_screen(*app.fe.bottom_bar, kPadSettleMs);
  }
}

void run_pad_token(state::AppState& app, std::string_view name, kvq_platform::window::ActiveLoop* loop) {
  auto& fe = app.fe;
  settle_pad_screens(app);
  if (const auto code = pad_event_code(name)) {
    // With no screen open the event goes to the debug menu. Otherwise the pad menu is asked first,
    // and the screen callback gets the event only if the pad menu doesn't handle it.
    if (!fe.fe_screen) {
      fe.services->debug_menu_start_race(app, *code, loop);
    } else if (!fe.services->fe_pad_menu_step(app, *code, loop)) {
      fe.services->dispatch_fe_callback(app, *code, loop);
    }
    // The press may have started a transition or opened another screen, so settling again keeps
    // the values below from being read too early.
    settle_pad_screens(app);
  }
  std::optional<std::uint64_t> under;
  std::optional<std::uint64_t> focused;
  bool open = false;
  // The screen is tested again because the event above may have opened or closed it.
  if (fe.fe_screen) {
    under = layout::pointer::hit_index(layout::pointer::element_under_pointer(*fe.fe_screen));
    focused = layout::pointer::screen_focused_element(*fe.fe_screen);
    open = layout::pointer::screen_holds_pointer(*fe.fe_screen);
  }
  if (name == "list") log_pad_lists(app);
  log_pad_values(app);
  // Hover means that the pointer is over an element and the focus doesn't disagree. With element 5
  // under the pointer it's true for no focus or focus on 5, and false for focus on 4.
  const bool hover = under && (!focused || *focused == *under);
  const auto& t = fe.pad_focus;
  KVQ_INFO("KVQ_FE_KEYS pad", field("pad", name),
           field("target", fmt::format("{{mode: {}, element: {}, at: ({}, {})}}", t.mode, t.element, t.x, t.y)),
           field("hover", fmt::format("{} {}", hover, pad_index_text(under))), field("open", open),
           field("cursor", fe.fe_pointer ? fmt::format("({}, {})", fe.fe_pointer->first, fe.fe_pointer->second)
                                         : std::string("none")));
}

}  // namespace open_driftmoor::app::glue::fe_seq
