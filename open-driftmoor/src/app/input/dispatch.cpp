/*
 * Turns an accepted menu button into its effect. dispatch_fe_callback finds the pressed button and
 * offers its callback name to six phases in a fixed order, then to late_phase; the first one that
 * ends the call stops the chain. A callback that goes on, or a button without one, reaches
 * destination_step, which opens the button's destination or starts the game. The phases read and
 * change the shared AppState, and hand most of the real work to app.fe.callbacks, app.fe.services
 * and fe_flow.
 */
#include "open_driftmoor/app/input/dispatch.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_callbacks.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::input {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::input");

namespace layout = kvq_game::layout;
using kvq_formats::text::equals_ascii_nocase;

constexpr std::uint32_t kSoundBought = 11;

// How a phase left the call.
enum class Then { Ends, GoesOn };

// A copy of the button, taken before the phases run, since a phase may replace the screen the
// button came from.
struct Pressed {
  std::optional<std::string> destination;
  std::string callback;
  std::int32_t offset = 0;
  std::uint64_t element = 0;
};

// The pointer's button by its element, else the pressed index's.
std::optional<layout::buttons::ScreenButton> pressed_button(const state::AppState& app) {
  const auto& s = *app.fe.fe_screen;
  const auto& m = app.fe.menu;
  // With the flag bit set, the remaining bits are the element's number. Otherwise the value is an
  // index into the collected buttons, and one past the end picks the last: 9 among 4 buttons gives
  // index 3.
  if ((m.pressed_button & kPressedByElement) != 0)
    return layout::buttons::screen_button_of(s, m.pressed_button & ~kPressedByElement);
  auto buttons = layout::buttons::collect_screen_buttons(s);
  if (buttons.empty()) return std::nullopt;
  return std::move(buttons[std::min<std::uint64_t>(m.pressed_button, buttons.size() - 1)]);
}

// Ignores ASCII case and is false while no screen name is set, unlike in(), which compares
// callback names exactly.
bool screen_is(const state::AppState& app, std::string_view name) {
  return app.fe.fe_screen_name && equals_ascii_nocase(*app.fe.fe_screen_name, name);
}

bool element_disabled(const state::AppState& app, std::uint64_t element) {
  return layout::state::is_element_disabled_global(*app.fe.fe_screen, element);
}

// Gives an empty text when there is no screen or the screen carries no string table.
std::string fe_text(const state::AppState& app, std::uint32_t id) {
  const auto& s = app.fe.fe_screen;
  if (!s || !s->strings) return {};
  return kvq_formats::fe_strings::fe_text_owned(*s->strings, id);
}

// SELLCAR, CHANGEDECAL and SETMODENET build their box themselves: it
// replaces whatever box is open; the action carries the kind, the argument
// the reply's number. The two-button boxes take a number of that many
// digits (the asking price, the decal), which their action reads.
void own_box(state::AppState& app, bool two_buttons, std::uint32_t text_id, std::int64_t kind, std::uint64_t number) {
  auto dialog = two_buttons ? layout::overlays::new_input_dialog(fe_text(app, text_id), true,
                                                               static_cast<std::uint32_t>(number))
                            : layout::overlays::new_message_dialog(fe_text(app, text_id), false, 702);
  dialog.start_clock = fe::dialog_clock(app.fe);
  app.fe.dialog.reset();
  fe_flow::raise_fe_dialog(app, std::move(dialog), kind, number);
}

void option_step(state::AppState& app, std::string_view accessor, bool increment) {
  // The direction flag is set before the step, and the rows are refreshed after it so they can
  // show the stepped value.
  app.fe.menu.option_step_back = increment ? 0 : 1;
  app.fe.services->step_fe_option(app, accessor, increment ? 1 : -1);
  app.fe.callbacks->refresh_fe_rows(app);
}

void game_type(state::AppState& app, std::uint8_t type) {
  app.fe.fe_game_type = type;
  app.fe.callbacks->rebuild_setup_lists(app);
}

bool in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- phases A to C ----

