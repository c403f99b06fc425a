// The command line: named options looked up over the whole list, override
// lines for fe.txt and positional arguments.

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string_view>

#include "numbers.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::main {
namespace {

// The options whose next argument is their value. An option read through value() in
// parse_command_line has to be listed here too, or its value would also be taken as a track name
// or an override.
constexpr std::array<std::string_view, 15> kValueOptions = {
    "--net",      "--laps",      "--resim",     "--record",     "--career",
    "--layout",   "--replay",    "--autotest",  "--net-name",   "--opponents",
    "--resim-out", "--screenshot", "--perf-bench", "--net-browse", "--resim-package"};

// One list for the whole process, empty until store_process_arguments fills it.
std::vector<std::string>& stored_arguments() {
  static std::vector<std::string> args;
  return args;
}

// Matches the whole argument exactly and returns its first position, so a repeated option counts
// only once.
std::optional<std::size_t> first_index(std::span<const std::string> args, std::string_view name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return std::nullopt;
  return static_cast<std::size_t>(it - args.begin());
}

}  // namespace

// Kept by hand: nothing ties this text to the parser, so a new option needs an entry here as well.
std::string usage_text() {
  return R"(usage: open-driftmoor [OPTIONS] [TRACK [CAR [PHYSICS]]] [KEY=VALUE ...]

TRACK, CAR and PHYSICS name the race's track, car and physics set-up. An
argument holding "=" or "[", or beginning with "@", is a line applied over
fe.txt. Without a track and car the program starts into the front end.

Options:
  --autotest SECONDS   an unattended run of SECONDS of race time
  --opponents N        the number of opponents
  --laps N             the number of laps
  --backwards          race the track backwards
  --mirror             race the track mirrored
  --quick-knockout     a quick knockout race
  --follow             taken and handed on (no effect yet)
  --replay FILE        play a saved replay (.prpl, else the title's .rpl)
  --resim FILE         re-simulate a race from its package
  --resim-out FILE     where a re-simulation writes its report
  --resim-package FILE write the race's re-simulation package to FILE
  --record FILE        write the race's per-tick trace rows to FILE
  --career N           start tournament N of the current career era
  --mission            start the career's mission
  --screenshot PATH    an unattended run: the race (or the first screens) as a PNG
  --perf-bench N       with --screenshot: draw the race N times, log PERF lines
  --layout-sweep       an unattended sweep of the front-end layouts
  --fe[=SCREEN]        start the front end at SCREEN (QuickRace)
  --layout NAME        the front-end screen to start at, by name
  --debug-menu         open the debug menu
  --net ADDRESS        network play: host, host:PORT or join:HOST[:PORT]
  --net-name NAME      the name of the network game
  --net-browse [SECONDS]
                       list the network games on the local network, then exit
  --help               this list
)";
}

// Leaves out the program name and replaces any earlier list. Call it before the parse_command_line
// that takes no arguments, which otherwise parses an empty list.
void store_process_arguments(int argc, char** argv) {
  auto& args = stored_arguments();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

CommandLineOptions parse_command_line() { return parse_command_line(stored_arguments()); }

// Works in two passes. The first sorts the arguments that are not options into overrides and
// positionals; the second looks each option up by name over the whole list, so the order of the
// options does not matter.
CommandLineOptions parse_command_line(std::span<const std::string> args) {
  CommandLineOptions o;

  // Every argument the lookup below takes as a value; such an argument is
  // neither positional nor an override, even where the skip rule would
  // classify it (`--net --record out.csv`: out.csv is the record file).
  std::set<std::size_t> taken;
  for (std::string_view name : kValueOptions) {
    auto at = first_index(args, name);
    if (at && *at + 1 < args.size()) taken.insert(*at + 1);
  }

  // Drops the argument after each value option, repeats included, where the set above knows only
  // first occurrences. With "--laps 3 --laps 5 oval" both numbers are dropped, oval is positional
  // and the lap count is 3.
  bool skip = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (skip) {
      skip = false;
      continue;
    }
    // Tested before the override rule, so "--fe=Garage" does not become an override through its
    // "=". An option nobody looks up is passed over without a message.
    if (arg.size() >= 2 && arg.starts_with("--")) {
      skip = std::find(kValueOptions.begin(), kValueOptions.end(), arg) != kValueOptions.end();
      continue;
    }
    if (taken.contains(i)) continue;
    // The "=" or "[" may stand anywhere in the argument, so a track name holding one is taken as
    // an override; "@" counts only at the start.
    if (arg.find_first_of("=[") != std::string::npos || arg.starts_with("@")) {
      o.overrides.push_back(arg);
    } else {
      o.positional.push_back(arg);
    }
  }

  const auto flag = [&](std::string_view name) { return first_index(args, name).has_value(); };
  // The argument after the first occurrence; none when it is the last one.
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    auto at = first_index(args, name);
    if (!at || *at + 1 >= args.size()) return std::nullopt;
    return args[*at + 1];
  };
  // Empty when the option is absent or is the last argument, so callers can tell "not given" from
  // a given 0.
  const auto u32_value = [&](std::string_view name) -> std::optional<std::uint32_t> {
    auto v = value(name);
    return v ? detail::parse_unsigned<std::uint32_t>(*v) : std::nullopt;
  };
  const auto f32_value = [&](std::string_view name) -> std::optional<float> {
    auto v = value(name);
    return v ? detail::parse_decimal_float<float>(*v) : std::nullopt;
  };

  o.replay = value("--replay");
  o.resim = value("--resim");
  o.resim_out = value("--resim-out");
  o.resim_package = value("--resim-package");
  if (auto v = value("--career")) o.career = detail::parse_signed<std::int16_t>(*v);
  o.mission = flag("--mission");
  // Presence and value are kept apart: "--autotest" as the last argument sets the flag but leaves
  // the seconds empty. --layout, --net and --net-browse work the same way.
  o.autotest = flag("--autotest");
  o.autotest_seconds = f32_value("--autotest");
  o.follow = flag("--follow");
  o.opponents = u32_value("--opponents");
  o.laps = u32_value("--laps");
  o.quick_knockout = flag("--quick-knockout");
  o.record = value("--record");
  o.backwards = flag("--backwards");
  o.mirror = flag("--mirror");
  o.screenshot = value("--screenshot");
  o.perf_bench = u32_value("--perf-bench");
  o.layout_sweep = flag("--layout-sweep");

  // Needs its own search because the screen name is part of the argument and an exact match would
  // miss it. The first argument beginning with "--fe" is used.
  auto fe = std::find_if(args.begin(), args.end(), [](const std::string& a) {
    return a.size() > 3 && a.starts_with("--fe");
  });
  if (fe != args.end()) {
    auto eq = fe->find('=');
    // "--fe=Garage" gives Garage, while "--fe" and "--fe=" both give QuickRace.
    o.fe_screen = eq != std::string::npos && eq + 1 < fe->size() ? fe->substr(eq + 1)
                                                                 : std::string("QuickRace");
  }

  o.debug_menu = flag("--debug-menu");
  o.layout = flag("--layout");
  o.layout_name = value("--layout");
  o.net = flag("--net");
  o.net_address = value("--net");
  o.net_name = value("--net-name");
  o.net_browse = flag("--net-browse");
  o.net_browse_seconds = f32_value("--net-browse");
  o.help = flag("--help");
  // Set by any one of these five options; --replay and --perf-bench alone do not set it.
  o.no_focus = flag("--autotest") || flag("--screenshot") || flag("--layout-sweep") ||
               flag("--record") || flag("--resim");
  return o;
}

}  // namespace open_driftmoor::main
