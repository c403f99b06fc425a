// A junction weights file over two built road graphs: the first byte picks
// the graph, the rest is the file.
#include <cmath>
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_race/junctions.hpp"

namespace {

using kvq_game::race::RaceTrack;
using kvq_game::race::TrackSection;
using kvq_game::race::TrackSlice;

TrackSlice at(float x, float z) {
  TrackSlice s;
  s.position = {x, 0.0f, z};
  s.forward = {0.0f, 0.0f, 1.0f};
  return s;
}

// A main road with a side road joining at slice 40 (three junctions and more).
RaceTrack side_road() {
  std::vector<TrackSlice> slices;
  for (int i = 0; i < 100; ++i) slices.push_back(at(4.0f * static_cast<float>(i), 0.0f));
  for (int i = 0; i < 30; ++i) slices.push_back(at(160.0f, 8.0f + 4.0f * static_cast<float>(29 - i)));
  return kvq_game::race::build_road_graph(std::move(slices), {{0, 99, 0, 1}, {100, 129, 0, 1}});
}

// Nine ends near one point: a junction of eight members.
RaceTrack nine_ends() {
  std::vector<TrackSlice> slices;
  std::vector<TrackSection> sections;
  for (int arm = 0; arm < 9; ++arm) {
    const double a = 2.0 * 3.141592653589793 * arm / 9.0;
    const auto c = static_cast<float>(std::cos(a));
    const auto s = static_cast<float>(std::sin(a));
    const auto first = static_cast<std::uint64_t>(slices.size());
    for (int i = 0; i < 10; ++i) slices.push_back(at((4.0f + 4.0f * static_cast<float>(i)) * c, (4.0f + 4.0f * static_cast<float>(i)) * s));
    sections.push_back({first, first + 9, 0, 1});
  }
  return kvq_game::race::build_road_graph(std::move(slices), std::move(sections));
}

void run(std::span<const std::uint8_t> in) {
  static const RaceTrack tracks[2] = {side_road(), nine_ends()};
  if (in.empty()) return;
  RaceTrack t = tracks[in[0] & 1];
  const bool taken = kvq_game::junctions::apply_junction_weights(t, in.subspan(1));
  if (taken != (in.size() - 1 == 36 * t.junctions.size())) __builtin_trap();
  kvq_fuzz::keep(t.branches);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
