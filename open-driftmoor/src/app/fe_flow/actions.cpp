/*
 * Raises the front end's message boxes, follows them until they are answered and carries out what
 * the player chose. show_fe_dialog or raise_fe_dialog stores one box with an action number, and a
 * newly stored box replaces the old one. step_fe_dialog then copies the answer, the argument and
 * any typed text out of the box, and run_fe_action consumes that result and switches on the
 * number. Handlers that read typed text depend on that copy, because the box itself may be gone by
 * then. Leaving a network session also happens here, with a short wait before the session object
 * is let go.
 */
#include <charconv>

#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "open_driftmoor/netplay.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/replay/listing.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_flow {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_flow");
constexpr std::string_view kReplayTarget = "open_driftmoor::app::replay";

namespace overlays = kvq_game::layout::overlays;
namespace fs = std::filesystem;

constexpr std::uint32_t kSoundCarSold = 10;
constexpr auto kLeaveWait = std::chrono::milliseconds(500);

// The open screen's strings win over the bottom bar's. The result is null when neither has a
// table, and the pointer is borrowed, so it must not outlive the screen or bar that holds it.
const kvq_formats::fe_strings::FeStringTables* fe_strings(const fe::FeState& fe) {
  if (fe.fe_screen && fe.fe_screen->strings) return fe.fe_screen->strings.get();
  if (fe.bottom_bar && fe.bottom_bar->strings) return fe.bottom_bar->strings.get();
  return nullptr;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The first `n` characters of a UTF-8 text.
std::string first_characters(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size()) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops only at
    // the lead byte of character n+1, so no character is split: with n = 1, a two-byte letter
    // followed by "a" gives both bytes of the letter.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

// Needs a garage with at least one car, since an empty one has no last index to clamp to. Callers
// test garage_size() first.
std::size_t clamped_garage_index(const career_ui::ProgramCareer& c) {
  return std::min(c.selected_garage_index(), c.garage_size() - 1);
}

// One file of a replay pair, named from the listing and found through the
// case-insensitive gate; a folder of that name is refused.
void delete_replay_file(const fs::path& folder, const std::string& name, bool required) {
  const auto found = kvq_formats::files::find_file_nocase(folder, name);
  const fs::path shown = folder / name;
  std::error_code ec;
  if (!found) {
    // Only a required file is worth a warning when missing; the other half of the pair may simply
    // not exist.
    if (required)
      KVQ_LOG_WARN(kReplayTarget, "replay delete failed", field("path", shown.string()),
                   field("error", "no such file"));
    return;
  }
  // symlink_status looks at the entry itself, so a symbolic link is refused as well as a folder.
  if (!fs::is_regular_file(fs::symlink_status(*found, ec))) {
    KVQ_LOG_WARN(kReplayTarget, "replay delete failed", field("path", found->string()),
                 field("error", "not a file"));
    return;
  }
  // remove can return false without setting an error when the entry has already gone, hence the
  // separate text for that case below.
  if (fs::remove(*found, ec) && !ec) {
    KVQ_LOG_INFO(kReplayTarget, "replay deleted", field("path", found->string()));
  } else {
    KVQ_LOG_WARN(kReplayTarget, "replay delete failed", field("path", found->string()),
                 field("error", ec ? ec.message() : std::string("not removed")));
  }
}

void delete_selected_replay(state::AppState& app) {
  const fs::path& path = app.own_replay_path;
  auto& index = app.replay_state.replay_list_index;
  const auto names = replay::listing::list_replay_files(path);
  if (names.empty()) return;
  // The stored index may be past the end of the list on disk, so it is clamped: index 7 with three
  // names picks the third.
  const std::string& name = names[std::min<std::uint64_t>(index, names.size() - 1)];
  if (path.has_parent_path()) {
    delete_replay_file(path.parent_path(), name + ".rpl", true);
    delete_replay_file(path.parent_path(), name + ".prpl", false);
  }
  // The folder is listed again, so the index fits what is really left. Deleting the last of three
  // entries moves index 2 to 1, and a failed deletion leaves it where it was.
  const auto after = replay::listing::list_replay_files(path);
  index = after.empty() ? 0 : std::min<std::uint64_t>(index, after.size() - 1);
  app.fe.services->refresh_fe_lists(app);
}

// A whole unsigned 32-bit number; 0 when the text is not one.
std::uint32_t read_u32(std::string_view s) {
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both tests are needed: "12a" parses as 12 but stops before the end, and a number above 32 bits
  // sets the error code. Both give 0.
  return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

// Missing, empty or negative text gives 255, text that is not a number gives 0, and larger numbers
// stop at 99. So "-5" becomes 255, "7x" becomes 0 and "150" becomes 99.
std::uint8_t decal_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 255;
  std::string_view s = *text;
  // from_chars does not accept a leading plus, so it is taken off here. The last test below then
  // keeps "+-5" from being read as -5.
  if (s.front() == '+') s.remove_prefix(1);
  std::int32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty() || (s.front() == '-' && text->front() == '+'))
    return 0;
  if (v < 0) return 255;
  return static_cast<std::uint8_t>(std::min(v, 99));
}