Then account_phase(state::AppState& app, const Pressed& b, ActiveLoop* loop) {
  if (!screen_is(app, "accountlogin")) return Then::GoesOn;
  if (!in(b.callback, {"SIGNON", "REGISTERUSER", "CLEARACCOUNTINFO"})) return Then::GoesOn;
  app.fe.callbacks->fe_comms_account_action(app, b.callback, loop);
  return Then::Ends;
}

// Takes its names only with a session or an open network. A disabled button still ends the call,
// so its press does nothing instead of reaching its destination.
Then network_phase(state::AppState& app, const Pressed& b) {
  if (!app.net_session && !app.fe.callbacks->network_open(app)) return Then::GoesOn;
  if (!in(b.callback, {"JOIN", "DIAL", "ENTER", "READY", "CREATE", "CONNECT", "EJECTPLAYER"})) return Then::GoesOn;
  if (!element_disabled(app, b.element)) app.fe.callbacks->fe_network_action(app, b.callback);
  return Then::Ends;
}

Then shop_phase(state::AppState& app, const Pressed& b) {
  // Parts actions need a career and one of these three screens. As in network_phase, a disabled
  // button ends the call without running its action.
  if (!app.career || !(screen_is(app, "advancedrepair") || screen_is(app, "carsetup") || screen_is(app, "parts")))
    return Then::GoesOn;
  if (!in(b.callback, {"fixpart", "replacepart", "INSTALLPART", "UNINSTALLPART", "BUYPARTCALLBACK",
                       "SELLPARTCALLBACK", "PURCHASECALLBACK", "CLEARLISTCALLBACK", "REMOVEITEMCALLBACK",
                       "clearlist", "removeitem", "acceptlist"}))
    return Then::GoesOn;
  if (!element_disabled(app, b.element)) app.fe.callbacks->run_parts_action(app, b.callback);
  return Then::Ends;
}

// ---- phase D ----

void quick_fix(state::AppState& app) {
  // This order decides how the picks reach quick_fix, whatever order they were ticked in: TIRES
  // then ENGINE arrives as ENGINE, TIRES.
  static constexpr std::array<std::string_view, 10> kOrder{"ENGINE",     "BRAKES",   "TRANSMISSION", "SUSPENSION",
                                                           "SHOCKS",     "BODYWORK", "SWAYBARS",     "TIRES",
                                                           "COSMETIC",   "OVERALL"};
  auto& picks = app.fe.menu.quick_fix_selection;
  std::vector<std::string> chosen;
  for (const auto name : kOrder)
    if (picks.contains(name)) chosen.emplace_back(name);
  // The picks are dropped once the fix succeeds; after a failure they stay ticked and box 809 is
  // shown.
  if (app.fe.callbacks->quick_fix(app, chosen)) {
    picks.clear();
  } else {
    fe_flow::show_fe_dialog(app, false, 809, 0, 2);
  }
  app.fe.services->refresh_checkboxes(app);
  app.fe.services->refresh_track_list_pictures(app);
}

void random_knockout(state::AppState& app) {
  auto& cb = *app.fe.callbacks;
  cb.pick_random_knockout(app, knockout_seed(cb.wall_clock()));
  app.fe.services->refresh_fe_lists(app);
}

