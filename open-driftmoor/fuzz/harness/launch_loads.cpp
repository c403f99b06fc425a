// The launch loads' readers of outside bytes: flarepos.dat's positions and
// the kind-4 triggers of a track's audio scene.
#include <cmath>
#include <string_view>

#include "kvq_formats/scn.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/race_stages/visuals.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  namespace vis = open_driftmoor::app::race_stages::visuals;
  const auto positions = vis::flare_positions(std::vector<std::uint8_t>(in.begin(), in.end()));
  // Past the file's whole floats the positions are zero.
  for (std::size_t i = std::min<std::size_t>(in.size() / 4, 14); i < positions.size(); ++i)
    if (positions[i] != 0.0f) __builtin_trap();
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  if (const auto scene = kvq_formats::scn::parse_scn(text)) {
    const auto triggers = open_driftmoor::app::race_start::audio::audio_scene_triggers(*scene);
    if (triggers.size() > scene->size()) __builtin_trap();
    for (const auto& t : triggers) kvq_fuzz::keep(t.camera);
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
