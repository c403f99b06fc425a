// Writes the seed corpus of the re-simulation package reader with the
// testkit's package writer:
//
//   fuzz_make_resim_corpus kvq-replay/fuzz/corpus
#include <string>
#include <vector>

#include "kvq_replay/resim/package.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/resim.hpp"

namespace {

namespace tk = kvq_testkit::resim;
using kvq_testkit::corpus::Seed;
using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

tk::Seat seat(std::uint8_t pid) {
  tk::Seat s;
  s.pid = pid;
  s.pads = {kvq_net::exchange::PadWord::pack(4, 0, -20, 126, 0), kvq_net::exchange::PadWord::pack(0, 0, 30, 90, 40)};
  return s;
}

// Both seats drive the demo car, so the file re-simulates on the demo tree;
// the second seat's model number matches no entry and falls back to the
// file name alone.
Bytes two_seats() {
  tk::Seat a = seat(0), b = seat(3);
  b.model = 8;
  b.colour = 0x102030;
  b.starting_pos = 2;
  a.more = {{331, {2, 4, 5}}, {328, {1, 3}}};
  return text_bytes(tk::package_json(tk::package_of({a, b})));
}

Bytes tiny_pair() {
  tk::Seat a = seat(1), b = seat(2);
  a.tiny = 1;
  tk::Seat away = seat(9);
  away.in_race = false;
  return text_bytes(tk::package_json(tk::package_of({a, away, b})));
}

// The program's own writer with a finish list and drawn opponents.
Bytes finished() {
  const tk::Package p = tk::package_of({seat(0)});
  kvq_game::resim::package::ResimSetup setup;
  setup.roster = {{0, true}};
  for (const auto& c : p.options) setup.options.push_back({c.launch, c.bytes});
  setup.frames = p.frames;
  setup.finish = {0};
  setup.ai_opponents = 3;
  return text_bytes(kvq_game::resim::package::write_resim_package(setup));
}

Bytes split_stream() {
  tk::Package p = tk::package_of({seat(0)});
  p.options.push_back({false, tk::package_of({}).options[0].bytes});
  p.options.push_back({true, {}});
  return text_bytes(tk::package_json(p));
}

std::vector<Seed> seeds() {
  return {
      {"resim_package", "two_seats.json", two_seats},
      {"resim_package", "tiny_pair.json", tiny_pair},
      {"resim_package", "split_stream.json", split_stream},
      {"resim_package", "finished.json", finished},
      {"resim_package", "driving.json", [] { return text_bytes(tk::package_json(tk::driving_package(4, 4.0))); }},
      {"resim_package", "bad_roster.json",
       [] {
         return text_bytes(tk::package_text("\"olresim1\"", "[{\"pid\":3.0,\"in_race\":true}]", "[]", "\"\""));
       },
       true},
      {"resim_package", "nested.json", [] { return text_bytes(std::string(70, '[') + std::string(70, ']')); }, true},
  };
}

bool accepted(const std::string&, std::span<const std::uint8_t> bytes) {
  return kvq_game::resim::package::read_resim_setup(bytes).has_value();
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