void create_game(state::AppState& app) {
  auto& fe = app.fe;
  const std::string name = first_characters(fe.dialog_text.value_or(""), 15);
  const fs::path file = netplay::game_name_file_path(kvq_game::career::save_folder::save_dir());
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  // Keeping the name on disk is optional: a failed write is only logged and the game is still
  // created.
  if (auto written = kvq_formats::files::write_file_replacing(file, bytes); !written)
    KVQ_DEBUG("Comms.GameName not kept", field("error", written.error().message()));
  // A session linked to a lobby creates the game there. Otherwise a session is opened only from
  // the LAN browser, and its screen follows only when that succeeds.
  if (app.net_session && fe.services->lobby_linked(app)) {
    fe.services->fe_create_game(app, name);
  } else if (fe.lan_browser) {
    if (fe.services->open_session_from_fe(app, name)) fe.services->open_network_session_screen(app, "CREATE");
  }
}

void rename_and_reconnect(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  const std::string name(trim(fe.dialog_text.value_or("")));
  const bool linked = app.net_session && fe.services->lobby_linked(app);
  if (linked && !name.empty()) {
    fe.services->rename_and_relink(app, name);
    return;
  }
  std::optional<std::string> address;
  // The address must be read before leave_network_session below, which moves the session out of
  // the app state.
  if (app.net_session && (!linked || name.empty())) address = fe.services->session_host_address(app);
  // Without an address or a name there is nothing to reconnect to. A name of blanks counts as
  // empty after the trim, so it ends here too.
  if (!address || name.empty()) return fe_go_back(app, loop);
  leave_network_session(app);
  if (fe.services->open_named_session(app, *address, name)) fe.services->open_network_session_screen(app, "CONNECT");
}

void delete_selected_profile(state::AppState& app) {
  auto& fe = app.fe;
  const auto profiles = fe.services->list_profiles(app);
  // A valid selection in the user list decides. Without one, the loaded profile is looked up by
  // name and slot together, so another profile with the same name in a different slot is not
  // taken.
  std::optional<fe::FeServices::Profile> chosen;
  if (const auto sel = fe.services->user_list_selection(app); sel && *sel < profiles.size()) {
    chosen = profiles[*sel];
  } else if (app.career) {
    if (const auto loaded = app.career->loaded_profile()) {
      for (const auto& p : profiles)
        if (p.name == loaded->first && p.slot == loaded->second) {
          chosen = p;
          break;
        }
    }
  }
  if (chosen) {
    if (const auto error = fe.services->delete_profile_files(app, *chosen)) {
      KVQ_INFO("profile not deleted", field("error", *error));
      // Action 2 has no case in run_fe_action, so this box only informs and its answer changes
      // nothing.
      show_fe_dialog(app, false, 804, 0, 2);
    } else {
      fe.services->invalidate_user_list_selection(app);
      fe.services->refresh_fe_lists(app);
    }
  }
  // Runs on every path, also when no profile was chosen or the deletion failed.
  fe.services->refresh_user_list_screen(app);
}

}  // namespace

// Returns the clock at which the box starts, or 0 when a box for the same action is still visible
// or fading and nothing new is raised. dialog_argument is not touched, so an action that reads an
// argument needs raise_fe_dialog.
std::uint32_t show_fe_dialog(state::AppState& app, bool two_buttons, std::uint32_t text_id, std::uint64_t button_ids,
                             std::int64_t action) {
  auto& fe = app.fe;
  if (fe.dialog && fe.dialog_action == action && (fe.dialog->visible || fe.dialog->fade > 0)) return 0;
  const std::uint32_t clock = fe::dialog_clock(fe);
  const auto* strings = fe_strings(fe);
  // A missing text id gives an empty text.
  std::optional<std::string_view> found;
  if (strings) found = kvq_formats::fe_strings::fe_text_by_id(*strings, text_id);
  KVQ_INFO("front end: message box", kvq_base::log::field("text_id", text_id),
           kvq_base::log::field("text", found.value_or("")), kvq_base::log::field("kind", action));
  auto dialog = overlays::new_message_dialog(std::string(found.value_or("")), two_buttons, button_ids);
  dialog.start_clock = clock;
  fe.dialog = std::move(dialog);
  fe.dialog_action = action;
  return clock;
}

// Replaces whatever box is present, without the repeat check of show_fe_dialog. The visible,
// answered and fade fields are reset so that a reused dialog object starts afresh.
void raise_fe_dialog(state::AppState& app, fe::FeDialog dialog, std::int64_t action, std::uint64_t argument) {
  auto& fe = app.fe;
  dialog.start_clock = fe::dialog_clock(fe);
  dialog.visible = true;
  dialog.answered = false;
  dialog.fade = 0;
  fe.dialog = std::move(dialog);
  fe.dialog_action = action;
  fe.dialog_argument = argument;
}