// Ends means the button's destination is not opened, because the branch has chosen the next screen
// itself or needs none. GoesOn lets the later steps run, so destination_step can still open the
// destination after the side effect here.
Then direct_phase(state::AppState& app, const Pressed& b, ActiveLoop* loop) {
  auto& fe = app.fe;
  auto& cb = *fe.callbacks;
  const std::string_view n = b.callback;
  if (n == "DECLINE" || n == "GOBACKNOVALIDATION" || n == "FACTORYDRIVERDONECONFIRM") {
    fe_flow::fe_screen_back(app, 0, loop);
    return Then::Ends;
  }
  if (n == "FDMSGGOBACK" || n == "GOBACKMINUSONE") {
    fe_flow::fe_screen_back(app, -1, loop);
    return Then::Ends;
  }
  if (n == "OPTIONS") {
    fe_flow::open_options_screen(app);
    return Then::Ends;
  }
  if (n == "QUICKFIX") {
    if (!app.career) return Then::GoesOn;
    quick_fix(app);
    return Then::Ends;
  }
  if (n == "SETMODENET" || n == "SETMODELAN" || n == "SETMODEMODEM" || n == "SETMODEIP") {
    // Stores 0 to 3 and goes on: SETMODELAN sets comms_mode to 1, and the button's destination, if
    // it has one, can still open.
    fe.comms_mode = n == "SETMODENET" ? 0 : n == "SETMODELAN" ? 1 : n == "SETMODEMODEM" ? 2 : 3;
    if (n == "SETMODENET") {
      // A countdown already under way is kept; only an idle one is started.
      if (fe.box_countdown.state == fe::MessageBoxCountdown::kNone) fe.box_countdown = {1, 1};
      // A box with action 11 counts as shown while it is visible or still fading, so a second
      // press does not build it again.
      const bool shown = fe.dialog && fe.dialog_action == 11 && (fe.dialog->visible || fe.dialog->fade > 0);
      if (!shown) own_box(app, false, 78, 11, 0);
    }
    return Then::GoesOn;
  }
  struct Step {
    std::string_view inc, dec, accessor;
  };
  static constexpr std::array<Step, 4> kSteps{{{"TRACK1INC", "TRACK1DEC", "Track1.Track"},
                                               {"LOOPEDINC", "LOOPEDDEC", "LoopedTrack.Track"},
                                               {"KNOCKOUTTRACKINC", "KNOCKOUTTRACKDEC", "Knockout.Track"},
                                               {"TOURNREMAININC", "TOURNREMAINDEC", "Tournament.RemainingTracks"}}};
  // LOOPEDDEC matches the second row's dec, so option_step gets LoopedTrack.Track with increment
  // false and steps by -1.
  for (const Step& s : kSteps) {
    if (n == s.inc || n == s.dec) {
      option_step(app, s.accessor, n == s.inc);
      return Then::Ends;
    }
  }
  if (n == "PROFILEINC" || n == "PROFILEDEC") {
    auto& slot = fe.menu.player_slot;
    // Wraps within 0 to 5. Adding 5 steps back without going below zero: 0 becomes 5 and 3 becomes
    // 2.
    slot = n == "PROFILEINC" ? (slot + 1) % 6 : (slot + 5) % 6;
    fe.services->refresh_player_pictures(app);
    return Then::Ends;
  }
  if (n == "GOTOQUICKFIX") {
    fe.menu.quick_fix_selection.clear();
    return Then::GoesOn;
  }
  if (n == "SAVESETTINGS" || n == "LOADSETTINGS" || n == "DEFAULTSETTINGS") {
    if (!app.career) return Then::GoesOn;
    cb.car_setup_action(app, n);
    app.fe.services->refresh_track_list_pictures(app);
    return Then::Ends;
  }
  if (n == "RESETRECORDS") {
    cb.reset_track_records(app);
    fe.services->refresh_fe_lists(app);
    return Then::Ends;
  }
  if (n == "ACCEPTPRIZECAR") {
    if (app.career) {
      if (const auto car = cb.accept_factory_prize_car(app)) KVQ_INFO("factory prize car accepted", field("car", *car));
    }
    fe_flow::fe_screen_back(app, 0, loop);
    return Then::Ends;
  }
  if (n == "LOADGAMEBUTTON") {
    // The current profile is saved before the button's destination opens; without a career or a
    // player name the save is skipped.
    if (app.career && !app.player_name.empty()) cb.save_profile(app);
    return Then::GoesOn;
  }
  if (n == "SETTYPEQUICKRACE" || n == "SETTYPEKNOCKOUT" || n == "SETTYPEQUICKKNOCKOUT") {
    // The reset runs while fe_game_type still holds the previous type; game_type then stores the
    // new one and rebuilds the lists after the reset.
    cb.reset_race_setup_for_type(app);
    game_type(app, n == "SETTYPEQUICKRACE" ? 0 : n == "SETTYPEKNOCKOUT" ? 2 : 1);
    return Then::GoesOn;
  }
  if (n == "SETTYPEMULTIPLAYER") {
    game_type(app, 3);
    return Then::GoesOn;
  }
  if (n == "SETTYPECAREERMODE") {
    game_type(app, 4);
    // The first visit opens careerfirst, and so does any visit without a career. The visit is
    // marked only when there is a career.
    if (!app.career || !cb.career_first_visit_done(app)) {
      fe_flow::open_fe_screen(app, "careerfirst", 0, false);
      if (app.career) cb.mark_career_visited(app);
    } else {
      fe_flow::open_fe_screen(app, "tournament", 0, true);
    }
    return Then::Ends;
  }
  if (n == "SETTYPEFACTORYDRIVER") {
    game_type(app, 9);
    if (app.career && cb.factory_events_done(app)) {
      fe_flow::open_fe_screen(app, "factdone", 1, true);
    } else {
      fe_flow::open_fe_screen(app, "factorydriver", 0, true);
    }
    return Then::Ends;
  }
  if (n == "MAKERANDOMKNOCKOUT") {
    if (!cb.has_race_setup(app)) return Then::GoesOn;
    random_knockout(app);
    return Then::Ends;
  }
  return Then::GoesOn;
}

