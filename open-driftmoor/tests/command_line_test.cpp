/*
 * Runs a table of argument lists through the parser and compares the whole options object each
 * time. A case starts from default options and its fill function sets just the fields that should
 * differ, so an argument the parser should ignore is shown by an empty fill. The table covers how
 * values are taken, how overrides are told from positional arguments, and which numbers are
 * refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_driftmoor/main.hpp"

namespace {

using open_driftmoor::main::CommandLineOptions;
using open_driftmoor::main::parse_command_line;
using Args = std::vector<std::string>;

CommandLineOptions parse(const Args& args) { return parse_command_line(args); }

struct Case {
  const char* name;
  Args args;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*fill)(CommandLineOptions&);  // the expected fields beyond the defaults
};

TEST(CommandLine, Cases) {
  // A number that cannot be used raises no error and leaves the default: 40000 for career, -1 or
  // 4294967296 (2^32) for opponents, or digits after a blank. When an option is repeated the first
  // one wins, so laps stays 3.
  const std::vector<Case> cases = {
      {"no arguments", {}, [](CommandLineOptions&) {}},
      {"value, override, positional",
       {"--laps", "3", "car[0].transmission=1", "alps"},
       [](CommandLineOptions& o) {
         o.laps = 3;
         o.overrides = {"car[0].transmission=1"};
         o.positional = {"alps"};
       }},
      // Each option is looked up over the whole list; out.csv is record's
      // value and therefore not positional.
      {"net then record", {"--net", "--record", "out.csv"},
       [](CommandLineOptions& o) {
         o.net = true;
         // An option takes the next argument as its value even when that looks like an option
         // itself.
         o.net_address = "--record";
         o.record = "out.csv";
         o.no_focus = true;
       }},
      // The package's file is the option's value, not a positional argument.
      {"resim package", {"--resim-package", "race.json", "alps"},
       [](CommandLineOptions& o) {
         o.resim_package = "race.json";
         o.positional = {"alps"};
       }},
      {"autotest last", {"--autotest"},
       [](CommandLineOptions& o) {
         o.autotest = true;
         // Not typed by the user: the parser sets it as a consequence of autotest.
         o.no_focus = true;
       }},
      {"autotest seconds", {"--autotest", "2.5e1"},
       [](CommandLineOptions& o) {
         o.autotest = true;
         // Exponents are accepted: 2.5e1 is 25.
         o.autotest_seconds = 25.0f;
         o.no_focus = true;
       }},
      {"career -5", {"--career", "-5"}, [](CommandLineOptions& o) { o.career = -5; }},
      {"career 40000", {"--career", "40000"}, [](CommandLineOptions&) {}},
      {"career sign alone", {"--career", "-"}, [](CommandLineOptions&) {}},
      {"opponents -1", {"--opponents", "-1"}, [](CommandLineOptions&) {}},
      {"opponents +7", {"--opponents", "+7"}, [](CommandLineOptions& o) { o.opponents = 7; }},
      {"opponents too large", {"--opponents", "4294967296"}, [](CommandLineOptions&) {}},
      {"number with blank", {"--laps", " 3"}, [](CommandLineOptions&) {}},
      {"fe alone", {"--fe"}, [](CommandLineOptions& o) { o.fe_screen = "QuickRace"; }},
      {"fe equals alone", {"--fe="}, [](CommandLineOptions& o) { o.fe_screen = "QuickRace"; }},
      {"fe screen", {"--fe=Options=2"}, [](CommandLineOptions& o) { o.fe_screen = "Options=2"; }},
      {"at, dash, fe", {"@lines", "-x", "--fe=Options"},
       [](CommandLineOptions& o) {
         // A leading @ marks an override, while a single dash has no meaning of its own and leaves
         // -x positional.
         o.overrides = {"@lines"};
         o.positional = {"-x"};
         o.fe_screen = "Options";
       }},
      {"laps=3 dropped", {"--laps=3"}, [](CommandLineOptions&) {}},
      {"repeated option", {"--laps", "3", "--laps", "5"}, [](CommandLineOptions& o) { o.laps = 3; }},
      {"empty argument is positional", {""}, [](CommandLineOptions& o) { o.positional = {""}; }},
      {"value that looks like an override", {"--replay", "a=b.rpl", "x[1]"},
       [](CommandLineOptions& o) {
         // The equals sign does not make this an override, because the replay option has already
         // claimed it as its value.
         o.replay = "a=b.rpl";
         // A bracket is enough for an override, even without an equals sign.
         o.overrides = {"x[1]"};
       }},
      {"flags", {"--mission", "--follow", "--quick-knockout", "--backwards", "--mirror",
                 "--layout-sweep", "--debug-menu", "--help"},
       [](CommandLineOptions& o) {
         o.mission = o.follow = o.quick_knockout = o.backwards = o.mirror = true;
         o.layout_sweep = o.debug_menu = o.no_focus = o.help = true;
       }},
      {"texts", {"--resim", "p.json", "--resim-out", "r.json", "--screenshot", "s",
                 "--layout", "Main", "--net-name", "n", "--net-browse", "1.5", "--perf-bench", "9"},
       [](CommandLineOptions& o) {
         o.resim = "p.json";
         o.resim_out = "r.json";
         o.screenshot = "s";
         // One option fills two fields: the flag says it was given, the name holds its value. The
         // net browse option does the same with its seconds, and keeps the flag when the number is
         // bad, as the next case shows.
         o.layout = true;
         o.layout_name = "Main";
         o.net_name = "n";
         o.net_browse = true;
         o.net_browse_seconds = 1.5f;
         o.perf_bench = 9;
         o.no_focus = true;
       }},
      {"bad float", {"--net-browse", "1.5s"}, [](CommandLineOptions& o) { o.net_browse = true; }},
      // Bytes that are not UTF-8 pass through unchanged.
      {"raw bytes", {"tr\xff" "ck"}, [](CommandLineOptions& o) { o.positional = {"tr\xff" "ck"}; }},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so no field set by an earlier fill carries over.
    CommandLineOptions expected;
    c.fill(expected);
    EXPECT_EQ(parse(c.args), expected) << c.name;
  }
}

}  // namespace
