/*
 * Turns one text token, such as "goto:3" or "esc", into the front end action it names.
 * run_fe_key_token passes a token that isn't empty to dispatch_key_token, which compares whole
 * words first and then prefixes, and hands the text after a prefix to a small handler. Handlers
 * work on the shared app.fe state and mostly finish by calling its services or callbacks, so a
 * later token acts on the screen, dialog and focus an earlier one left. A token with a malformed
 * argument is mostly dropped without an error. The resulting screen, navigation stack and dialog
 * state are logged after the token has run.
 */
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"

#include <array>
#include <charconv>

#include "pad_token.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/fe_callbacks.hpp"
#include "open_driftmoor/app/fe_choices/combo.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/glue/fe_seq/waits.hpp"
#include "open_driftmoor/app/glue/scripted/fe_click.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/menu_input.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::fe_seq {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::fe_seq");

using kvq_base::log::field;
namespace layout = kvq_game::layout;

// Windows-1252's characters at 0x80 to 0x9F; 0 where it defines none.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns a view into the caller's text, so the result lives no longer than that text.
std::string_view trim_token_spaces(std::string_view t) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

// The next code point of UTF-8 text; U+FFFD for a malformed sequence.
char32_t key_code_point(std::string_view s, std::size_t& i) {
  // The caller must ensure i < s.size(). At least this one byte is consumed on every path, so
  // loops that advance through i come to an end.
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  std::size_t extra = 0;
  char32_t c = 0;
  // The lead byte's high bits give the number of continuation bytes, and its low bits start the
  // value. E2 82 AC starts with 0x2 and two bytes to follow, then grows to 0x82 and 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    return 0xFFFD;
  }
  for (std::size_t k = 0; k < extra; ++k) {
    // A byte that doesn't continue the sequence is left unread, so it starts the next character:
    // C3 41 gives U+FFFD and then 'A'.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

// An empty view means the prefix stood alone, as in "shot:", while nullopt means the token is of
// another kind.
std::optional<std::string_view> token_after_prefix(std::string_view token, std::string_view prefix) {
  if (!token.starts_with(prefix)) return std::nullopt;
  return token.substr(prefix.size());
}

// The whole trimmed text must be a number: " 12.5 " gives 12.5, but "12px" and "+1" give none, as
// from_chars takes no leading plus.
std::optional<float> token_float(std::string_view t) {
  t = trim_token_spaces(t);
  float v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// The caller sets fe.menu.pressed_button first. When ask_pad_menu is true and the pad menu step
// handles the press, the screen callback isn't dispatched as well.
void press_accept(state::AppState& app, ActiveLoop* loop, bool ask_pad_menu) {
  auto& services = *app.fe.services;
  if (ask_pad_menu && services.fe_pad_menu_step(app, fe::kMenuAccept, loop)) return;
  services.dispatch_fe_callback(app, fe::kMenuAccept, loop);
}

// Tries the possible owners of Escape in turn and stops at the first that takes it: the dialog,
// the "careerfirst" screen, an end-of-era record, and then the ordinary back or exit.
void escape_token(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  // An open dialog takes Escape as its last answer, as the window's key does.
  if (input::dialog_menu_key(app, input::kMenuBack, loop)) return;
  if (fe.fe_screen_name && *fe.fe_screen_name == "careerfirst") {
    fe_flow::open_fe_screen(app, "tournament", 0, true);
    return;
  }
  if (fe.fe_screen) {
    // The borrow lasts until the end of this block, so it's gone before press_back_or_exit runs
    // below.
    auto era = fe.fe_screen->end_of_era.borrow_mut();
    if (era->has_value()) {
      (*era)->record.skip = 1;
      return;
    }
  }
  input::press_back_or_exit(app, input::kExitKey, loop);
}

void playgame_token(state::AppState& app, ActiveLoop* loop) {
  auto& fe = app.fe;
  // The flag is read from the screen's first element, hence the check for an empty list before
  // front(). A missing flag counts as 0, which refuses the start.
  const bool can = fe.fe_screen && !fe.fe_screen->elements.empty() &&
                   kvq_formats::lc::lc_element_int(fe.fe_screen->elements.front(), "canplaygame").value_or(0) != 0;
  if (!can) {
    KVQ_INFO("front end: KVQ_FE_KEYS playgame \u2014 the screen cannot start a game",
             field("screen", fe.fe_screen_name.value_or("none")));
    return;
  }
  // playgame_start can refuse, and then neither the preparation nor the race start may run.
  if (!fe.services->playgame_start(app)) return;
  fe.services->prepare_fe_race(app);
  fe.services->start_race_from_fe(app, loop);
}

// Finishes the active input box. Chat gets the first chance, then the accessory list box with its
// own commit, and any other box is simply finished.
void enter_token(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  auto& screen = *fe.fe_screen;
  const auto box = layout::input::active_input_box(screen);
  // The index is checked here because it's used to subscript screen.elements below.
  if (!box || *box >= screen.elements.size()) return;
  // A chat line as the window's Enter sends it.
  if (input::send_chat_input_box(app, screen, *box)) return;
  if (screen.elements[*box].id == "KVQ5.CHARVECTACCESSORINPUTBOX") {
    fe_callbacks::commit_list_input_box(app, *box);
    return;
  }
  (void)layout::input::finish_input_box(screen, *box);
}

void keys_token(state::AppState& app, std::string_view text) {
  auto& fe = app.fe;
  for (std::size_t i = 0; i < text.size();) {
    // Decoding comes before the checks that skip a character, so i advances even when no screen or
    // box can take it.
    const char32_t c = key_code_point(text, i);
    if (!fe.fe_screen) continue;
    // The active box is looked up again for each character, so typing follows the screen's current
    // state.
    const auto box = layout::input::active_input_box(*fe.fe_screen);
    if (!box) continue;
    if (const auto code = typed_key_character(c)) layout::input::input_box_type_char(*fe.fe_screen, *box, *code);
  }
  fe.services->refresh_user_list_screen(app);
}

// A character the dialog's own text field takes.
void dialog_type(fe::FeDialog& d, char32_t c) {
  // U+FFFD is above 254, so malformed input is dropped here too.
  if (!d.input_line || c == '%' || c < 32 || c > 254) return;
  if (d.input_numeric && (c < '0' || c > '9')) return;
  // The limit counts characters, not bytes: an "é" already in the line takes two bytes of UTF-8
  // but uses up one place.
  std::size_t length = 0;
  for (std::size_t i = 0; i < d.input_line->size();) {
    (void)key_code_point(*d.input_line, i);
    ++length;
  }
  if (length >= d.input_max) return;
  kvq_formats::text::append_utf8(c, *d.input_line);
}

// Types the text into the open dialog's field, if it has one, and then accepts the dialog. With no
// text the field keeps what it already held.
void dialog_token(state::AppState& app, std::string_view text, ActiveLoop* loop) {
  auto& fe = app.fe;
  if (!fe.dialog) return;
  // The dialog is taken out of fe before the action runs, so a dialog opened by that action isn't
  // closed here. Moving from the optional leaves it engaged, which is why the reset is also
  // needed.
  fe::FeDialog d = std::move(*fe.dialog);
  fe.dialog.reset();
  for (std::size_t i = 0; i < text.size();) dialog_type(d, key_code_point(text, i));
  // The result must copy dialog_action before it's set to -1 below.
  fe.dialog_result = {true, fe.dialog_action, fe.dialog_argument};
  if (d.input_line) {
    fe.dialog_text = *d.input_line;
  } else {
    // Clearing the text keeps an answer typed into an earlier dialog from being taken for this
    // one's.
    fe.dialog_text.reset();
  }
  fe.dialog_action = -1;
  fe_flow::run_fe_action(app, loop);
}

// Splits at the last colon, so a screen name may contain colons. The colon is required but the
// number isn't: "open:main:" opens "main" with offset 0, while "open:main" does nothing.
void open_token(state::AppState& app, std::string_view arg) {
  const auto colon = arg.rfind(':');
  if (colon == std::string_view::npos) return;
  const std::int32_t offset = token_signed32(arg.substr(colon + 1)).value_or(0);
  fe_flow::open_fe_screen(app, arg.substr(0, colon), offset, true);
}

void pick_token(state::AppState& app, std::string_view arg) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos) return;
  const auto element = token_unsigned(arg.substr(0, colon));
  const auto choice = token_unsigned(arg.substr(colon + 1));
  if (!element || !choice) return;
  // Focus moves to the element before its combo box is stepped. Both numbers are parsed by then,
  // so a bad token leaves the focus alone.
  if (app.fe.fe_screen) layout::state::set_screen_focus(*app.fe.fe_screen, *element);
  app.fe.callbacks->step_combo_box(app, *element, *choice);
}

