/*
 * Reads scripted events stamped with ticks, from comma-separated schedules and from line-based
 * input scripts. An item or line that cannot be read is dropped and the rest still count. Comma
 * schedules keep their written order, while input scripts are sorted by tick. A script file is
 * read up to a size limit and then goes through the same text parser as a script held in memory.
 */
#include "open_driftmoor/app/glue/scripted/schedules.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "numbers.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::scripted");

namespace action = kvq_input::bindings::action;
using kvq_formats::text::strip_white_space;
using kvq_game::enhanced::Switch;

struct ActionWord {
  std::string_view word;
  RaceActionKind kind;
  std::uint8_t argument;
};

// Words match whole and by exact case, which is why the function keys appear in both spellings.
// The array size must equal the number of rows: a spare row would hold an empty word and match an
// item such as "100:".
constexpr std::array<ActionWord, 16> kActionWords = {{
    {"hornoff", RaceActionKind::key_up, action::C1_HORN},
    {"horn", RaceActionKind::key_down, action::C1_HORN},
    {"reset", RaceActionKind::key_down, action::C1_RESET},
    {"2", RaceActionKind::hud_key, kHudKey2},
    {"F5", RaceActionKind::hud_key, kHudKeyF5},
    {"f5", RaceActionKind::hud_key, kHudKeyF5},
    {"F6", RaceActionKind::hud_key, kHudKeyF6},
    {"f6", RaceActionKind::hud_key, kHudKeyF6},
    {"F7", RaceActionKind::hud_key, kHudKeyF7},
    {"f7", RaceActionKind::hud_key, kHudKeyF7},
    {"F8", RaceActionKind::hud_key, kHudKeyF8},
    {"f8", RaceActionKind::hud_key, kHudKeyF8},
    {"P", RaceActionKind::pause, 0},
    {"pause", RaceActionKind::pause, 0},
    {"pauserestart", RaceActionKind::pause_restart, 0},
    {"pausequit", RaceActionKind::pause_quit, 0},
}};
constexpr ActionWord kCamWord{"cam", RaceActionKind::key_tap, action::I_CYCLECAMERA};

std::optional<std::uint64_t> number(std::string_view text) {
  return detail::parse_unsigned<std::uint64_t>(strip_white_space(text));
}

// The item's two sides of its first colon, each trimmed; none without one.
std::optional<std::pair<std::string_view, std::string_view>> colon_split(std::string_view item) {
  const auto colon = item.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{strip_white_space(item.substr(0, colon)), strip_white_space(item.substr(colon + 1))};
}