// ---- phases E and F ----

Then career_phase(state::AppState& app, const Pressed& b) {
  auto& cb = *app.fe.callbacks;
  const std::string_view n = b.callback;
  if (n == "SHOWCASE.DEALERCAR" || n == "CARCOMPARE.MERGEDCAR") {
    // Remembers which of the two names was pressed and goes on, so the destination still opens. It
    // stands before the career check and so works without a career.
    app.fe.menu.showcase_dealer_car = n == "SHOWCASE.DEALERCAR" ? 1 : 0;
    return Then::GoesOn;
  }
  if (!app.career) return Then::GoesOn;
  if (n == "SELLCAR") {
    // A refusal shows box 60. Otherwise the sale box opens with an input line for 8 digits, as
    // CHANGEDECAL below asks for 2.
    if (sell_car_allowed(cb.garage_list_size(app), cb.garage_sale_fields(app))) {
      own_box(app, true, 800, 6, 8);
    } else {
      fe_flow::show_fe_dialog(app, false, 60, 0, 2);
    }
    return Then::Ends;
  }
  if (n == "DONTSELLCAR") {
    cb.clear_sale_fields(app);
    app.fe.services->refresh_fe_lists(app);
    return Then::Ends;
  }
  if (n == "CHANGEDECAL") {
    own_box(app, true, 251, 12, 2);
    return Then::Ends;
  }
  return Then::GoesOn;
}

// The callbacks report failure as text, and its opening words choose the box: "not enough money"
// gives 802, "no more than" gives 61, and other texts are only logged. Rewording those errors
// where they are produced would lose the box.
void bought(state::AppState& app, const std::optional<std::string>& error, std::string_view what, bool used) {
  if (!error) {
    app.fe.services->play_fe_sound(app, kSoundBought);
    app.fe.services->refresh_fe_lists(app);
    if (used) {
      // The selection returns to the first used car before the pictures and panels are refreshed,
      // so they do not use the old index.
      app.used_car_index = 0;
      app.fe.services->refresh_track_list_pictures(app);
      app.fe.services->refresh_used_car_panels(app);
    }
    return;
  }
  if (error->starts_with("not enough money")) {
    fe_flow::show_fe_dialog(app, false, 802, 0, 2);
  } else if (error->starts_with("no more than")) {
    fe_flow::show_fe_dialog(app, false, 61, 0, 2);
  } else {
    KVQ_INFO(std::string(what) + *error);
  }
}