void combo_token(state::AppState& app, std::string_view arg) {
  const auto colon = arg.rfind(':');
  if (colon == std::string_view::npos) return;
  const std::string_view path = arg.substr(0, colon);
  const std::string_view value = arg.substr(colon + 1);
  // A number wins over a name, so a track whose name is all digits can't be chosen by name here.
  // Other text is matched against the track list without regard to case, and the first match's
  // index becomes the choice.
  std::optional<std::uint64_t> choice = token_unsigned(value);
  if (!choice && app.race_setup) {
    const auto& tracks = app.race_setup->tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (kvq_formats::text::equals_ascii_nocase(tracks[i], value)) {
        choice = i;
        break;
      }
    }
  }
  if (!choice) return;
  fe_choices::select_list_value(app, path, *choice);
  app.fe.callbacks->refresh_fe_rows(app);
}

// Presses the first button whose callback has this name. Its position in collect_screen_buttons
// becomes pressed_button, and the pad menu isn't asked.
void cb_token(state::AppState& app, std::string_view name, ActiveLoop* loop) {
  if (!app.fe.fe_screen) return;
  const auto buttons = layout::buttons::collect_screen_buttons(*app.fe.fe_screen);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].callback && *buttons[i].callback == name) {
      app.fe.menu.pressed_button = i;
      press_accept(app, loop, false);
      return;
    }
  }
}