// The parse callable returns an optional, and an empty result skips that item:
// "100:horn,bad,200:hornoff" yields two actions.
template <class T, class Parse>
std::vector<T> comma_items(ScheduleText text, Parse parse) {
  std::vector<T> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (true) {
    const auto comma = rest.find(',');
    if (auto item = parse(rest.substr(0, comma))) out.push_back(*item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// The sort is stable, so lines with the same tick keep the order in which they were written.
void sort_by_tick(std::vector<ScriptedInput>& inputs) {
  std::stable_sort(inputs.begin(), inputs.end(),
                   [](const ScriptedInput& a, const ScriptedInput& b) { return a.tick < b.tick; });
}

}  // namespace

// "120:horn" gives tick 120 with the horn key down. The whole word after the first colon is
// compared, so "hornoff" is not mistaken for "horn".
std::optional<ScriptedRaceAction> parse_race_action(std::string_view item) {
  const auto parts = colon_split(strip_white_space(item));
  if (!parts) return std::nullopt;
  const ActionWord* found = parts->second == kCamWord.word ? &kCamWord : nullptr;
  for (const ActionWord& w : kActionWords) {
    if (w.word == parts->second) found = &w;
  }
  if (found == nullptr) return std::nullopt;
  const auto tick = number(parts->first);
  if (!tick) return std::nullopt;
  return ScriptedRaceAction{*tick, found->kind, found->argument};
}

std::optional<ReplayPressEvent> parse_replay_press(std::string_view item) {
  const auto parts = colon_split(item);
  if (!parts) return std::nullopt;
  const auto a = number(parts->first);
  const auto b = number(parts->second);
  if (!a || !b) return std::nullopt;
  return ReplayPressEvent{*a, *b};
}

// An empty value in the event means "off", which differs from an empty return: "50:off" is an
// event at tick 50 without a value, while "50:x" is no event at all.
std::optional<ReplayHoverEvent> parse_replay_hover(std::string_view item) {
  const auto parts = colon_split(item);
  if (!parts) return std::nullopt;
  std::optional<std::uint64_t> value;
  if (parts->second != "off") {
    value = number(parts->second);
    if (!value) return std::nullopt;
  }
  const auto tick = number(parts->first);
  if (!tick) return std::nullopt;
  return ReplayHoverEvent{*tick, value};
}

// Reads tick, throttle, brake, steer and an optional handbrake; text from '#' on is ignored. Words
// that are not numbers are passed over without using up a slot, so "10 x 126 0 -5" gives tick 10,
// throttle 126, brake 0 and steer -5.
std::optional<ScriptedInput> parse_input_line(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::array<std::int64_t, 5> numbers{};
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size() && count < numbers.size()) {
    // A word runs to the next White_Space code point.
    std::size_t start = std::string_view::npos;
    while (i < line.size()) {
      const auto cp = kvq_formats::text::next_code_point(line, i);
      const bool blank = kvq_formats::text::is_white_space(cp.value);
      if (blank && start != std::string_view::npos) break;
      if (!blank && start == std::string_view::npos) start = i;
      // Moves by whole code points, so a multi-byte character is never split between words.
      i += cp.length;
    }
    // Only blanks were left, so there is no further word.
    if (start == std::string_view::npos) break;
    if (auto n = detail::parse_signed<std::int64_t>(line.substr(start, i - start))) numbers[count++] = *n;
  }
  if (count < 4) return std::nullopt;
  ScriptedInput in;
  in.tick = numbers[0];
  // Clamping comes before narrowing: 300 becomes 126, where a bare cast to eight bits would give
  // 44.
  in.throttle = static_cast<std::uint8_t>(std::clamp<std::int64_t>(numbers[1], 0, 126));
  in.brake = static_cast<std::uint8_t>(std::clamp<std::int64_t>(numbers[2], 0, 126));
  in.steer = static_cast<std::int8_t>(std::clamp<std::int64_t>(numbers[3], -63, 63));
  in.handbrake = count > 4 && numbers[4] != 0;
  return in;
}

std::vector<ScriptedRaceAction> race_actions_from(ScheduleText text) {
  return comma_items<ScriptedRaceAction>(text, parse_race_action);
}
std::vector<ReplayPressEvent> replay_presses_from(ScheduleText text) {
  return comma_items<ReplayPressEvent>(text, parse_replay_press);
}
std::vector<ReplayHoverEvent> replay_hovers_from(ScheduleText text) {
  return comma_items<ReplayHoverEvent>(text, parse_replay_hover);
}

// A last line without a newline is read too. With CRLF endings the carriage return counts as white
// space and falls away.
std::vector<ScriptedInput> input_script_from(std::string_view text) {
  std::vector<ScriptedInput> inputs;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    if (auto in = parse_input_line(text.substr(0, lf))) inputs.push_back(*in);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  sort_by_tick(inputs);
  return inputs;
}

// A file that cannot be opened gives an empty script, the same result as a file without usable
// lines.
std::vector<ScriptedInput> read_input_script(const std::filesystem::path& file, std::uintmax_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // Read in pieces up to the limit: the file's claimed size never sizes a buffer.
  std::string text;
  std::array<char, 65536> chunk{};
  bool cut = false;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::uintmax_t>(in.gcount());
    if (got == 0) break;
    // The text never grows beyond the limit, so this subtraction cannot wrap.
    const std::uintmax_t room = limit - text.size();
    if (got > room) {
      text.append(chunk.data(), static_cast<std::size_t>(room));
      cut = true;
      break;
    }
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (!cut && text.size() == limit && in.peek() != std::char_traits<char>::eof()) cut = true;
  if (cut) {
    KVQ_WARN("KVQ_PA_INPUT: the input script is longer than the limit; the rest is ignored",
             field("file", file.string()), field("limit", static_cast<std::uint64_t>(limit)));
    // A line cut in the middle is dropped with the rest.
    const auto lf = text.rfind('\n');
    // A partial line could otherwise still parse with a shortened number, such as 12 left over
    // from 126. Without any newline nothing is kept.
    text.resize(lf == std::string::npos ? 0 : lf + 1);
  }
  return input_script_from(text);
}

// Unset and unreadable text both give 0, so callers cannot tell them apart. The two widths are
// parsed separately from the same switch, not narrowed one from the other.
std::uint8_t parse_oppcar_u8(ScheduleText text) {
  return text ? detail::parse_unsigned<std::uint8_t>(*text).value_or(0) : 0;
}
std::uint32_t parse_oppcar_u32(ScheduleText text) {
  return text ? detail::parse_unsigned<std::uint32_t>(*text).value_or(0) : 0;
}
std::uint8_t oppcar_u8(const kvq_game::enhanced::EnvSwitches& switches) {
  return parse_oppcar_u8(switches.text(Switch::kvq_oppcar));
}
std::uint32_t oppcar_u32(const kvq_game::enhanced::EnvSwitches& switches) {
  return parse_oppcar_u32(switches.text(Switch::kvq_oppcar));
}

// Race 1 has its own switch and other races look up a variable by number, such as KVQ_HUD_KEYS_3.
// The shared schedule is used only if the race's own one is unset; one that is set but holds no
// readable item still wins and gives an empty list.
std::vector<ScriptedRaceAction> race_action_schedule(std::uint32_t race, const kvq_platform::env::Environment& env,
                                                     const kvq_game::enhanced::EnvSwitches& switches) {
  if (race == 1) {
    if (const auto own = switches.text(Switch::kvq_hud_keys_1)) return race_actions_from(own);
  } else if (const auto own = env.get_utf8("KVQ_HUD_KEYS_" + std::to_string(race))) {
    return race_actions_from(std::string_view(*own));
  }
  return race_actions_from(switches.text(Switch::kvq_hud_keys));
}

}  // namespace open_driftmoor::app::glue::scripted