Then dealer_phase(state::AppState& app, const Pressed& b) {
  auto& cb = *app.fe.callbacks;
  const std::string_view n = b.callback;
  if (n == "BUYCAR") {
    if (app.career && screen_is(app, "dealership")) {
      bought(app, cb.buy_dealer_car(app), "dealer: ", false);
      return Then::Ends;
    }
    if (screen_is(app, "usedcars")) {
      // Without a career, or with an index past the list, nothing is bought, but the call still
      // ends and no destination opens.
      if (app.career && app.used_car_index < cb.used_car_count(app))
        bought(app, cb.buy_used_car(app), "used car: ", true);
      return Then::Ends;
    }
    return Then::GoesOn;
  }
  if (n == "DEALERCARINC" || n == "DEALERCARDEC") {
    if (!app.career || !screen_is(app, "dealership")) return Then::GoesOn;
    app.fe.services->step_fe_option(app, "DealerCar.Car", n == "DEALERCARINC" ? 1 : -1);
    cb.refresh_fe_rows(app);
    return Then::Ends;
  }
  if (n == "KILLREPLAY") {
    if (cb.replay_file_count(app) > 0) fe_flow::show_fe_dialog(app, true, 808, 0, 5);
    return Then::Ends;
  }
  if (n == "FORFEITTOURNY") {
    // The number packs two values, 700 in the low 32 bits and 701 in the high ones. 701 is widened
    // first, since shifting a 32-bit value by 32 is undefined.
    fe_flow::show_fe_dialog(app, true, 824, 700 | (std::uint64_t{701} << 32), 4);
    return Then::Ends;
  }
  return Then::GoesOn;
}

// ---- phases G and H ----

bool can_play_game(const state::AppState& app) {
  const auto& s = *app.fe.fe_screen;
  // The flag sits on the screen's first element; a missing field or a zero means no.
  if (s.elements.empty()) return false;
  const auto v = kvq_formats::lc::lc_element_int(s.elements.front(), "canplaygame");
  return v && *v != 0;
}

void destination_step(state::AppState& app, const Pressed& b, bool canplaygame, bool skip_play, ActiveLoop* loop) {
  // A destination wins over starting here: on a canplaygame screen this step starts the game only
  // for a button that names no destination.
  if (canplaygame && !skip_play && !b.destination) {
    fe_flow::try_start_game_from_fe(app, loop);
    return;
  }
  if (!b.destination) return;
  fe_flow::open_fe_screen(app, *b.destination, b.offset, true);
  // Runs after the open call, so it works on the screen now open, which is tested first because
  // there may be none.
  if (b.callback == "CREATEPLAYERENTER") {
    app.fe.widget_value = 8;  // the driver picture
    if (app.fe.fe_screen) {
      layout::input::discard_input_text(*app.fe.fe_screen, "UserList.NameInput");
      app.fe.fe_screen->widget_value = 8;
    }
  }
}

