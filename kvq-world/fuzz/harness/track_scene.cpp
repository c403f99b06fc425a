// A whole track CRP through the track scene build on a headless front, as
// the race launch runs it: meshes, materials, props, instances, collision,
// culling and the build-time enhancements. A CRP the build refuses is fine;
// one it accepts must give a world whose parallel lists agree.
#include <cstddef>

#include "kvq_assets/track.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/animdefs.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_world/world.hpp"

namespace {

namespace kc = kvq_formats::crp;

// Definitions for the article numbers the seeds use, so the prop, smackable
// and animated paths run.
const kvq_formats::animdefs::AnimDefs& definitions() {
  static const auto defs = kvq_formats::animdefs::parse_animdefs(
      "SECTION: ANIM\n{\ntag = 7\ncollidetype = kSmackable\nmass = 2\n"
      "SECTION: PIECE\n{\nspeed = 1\nproperties = LOOP\nplaybackrate = 0\nquatgroup = barr\n}\n}\n"
      "SECTION: ANIM\n{\ntag = 1\ncollidetype = kBox\n}\n");
  return defs;
}

void run(std::span<const std::uint8_t> in) {
  // The build's lines would drown the fuzzer's output.
  static const bool quiet = [] {
    kvq_base::log::set_filter(kvq_base::log::Filter::parse("kvq_game::world=off"));
    return true;
  }();
  (void)quiet;
  auto crp = kc::parse_crp_header(in);
  if (!crp) return;
  kvq_assets::track::TrackAssets track;
  track.name = "fuzz";
  track.crp_bytes.assign(in.begin(), in.end());
  track.crp = std::move(*crp);
  track.animdefs = definitions();
  track.map = kvq_formats::ini::parse_ini("[header]\nambient=0,0.5,0.5,0.5\ncount=2\n[section1]\nstartslice=3\n");
  auto front = kvq_renderer::front::new_headless_front(64, 64);
  auto world = kvq_game::world::build_track_scene(front, track);
  if (!world) return;
  const auto& w = *world;
  if (w.prop_owners.size() != w.prop_items.size() || w.prop_culls.size() != w.prop_items.size() ||
      w.group_cells.size() != w.cull_groups.size() || w.group_stamps.size() != w.cull_groups.size() ||
      w.prop_group_filing.size() != w.prop_groups.size() || w.placements.size() > 125) {
    __builtin_trap();
  }
  kvq_fuzz::keep(w.sections);
}

}  // namespace

// The collision grid may hold up to 2^20 cells whatever the file's size (its
// own bound, from the triangles' coordinates), some 25 MB for a file of a
// few kilobytes; the mesh copies of the draw lists add several times the file.
const kvq_fuzz::Harness kvq_fuzz_harness{8192, run};
