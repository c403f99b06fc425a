/*
 * Forwards front-end service calls to the modules that do the work, and answers small questions
 * about the screens and dialogs held in the app state. The wrappers add no logic: they pass the
 * AppState on and cast a key byte to the receiver's own enum. The queries only read.
 */
#include "open_driftmoor/app/fe.hpp"

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/app/fe_callbacks.hpp"
#include "open_driftmoor/app/input/dispatch.hpp"
#include "open_driftmoor/app/pad/menu.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud_cfg.hpp"

namespace open_driftmoor::app::fe {

FeState::FeState() = default;
FeState::FeState(FeState&&) noexcept = default;
FeState& FeState::operator=(FeState&&) noexcept = default;
FeState::~FeState() = default;

void FeServices::store_hud_options(state::AppState& app, bool only_if_changed) {
  hud_cfg::store_hud_options(app, only_if_changed);
}
void FeServices::ensure_hud_config(state::AppState& app) { hud_cfg::ensure_hud_config(app); }
void FeServices::refresh_user_list_screen(state::AppState& app) { fe_callbacks::refresh_user_list_screen(app); }
bool FeServices::fe_pad_menu_step(state::AppState& app, std::uint8_t key, ActiveLoop* loop) {
  return pad::menu::fe_pad_menu_step(app, static_cast<pad::menu::MenuInput>(key), loop);
}
void FeServices::dispatch_fe_callback(state::AppState& app, std::uint8_t key, ActiveLoop* loop) {
  input::dispatch_fe_callback(app, static_cast<input::MenuKey>(key), loop);
}

// Counts 128 ticks a second on the current screen's clock, or on the bottom bar's when no screen
// is up: 2500 ms gives 320. The product is taken in 64 bits because 32 bits would overflow after
// 33,554,431 ms, about nine hours.
std::uint32_t dialog_clock(const FeState& fe) {
  const Screen* s = fe.fe_screen ? &*fe.fe_screen : fe.bottom_bar ? &*fe.bottom_bar : nullptr;
  if (!s) return 0;
  return static_cast<std::uint32_t>(std::uint64_t{s->clock_ms} * 128 / 1000);
}

// The pointer leads into the app state, so it holds only until the stack or the screen changes.
const Screen* base_screen(const FeState& fe) {
  if (!fe.layout_stack.empty()) return &fe.layout_stack.front().screen;
  return fe.fe_screen ? &*fe.fe_screen : nullptr;
}

// Only the first element's callbacklist counts. The result is never empty, and bytes outside a to
// z pass unchanged.
std::string page_hook(const Screen* screen) {
  if (!screen || screen->elements.empty()) return "ID_NONE";
  const auto v = kvq_formats::lc::lc_element_str(screen->elements.front(), "callbacklist");
  if (!v || v->empty()) return "ID_NONE";
  std::string up(*v);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return up;
}

bool has_front_end(const state::AppState& app) { return app.fe.started; }

// A dialog that exists but is hidden does not count.
bool fe_modal(const state::AppState& app) { return app.fe.dialog && app.fe.dialog->visible; }

}  // namespace open_driftmoor::app::fe