// Phase G; true when the call ends here.
bool late_phase(state::AppState& app, const Pressed& b, bool canplaygame, bool& skip_play, ActiveLoop* loop) {
  auto& cb = *app.fe.callbacks;
  const std::string_view n = b.callback;
  if (fe_callbacks::handle_user_list_callback(app, n, loop)) return true;
  if (audio::run_music_callback(app, n)) return true;
  if (n == "GOBACK") {
    fe_flow::fe_go_back(app, loop);
    return false;
  }
  // A menu's own quit button asks as the bottom bar's does.
  if (n == "QUIT") {
    if (!fe_flow::check_car_setup(app)) fe_flow::show_fe_dialog(app, true, 811, 0, 0);
    return true;
  }
  if (n == "PLAYGAME") {
    // With canplaygame the game starts even if the button names a destination; otherwise only the
    // destination is left to open.
    if (canplaygame) {
      fe_flow::try_start_game_from_fe(app, loop);
      return true;
    }
    skip_play = true;
    return false;
  }
  if (n == "TESTDRIVE") {
    // The drive from prerace needs a career and a garage car that can be driven; victoryroom needs
    // neither. Other cases fall through to the destination.
    if (screen_is(app, "prerace") && app.career && cb.can_test_drive_garage_car(app)) {
      cb.start_test_drive(app, 5, loop);
      return true;
    }
    if (screen_is(app, "victoryroom")) {
      cb.start_test_drive(app, 11, loop);
      return true;
    }
    return false;
  }
  if (n == "STARTREPLAY") {
    cb.load_replay(app, loop);
    return true;
  }
  if (n == "TESTDRIVENEW" || n == "TESTDRIVEUSED" || n == "TESTDRIVECARSETUP") {
    cb.start_test_drive(app, n == "TESTDRIVENEW" ? 6 : n == "TESTDRIVEUSED" ? 7 : 8, loop);
    return true;
  }
  if (n == "TESTDRIVECHECK") {
    if (!fe_flow::check_car_setup(app)) {
      cb.prepare_test_drive_car(app);
      fe_flow::open_fe_screen(app, "testdrivecarsetup", 1, true);
    }
    return true;
  }
  if (n == "DEFAULTCONTROLS") {
    cb.default_controller_bindings(app);
    KVQ_INFO("DEFAULTCONTROLS: the rows' defaults (0x51D1D0)", field("row", app.controller_list_index[0]),
             field("pad", app.fe.selected_controller));
    return true;
  }
  return false;
}

}  // namespace

// Keeps the low 32 bits of the nanoseconds since the epoch, so 4294967301 gives 5. A clock set
// before the epoch gives 1.
std::uint32_t knockout_seed(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (ns < 0) return 1;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

// Allows a sale only if at least two cars remain after the summed fields are taken off: 3 cars
// with fields 1 and 0 leave 2, allowed; 2 cars leave 1, refused.
bool sell_car_allowed(std::uint64_t garage_cars, std::span<const std::uint32_t> first_sale_fields) {
  // Signed 64 bits: a sum above the list's size must refuse, not wrap.
  std::int64_t m = 0;
  for (const std::uint32_t v : first_sale_fields) m += v;
  // Caps a size that int64_t cannot hold. As m is not negative, n - m cannot overflow.
  const std::int64_t n = garage_cars > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                                              : static_cast<std::int64_t>(garage_cars);
  return n - m > 1;
}

// Accept runs the pressed button, Back leaves the screen, and other keys do nothing here.
void dispatch_fe_callback(state::AppState& app, MenuKey key, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  if (key != MenuKey::Accept) {
    if (key == MenuKey::Back) fe_flow::fe_screen_back(app, 0, loop);
    return;
  }
  const auto pressed = pressed_button(app);
  if (!pressed) return;
  const auto& button = *pressed;
  Pressed b{button.destination, button.callback.value_or(std::string()), button.offset, button.index};
  // Read before the phases run, because they may replace or close the screen that can_play_game
  // dereferences.
  const bool canplaygame = can_play_game(app);
  bool skip_play = false;
  if (button.callback) {
    // The unary plus turns each lambda into a plain function pointer: lambdas have distinct types,
    // and the braced list needs one. The order matters, since a name taken by an earlier phase is
    // not seen by a later one.
    for (const auto phase : {+[](state::AppState& a, const Pressed& p, ActiveLoop* l) { return account_phase(a, p, l); },
                             +[](state::AppState& a, const Pressed& p, ActiveLoop*) { return network_phase(a, p); },
                             +[](state::AppState& a, const Pressed& p, ActiveLoop*) { return shop_phase(a, p); },
                             +[](state::AppState& a, const Pressed& p, ActiveLoop* l) { return direct_phase(a, p, l); },
                             +[](state::AppState& a, const Pressed& p, ActiveLoop*) { return career_phase(a, p); },
                             +[](state::AppState& a, const Pressed& p, ActiveLoop*) { return dealer_phase(a, p); }}) {
      if (phase(app, b, loop) == Then::Ends) return;
    }
    if (late_phase(app, b, canplaygame, skip_play, loop)) return;
  }
  destination_step(app, b, canplaygame, skip_play, loop);
}

}  // namespace open_driftmoor::app::input