// The step may be negative, as in "step:name:-1". The lists are refreshed after the option has
// changed.
void step_token(state::AppState& app, std::string_view arg) {
  const auto colon = arg.rfind(':');
  if (colon == std::string_view::npos) return;
  const auto step = token_signed32(arg.substr(colon + 1));
  if (!step) return;
  app.fe.services->step_fe_option(app, arg.substr(0, colon), *step);
  app.fe.services->refresh_fe_lists(app);
}

void click_token(state::AppState& app, std::string_view arg, ActiveLoop* loop) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos) return;
  const auto x = token_float(arg.substr(0, colon));
  const auto y = token_float(arg.substr(colon + 1));
  if (x && y) scripted::fe_click_at(app, *x, *y, loop);
}

void type_token(state::AppState& app, std::string_view arg) {
  // Splitting at the first '=' lets the typed text contain more of them: "box=a=b" types "a=b"
  // into "box".
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos) return;
  if (app.fe.fe_screen) layout::input::input_box_type_text(*app.fe.fe_screen, arg.substr(0, eq), arg.substr(eq + 1));
  app.fe.services->refresh_user_list_screen(app);
}

// The tokens with an unsigned argument: none when the number does not parse.
template <typename Run>
void with_token_unsigned(std::string_view arg, Run&& run) {
  if (const auto n = token_unsigned(arg)) run(*n);
}