void step_fe_dialog(state::AppState& app) {
  auto& fe = app.fe;
  if (fe.dialog && fe.dialog_action != -1) {
    auto& d = *fe.dialog;
    overlays::step_dialog(d, fe::dialog_clock(fe));
    if (d.answered) {
      // The box can stay for several steps while it fades; clearing the flag hands the answer over
      // once.
      d.answered = false;
      fe.dialog_result = {d.answer, fe.dialog_action, fe.dialog_argument};
      if (d.input_line) {
        fe.dialog_text = *d.input_line;
      } else {
        // Without this, a later action would read text typed into an earlier box.
        fe.dialog_text.reset();
      }
    }
    // The box goes only when hidden and fully faded. Its action number was copied into
    // dialog_result above, so clearing it here loses no answer.
    if (!d.visible && d.fade == 0) {
      fe.dialog.reset();
      fe.dialog_action = -1;
    }
  }
  // Input is blocked while the box is visible but not while it fades out. A locked car view blocks
  // it too, and the bottom bar stays blocked on any deeper navigation level.
  bool blocked = fe.dialog && fe.dialog->visible;
  if (fe.fe_screen) {
    for (const auto& [index, view] : fe.fe_screen->car_views)
      if (view.lock != 0) blocked = true;
    fe.fe_screen->input_blocked = blocked;
  }
  if (fe.bottom_bar) fe.bottom_bar->input_blocked = blocked || fe.nav_stack.levels.size() > 1;
}

// Returns true only when the player confirmed leaving the program (action 0); all other results,
// including no pending answer, return false.
bool run_fe_action(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  const fe::DialogResult result = fe.dialog_result;
  // Consumed before any handler runs, so one answer is never carried out twice.
  fe.dialog_result.action = -1;
  if (result.action == -1) return false;
  auto* career = app.career.get();
  if (!result.answer) {
    switch (result.action) {
      case 3:
        // The back lock is released on both answers, here and in the accepting case, or the back
        // button would stay disabled after the offer is settled.
        if (fe.nav_stack.back_locked) {
          fe.nav_stack.back_locked = false;
          refresh_screen_buttons(app);
        }
        if (career && result.argument < career->garage_size()) {
          career->clear_offer(result.argument);
          app.window_loop.hooks->save_profile(app);
        }
        break;
      case 7:
      case 9:
      case 10:
      case 11: fe_go_back(app, loop); break;
      default: break;
    }
    return false;
  }
  switch (result.action) {
    case 0:
      race_start::restart::save_profile_on_quit(app);
      request_exit(app, loop);
      return true;
    case 1:
      if (career) career->enter_selected_tournament();
      if (fe.fe_screen) {
        fe.services->start_selected_career_event(app, loop);
        return false;
      }
      fe.services->debug_menu_start_race(app, fe::kMenuAccept, loop);
      return false;
    case 3:
      if (fe.nav_stack.back_locked) {
        fe.nav_stack.back_locked = false;
        refresh_screen_buttons(app);
      }
      if (career) {
        if (career->sell_car_to_offer(result.argument)) fe.services->play_fe_sound(app, kSoundCarSold);
        // A sale changes the garage, so the selection returns to the first car instead of keeping
        // an index that may no longer fit.
        career->set_selected_garage_index(0);
        app.window_loop.hooks->save_profile(app);
      }
      return false;
    case 4:
      if (career) {
        if (const auto id = career->selected_tournament_id()) career->reset_tournament_progress(*id);
      }
      fe_screen_back(app, 0, loop);
      return false;
    case 5: delete_selected_replay(app); return false;
    case 6: {
      const std::string text = fe.dialog_text.value_or("");
      if (!text.empty() && career && career->garage_size() > 0) {
        // Text that is not a whole number reaches put_car_on_sale as a price of 0. Prices are
        // refreshed and the profile saved only if the call accepts it.
        if (career->put_car_on_sale(clamped_garage_index(*career), read_u32(text))) {
          career->refresh_market_prices();
          app.window_loop.hooks->save_profile(app);
        }
      }
      fe.services->refresh_fe_lists(app);
      return false;
    }
    case 7: rename_and_reconnect(app, loop); return false;
    case 8: create_game(app); return false;
    case 9:
    case 10:
    case 11: fe_go_back(app, loop); return false;
    case 12: {
      const std::uint8_t decal = decal_number(fe.dialog_text);
      if (career && career->garage_size() > 0) {
        career->set_car_decal(clamped_garage_index(*career), decal);
        app.window_loop.hooks->save_profile(app);
      }
      return false;
    }
    case 13: delete_selected_profile(app); return false;
    default: return false;
  }
}

void leave_network_session(state::AppState& app) {
  if (!app.net_session) return;
  // The session is taken out of the app state first, so during the notice and the wait the app
  // already counts as having none.
  netplay::session::NetSession session = std::move(*app.net_session);
  app.net_session.reset();
  KVQ_INFO("front end: session left (0x48E6F0 / 0x48E9C0)");
  auto& fe = app.fe;
  fe.services->send_leave_notice(session);
  // An offline session ends with this return. Any other is kept in pending_leaves with a deadline
  // 500 ms ahead.
  if (fe.services->session_offline(session)) return;
  fe.pending_leaves.push_back({std::move(session), std::chrono::steady_clock::now() + kLeaveWait});
}

}  // namespace open_driftmoor::app::fe_flow
