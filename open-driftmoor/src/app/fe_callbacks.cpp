/*
 * Runs the player-list callbacks that create, choose and remove profiles, and commits text boxes
 * that sit in lists. A callback name selects a handler, which works through the callbacks and
 * services in app.fe and reports failure with a dialog. The highlighted profile is an index in
 * fe.menu.user_selection; once that is cleared, the selection falls back to the career's own
 * player.
 */
#include "open_driftmoor/app/fe_callbacks.hpp"

#include <algorithm>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/services.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_callbacks {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_callbacks");

namespace layout = kvq_game::layout;

constexpr std::string_view kNameInput = "UserList.NameInput";
constexpr std::uint32_t kSoundCheat = 12;
constexpr std::uint64_t kMessageTag = 2;

void message(state::AppState& app, std::uint32_t text_id) { fe_flow::show_fe_dialog(app, false, text_id, 0, kMessageTag); }

void sync(state::AppState& app) { app.fe.services->sync_event_type_choice(app); }

// The loaded profile's options again, the carried-over event forgotten.
void profile_loaded(state::AppState& app) {
  app.fe.callbacks->apply_profile_options(app);
  app.fe.callbacks->clear_carried_event_mark(app);
}

// Leaves the screen only if the chosen profile loads; a missing career or a failed load shows text
// 806 and stays. Each way out ends in sync.
void set_name_then_back(state::AppState& app, ActiveLoop* loop) {
  auto& cb = *app.fe.callbacks;
  const auto profiles = cb.list_profiles(app);
  const auto index = selected_user_index(app, profiles);
  if (!index) return sync(app);
  const ProfileEntry entry = profiles[*index];
  cb.refresh_car_lists(app);
  if (!app.career || !cb.load_profile(app, entry)) {
    message(app, 806);
  } else {
    app.fe.menu.user_selection.reset();
    profile_loaded(app);
    fe_flow::fe_go_back(app, loop);
  }
  sync(app);
}

// Finds the word anywhere in the accessor and in either ASCII case, so "Comms.PassWord2" counts
// too.
bool contains_password(std::string_view accessor) {
  constexpr std::string_view kWord = "password";
  if (accessor.size() < kWord.size()) return false;
  for (std::size_t i = 0; i + kWord.size() <= accessor.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < kWord.size() && same; ++k) {
      char c = accessor[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kWord[k];
    }
    if (same) return true;
  }
  return false;
}

// The tests run in a fixed order: an empty name does nothing, a hidden name counts as a cheat, a
// taken name gets text 801, and only then is a profile made.
void create_player_done(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  auto& cb = *fe.callbacks;
  if (!fe.fe_screen) return;
  const std::string name = layout::input::input_text_for_accessor(*fe.fe_screen, kNameInput);
  if (name.empty()) return;
  const std::uint64_t code = layout::services::transpose_name_bits(name);
  for (const HiddenName& h : kHiddenNames) {
    if (h.code != code) continue;
    fe.services->play_fe_sound(app, kSoundCheat);
    // Each cheat has one bit, so id 3 sets the value 8. Ids must stay below 32, since a wider
    // shift is undefined.
    fe.player_code_flags |= std::uint32_t{1} << h.cheat;
    KVQ_INFO("cheat code", field("id", h.cheat));
    layout::input::discard_input_text(*fe.fe_screen, kNameInput);
    // Returning here keeps a hidden name from becoming a profile.
    return sync(app);
  }
  if (cb.profile_slot_exists(app, name)) {
    message(app, 801);
    return sync(app);
  }
  // The clamp keeps the picture within 0 to 9, so the cast to a byte loses nothing: 12 becomes 9.
  const ProfileEntry entry{name, static_cast<std::uint8_t>(std::clamp(fe.menu.chosen_picture, 0, 9))};
  if (!app.career || !cb.create_profile(app, entry)) {
    message(app, 805);
    return sync(app);
  }
  fe.menu.user_selection.reset();
  // Creating and loading can fail separately. If only the load fails, the new profile has already
  // been created and the screen stays open with text 806.
  if (cb.load_profile(app, entry)) {
    profile_loaded(app);
    fe_flow::fe_screen_back(app, 0, loop);
  } else {
    message(app, 806);
  }
  sync(app);
}

}  // namespace

// False means only that the name is none of these four; a handler that failed or did nothing still
// gives true. REMOVEPLAYER deletes nothing here, it just opens a dialog.
bool handle_user_list_callback(state::AppState& app, std::string_view name, ActiveLoop* loop) {
  if (name == "REMOVEPLAYER") {
    fe_flow::show_fe_dialog(app, true, 803, 0, 13);
  } else if (name == "SETNAMETHENBACK") {
    set_name_then_back(app, loop);
  } else if (name == "CREATEPLAYERDONE") {
    create_player_done(app, loop);
  } else if (name == "CANCELCREATEPLAYER") {
    fe_flow::fe_go_back(app, loop);
  } else {
    return false;
  }
  return true;
}

// The index is valid only for the list passed in. A selection past its end, such as 4 with three
// profiles, is ignored and the career's player is searched for instead.
std::optional<std::size_t> selected_user_index(const state::AppState& app, std::span<const ProfileEntry> profiles) {
  const auto& chosen = app.fe.menu.user_selection;
  if (chosen && *chosen < profiles.size()) return chosen;
  if (!app.career || profiles.empty()) return std::nullopt;
  const auto player = app.fe.callbacks->career_player(app);
  if (!player) return std::nullopt;
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (profiles[i] == *player) return i;
  return std::nullopt;
}

void refresh_user_list_screen(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  auto& s = *fe.fe_screen;
  static constexpr std::string_view kNames[] = {"ID_CREATEPLAYEROKBUTTON", "ID_REMOVEBUTTON"};
  const auto found = layout::buttons::find_elements_by_name(s, kNames);
  if (found.empty()) return;
  const bool no_profile = fe.callbacks->list_profiles(app).empty();
  const bool no_name = layout::input::input_text_for_accessor(s, kNameInput).empty();
  // Here `which` is the index into kNames: 0 is the OK button, disabled without a typed name, and
  // 1 the remove button, disabled without profiles. A third name would fall into the second case.
  for (const auto& [element, which] : found) layout::state::set_element_disabled(s, element, which == 0 ? no_name : no_profile);
}

// Finishes the input box on whichever screen owns the element and does nothing if there is no
// owner or no finished text. The lists are refreshed last, after the address has been remembered.
void commit_list_input_box(state::AppState& app, std::uint64_t element) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  const auto owner = layout::panels::owning_screen(*fe.fe_screen, element);
  if (!owner) return;
  const auto done = layout::input::finish_input_box(*owner->first, owner->second);
  if (!done) return;
  const auto& [accessor, text] = *done;
  if (accessor == "Comms.IP" && !text.empty()) fe.callbacks->remember_lobby_address(app, text);
  // A password's text is a secret: it is never logged.
  if (contains_password(accessor)) {
    KVQ_INFO("list input box committed", field("accessor", accessor));
  } else {
    KVQ_INFO("list input box committed", field("accessor", accessor), field("value", text));
  }
  fe.services->refresh_fe_lists(app);
}

}  // namespace open_driftmoor::app::fe_callbacks