// The first match returns, and a token that matches nothing does nothing. Each prefix includes its
// colon, so "waitgames:2" can't be taken for "wait:".
void dispatch_key_token(state::AppState& app, std::string_view token, ActiveLoop* loop, const KeyTokenEnv& env) {
  auto& fe = app.fe;
  if (token == "b") return (void)input::press_back_or_exit(app, input::kBackKey, loop);
  if (token == "esc") return escape_token(app, loop);
  if (token == "enh") return enhancements::toggle_all_enhancements(app, enhancements::EnhancementIo::process());
  if (token == "save") {
    // The snapshot has to come before save_profile, so that the save follows the front end's
    // latest settings.
    if (app.services.front_end) app.services.front_end->snapshot_profile();
    app.window_loop.hooks->save_profile(app);
    return;
  }
  if (token == "exit") return fe_flow::request_exit(app, loop);
  if (token == "playgame") return playgame_token(app, loop);
  if (token == "enter") {
    // An open dialog gets Enter before any input box on the screen behind it.
    if (input::dialog_menu_key(app, fe::kMenuAccept, loop)) return;
    return enter_token(app);
  }
  if (const auto a = token_after_prefix(token, "pad:")) return run_pad_token(app, *a, loop);
  if (const auto a = token_after_prefix(token, "goto:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) {
      fe.menu.pressed_button = n;
      press_accept(app, loop, true);
    });
  }
  if (const auto a = token_after_prefix(token, "cb:")) return cb_token(app, *a, loop);
  if (const auto a = token_after_prefix(token, "open:")) return open_token(app, *a);
  if (const auto a = token_after_prefix(token, "pick:")) return pick_token(app, *a);
  if (const auto a = token_after_prefix(token, "combo:")) return combo_token(app, *a);
  if (const auto a = token_after_prefix(token, "strip:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { fe.callbacks->advance_combo_box(app, n); });
  }
  if (const auto a = token_after_prefix(token, "kosel:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) {
      if (app.race_setup) app.race_setup->knockout_race = n;
    });
  }
  if (const auto a = token_after_prefix(token, "gametype:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) {
      // The value is stored in one byte, so 256 would wrap to 0 without this check.
      if (n > 255) return;
      fe.fe_game_type = static_cast<std::uint8_t>(n);
      fe.callbacks->refresh_car_lists(app);
      fe.services->refresh_fe_lists(app);
    });
  }
  if (const auto a = token_after_prefix(token, "step:")) return step_token(app, *a);
  if (const auto a = token_after_prefix(token, "click:")) return click_token(app, *a, loop);
  if (const auto a = token_after_prefix(token, "keys:")) return keys_token(app, *a);
  if (const auto a = token_after_prefix(token, "type:")) return type_token(app, *a);
  if (const auto a = token_after_prefix(token, "dialog:")) return dialog_token(app, *a, loop);
  if (const auto a = token_after_prefix(token, "wait:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { wait_network(app, n, env); });
  }
  if (const auto a = token_after_prefix(token, "frames:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { run_frames(app, n, loop, env); });
  }
  if (const auto a = token_after_prefix(token, "waitgames:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { wait_games(app, n, env); });
  }
  if (const auto a = token_after_prefix(token, "waitplayers:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { wait_players(app, n, env); });
  }
  if (const auto a = token_after_prefix(token, "waitready:")) {
    return with_token_unsigned(*a, [&](std::uint64_t n) { wait_ready(app, n, env); });
  }
  if (const auto a = token_after_prefix(token, "shot:")) return take_shot(app, *a, loop, env);
}

}  // namespace

std::optional<std::uint8_t> pad_event_code(std::string_view name) {
  // A name's position is its event code: "up" is 0, "a" is 4 and "rb" is 10. Reordering the list
  // changes what run_pad_token sends.
  constexpr std::array<std::string_view, 11> kNames = {"up", "down", "left", "right", "a",  "b",
                                                       "start", "y", "view", "lb", "rb"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

// Accepts one optional plus sign and then digits to the end of the text. "+5" gives 5, while
// "++5", "-5", "7x" and a number too large for 64 bits give none.
std::optional<std::uint64_t> token_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> token_signed32(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // Parsing the magnitude in 64 bits leaves room for 2147483648, which is valid only with a minus
  // sign.
  std::uint64_t magnitude = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > std::uint64_t{1} << 31) return std::nullopt;
    // Negation is done in 64 bits because 2147483648 doesn't fit in an int32_t, although its
    // negative does.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 0x7FFFFFFFu) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

// Turns a typed code point into the value an input box receives. It first finds a one-byte code,
// then replaces codes 0x80 to 0x9F with their Windows-1252 characters where defined. Both U+20AC
// and U+0080 therefore give 0x20AC, and a character with no byte gives none.
std::optional<std::uint32_t> typed_key_character(char32_t c) {
  std::optional<std::uint32_t> byte;
  if (c < 256) {
    byte = static_cast<std::uint32_t>(c);
  } else if (c >= 0x410 && c <= 0x44F) {
    // The basic Russian letters land on 0xC0 to 0xFF: U+0410 becomes 0xC0 and U+044F becomes 0xFF.
    byte = static_cast<std::uint32_t>(c - 0x350);
  } else if (c == 0x401) {
    // U+0401 shares the byte of U+0415, since 0x415 - 0x350 is 0xC5. The lowercase pair, U+0451
    // and U+0435, shares 0xE5 in the same way.
    byte = 0xC5;
  } else if (c == 0x451) {
    byte = 0xE5;
  } else {
    // The table index gives the byte's offset from 0x80: U+201C is at index 19 and becomes 0x93.
    // Zero entries are skipped because they stand for undefined bytes.
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
      if (kCp1252High[i] != 0 && kCp1252High[i] == c) byte = static_cast<std::uint32_t>(0x80 + i);
  }
  if (!byte) return std::nullopt;
  if (*byte >= 0x80 && *byte <= 0x9F && kCp1252High[*byte - 0x80] != 0) return kCp1252High[*byte - 0x80];
  return byte;
}

void run_fe_key_token(state::AppState& app, std::string_view token, ActiveLoop* loop, const KeyTokenEnv& env) {
  // An empty token performs no action but is still logged, which gives a way to record the current
  // state.
  if (!token.empty()) dispatch_key_token(app, token, loop, env);
  // Returning early avoids building the navigation text when the line wouldn't be logged.
  if (!kvq_base::log::enabled(kvq_base::log::Level::Info, kvq_log_target)) return;
  const auto& fe = app.fe;
  KVQ_INFO("front end: KVQ_FE_KEYS", field("key", token), field("screen", fe.fe_screen_name.value_or("none")),
           field("nav", fe_flow::nav_text(fe.nav_stack)), field("dialog", fe::fe_modal(app)));
}

void run_fe_key_token(state::AppState& app, std::string_view token, ActiveLoop* loop) {
  run_fe_key_token(app, token, loop, KeyTokenEnv{});
}

}  // namespace open_driftmoor::app::glue::fe_seq
